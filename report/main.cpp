// timercheck-report: the timer check on a terminal. Measures the counter,
// its granularity, the speed test and N one-second timer periods with the
// timing component, and prints an aligned report or, with --json, one JSON
// document.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "platform/kernel32.h"
#include "platform/message_box_console.h"
#include "platform/waits.h"
#include "report/measure.h"
#include "report/results.h"
#include "timing/ctimer.h"

namespace {

constexpr int kReadCostPairs = 10'000;
constexpr int kGranularityReadings = 10'000;
constexpr int kLongPasses = 65'535;
constexpr int kExitUsage = 2;
constexpr int kExitInterrupted = 130;

class SystemWaiter final : public report::Waiter {
public:
    bool WaitUntil(std::int64_t deadline, std::int64_t frequency) override
    {
        return platform::WaitForCount(deadline, frequency);
    }
    std::int64_t WallNanoseconds() override { return platform::WallClockNanoseconds(); }
};

}  // namespace

int main(int argc, char** argv)
{
    CLI::App app{"Measures the high-resolution counter and one-second timer periods.", "timercheck-report"};
    int seconds = 10;
    bool json = false;
    app.add_option("--seconds", seconds, "How many one-second periods to measure")
        ->check(CLI::Range(1, 86'400))
        ->capture_default_str();
    app.add_flag("--json", json, "Write one JSON document to standard output");
    app.set_version_flag("--version", std::string("timercheck-report ") + TIMERCHECK_VERSION);
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return 0;
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << '\n';
        return 0;
    } catch (const CLI::ParseError& error) {
        std::cerr << "timercheck-report: " << error.what() << "\n\n" << app.help();
        return kExitUsage;
    }

    platform::CatchInterrupt();
    std::ostringstream discard;
    std::ostream& out = json ? discard : std::cout;
    platform::SetConsoleBoxStream(json ? nullptr : &std::cout);

    report::Results results;
    results.version = TIMERCHECK_VERSION;
    report::WriteHeader(out, results);

    timing::cTimer timer;
    report::CounterReader reader;
    platform::QueryPerformanceFrequency(&results.frequency);
    results.highResolution = timer.HighResolution() != platform::False;
    results.resolution = platform::AsciiLines(timer.Frequence()).front();
    results.apiOverheadCounts = timer.APIOverhead().Raw();
    results.readCostPairs = kReadCostPairs;
    results.readCost = report::MeasureReadCost(reader, kReadCostPairs, results.frequency);
    report::WriteCounter(out, results);

    results.granularity = report::AnalyseReadings(report::TakeReadings(reader, kGranularityReadings));
    report::WriteGranularity(out, results);

    // The component's own speed test reports in the console box.
    results.speedPasses = timer.Iteration();
    results.speedSeconds = timer.SpeedTest();
    results.speedReport = platform::AsciiLines(platform::LastConsoleBoxText());
    platform::SetConsoleBoxStream(nullptr);
    timer.Iteration(kLongPasses);
    results.longPasses = kLongPasses;
    results.longSeconds = timer.SpeedTest();
    report::WriteLongSpeedTest(out, results);
    out << std::flush;

    const bool progress = platform::StandardErrorIsTerminal();
    SystemWaiter waiter;
    results.periods = report::MeasurePeriods(
        timer, seconds, results.frequency, reader, waiter,
        [progress](int done, int total, double deviation) {
            if (progress) std::fprintf(stderr, "\r  period %d of %d: %+.3f ms ", done, total, deviation);
        });
    if (progress) std::fprintf(stderr, "\r%60s\r", "");
    results.backwardSteps = reader.BackwardSteps();
    report::WritePeriods(out, results);

    results.system = platform::ReadSystemInfo();
    report::WriteContext(out, results);
    if (json) std::cout << report::ToJson(results) << '\n';
    std::cout << std::flush;
    return results.periods.partial ? kExitInterrupted : 0;
}
