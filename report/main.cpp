// timercheck-report: the timer check on a terminal. Measures the counter,
// its granularity, the speed test and N one-second timer periods with the
// timing component, and prints an aligned report or, with --json, one JSON
// document.

#include <CLI/CLI.hpp>

#include <cstdio>
#include <iostream>
#include <sstream>

#include "platform/kernel32.h"
#include "platform/std_streams.h"
#include "platform/text.h"
#include "report/console_box.h"
#include "report/measure.h"
#include "report/os/clocks.h"
#include "report/os/system_info.h"
#include "report/os/terminal.h"
#include "report/os/waits.h"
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
        return report::os::WaitForCount(deadline, frequency);
    }
    std::int64_t WallNanoseconds() override { return report::os::WallClockNanoseconds(); }
};

}  // namespace

int main(int argc, char** argv)
{
    // A closed descriptor 0-2 must not become the next file opened. Broken
    // pipes keep their default: a report into a pipe whose reader has gone
    // ends, as other filters do.
    platform::OpenClosedStandardStreams();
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

    report::os::CatchInterrupt();
    std::ostringstream discard;
    std::ostream& out = json ? discard : std::cout;

    report::Results results;
    results.version = TIMERCHECK_VERSION;
    report::WriteHeader(out, results);

    timing::cTimer timer;
    report::CounterReader reader;
    platform::QueryPerformanceFrequency(&results.frequency);
    results.highResolution = timer.HighResolution() != platform::False;
    results.resolution = platform::ToUtf8(timer.Frequence());
    results.apiOverheadCounts = timer.APIOverhead().Raw();
    results.readCostPairs = kReadCostPairs;
    results.readCost = report::MeasureReadCost(reader, kReadCostPairs, results.frequency);
    report::WriteCounter(out, results);

    results.granularity = report::AnalyseReadings(report::TakeReadings(reader, kGranularityReadings));
    report::WriteGranularity(out, results);

    // The component's own speed test reports in the console box; the long
    // one is measured alone.
    results.speedPasses = timer.Iteration();
    {
        report::ConsoleBox box(json ? nullptr : &std::cout);
        results.speedSeconds = timer.SpeedTest();
        results.speedReport = report::BoxLines(box.Texts().at(0));
    }
    timer.Iteration(kLongPasses);
    results.longPasses = kLongPasses;
    {
        report::ConsoleBox silent(nullptr);
        results.longSeconds = timer.SpeedTest();
    }
    report::WriteLongSpeedTest(out, results);
    out << std::flush;

    const bool progress = report::os::StandardErrorIsTerminal();
    SystemWaiter waiter;
    results.periods = report::MeasurePeriods(
        timer, seconds, results.frequency, reader, waiter,
        [progress](int done, int total, double deviation) {
            if (progress) std::fprintf(stderr, "\r  period %d of %d: %+.3f ms ", done, total, deviation);
        });
    if (progress) std::fprintf(stderr, "\r%60s\r", "");
    results.backwardSteps = reader.BackwardSteps();
    results.failedReads = reader.FailedReads();
    report::WritePeriods(out, results);

    results.system = report::os::ReadSystemInfo();
    report::WriteContext(out, results);
    if (json) std::cout << report::ToJson(results) << '\n';
    std::cout << std::flush;
    return results.periods.partial ? kExitInterrupted : 0;
}
