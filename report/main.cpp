// timercheck-report: the timer check on a terminal. Measures the counter,
// its granularity, the speed test and N one-second timer periods with the
// timing component, and prints an aligned report or, with --json, one JSON
// document. It never reports success on a failure: exit statuses follow
// sysexits.h where they fit.

#include <CLI/CLI.hpp>

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <system_error>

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
constexpr int kMaxSeconds = 86'400;

constexpr int kExitNoCounter = 1;
constexpr int kExitUsage = 2;
constexpr int kExitSoftware = 70;  // EX_SOFTWARE: an error the run did not expect
constexpr int kExitIoError = 74;   // EX_IOERR: the report could not be written

class SystemWaiter final : public report::Waiter {
public:
    bool WaitUntil(std::int64_t deadline, std::int64_t frequency) override
    {
        switch (report::os::WaitForCount(deadline, frequency)) {
        case report::os::WaitResult::Reached: return true;
        case report::os::WaitResult::Stopped: return false;
        case report::os::WaitResult::Failed: break;
        }
        throw std::system_error(errno, std::generic_category(), "the wait for a deadline");
    }
    std::int64_t WallNanoseconds() override { return report::os::WallClockNanoseconds(); }
};

// Flushes standard output and tells whether everything written to it so
// far has gone out; `reason` says why not.
bool OutputWritten(std::string& reason)
{
    errno = 0;
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    reason = errno != 0 ? std::strerror(errno) : "write error";
    return false;
}

int CannotWrite(const char* what, const std::string& reason)
{
    std::cerr << "timercheck-report: cannot write " << what << ": " << reason << '\n';
    return kExitIoError;
}

// --seconds: a whole number from 1 to kMaxSeconds, and a message that says
// which of the two a bad value is not.
CLI::Validator WholeSeconds()
{
    return CLI::Validator(
        [](std::string& text) -> std::string {
            int value = 0;
            const char* end = text.data() + text.size();
            const auto [stop, error] = std::from_chars(text.data(), end, value);
            if (text.empty() || stop != end || error == std::errc::invalid_argument) {
                return "'" + text + "' is not a whole number";
            }
            if (error == std::errc::result_out_of_range || value < 1 || value > kMaxSeconds) {
                return text + " is not from 1 to " + std::to_string(kMaxSeconds);
            }
            return {};
        },
        "a whole number from 1 to " + std::to_string(kMaxSeconds));
}

struct Options {
    int seconds = 10;
    bool json = false;
};

// One run: measures, writing each text section as it is reached, and
// returns the exit status.
int Run(const Options& options)
{
    report::Results results;
    results.version = TIMERCHECK_VERSION;
    std::ostringstream discard;
    std::ostream& out = options.json ? discard : std::cout;
    std::string reason;
    // In text mode each section goes out as it is reached, so a report that
    // cannot be written stops the run at once.
    const auto sectionWritten = [&] { return options.json || OutputWritten(reason); };
    const auto finish = [&](int status) {
        if (options.json) std::cout << report::ToJson(results) << '\n';
        if (!OutputWritten(reason)) return CannotWrite("the report", reason);
        return status;
    };

    const char* step = "the counter";
    try {
        report::WriteHeader(out, results);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        timing::cTimer timer;
        report::CounterReader reader;
        platform::QueryPerformanceFrequency(&results.frequency);
        results.highResolution = timer.HighResolution() != platform::False;
        results.resolution = platform::ToUtf8(timer.Frequence());
        results.apiOverheadCounts = timer.APIOverhead().Raw();
        if (!results.CounterAnswers()) {
            // Nothing else can be measured without it; the context can.
            report::WriteCounter(out, results);
            step = "the context";
            results.system = report::os::ReadSystemInfo();
            report::WriteContext(out, results);
            std::cerr << "timercheck-report: the high-resolution counter does not answer "
                      << (results.highResolution ? "with a positive frequency" : "") << "; only the counter "
                      << "and the context are reported\n";
            return finish(kExitNoCounter);
        }
        results.readCostPairs = kReadCostPairs;
        results.readCost = report::MeasureReadCost(reader, kReadCostPairs, results.frequency);
        report::WriteCounter(out, results);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        step = "the granularity";
        results.granularity = report::AnalyseReadings(report::TakeReadings(reader, kGranularityReadings));
        report::WriteGranularity(out, results);
        report::WriteSpeedTestHeading(out);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        // The component's own speed test reports in the console box; the
        // long one is measured alone.
        step = "the speed test";
        report::SpeedTests speed;
        speed.passes = timer.Iteration();
        {
            report::ConsoleBox box(options.json ? nullptr : &std::cout);
            speed.seconds = timer.SpeedTest();
            speed.report = report::BoxLines(box.Texts().at(0));
        }
        timer.Iteration(kLongPasses);
        speed.longPasses = kLongPasses;
        {
            report::ConsoleBox silent(nullptr);
            speed.longSeconds = timer.SpeedTest();
        }
        results.speed = speed;
        report::WriteLongSpeedTest(out, results);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        step = "the periods";
        const bool progress = report::os::StandardErrorIsTerminal();
        SystemWaiter waiter;
        results.periods = report::MeasurePeriods(
            timer, options.seconds, results.frequency, reader, waiter,
            [progress](int done, int total, double deviation) {
                if (progress) std::fprintf(stderr, "\r  period %d of %d: %+.3f ms ", done, total, deviation);
            });
        if (progress) std::fprintf(stderr, "\r%60s\r", "");
        results.backwardSteps = reader.BackwardSteps();
        results.failedReads = reader.FailedReads();
        if (results.periods->partial) results.stoppedBy = report::os::SignalName(report::os::StopSignal());
        report::WritePeriods(out, results);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        step = "the context";
        results.system = report::os::ReadSystemInfo();
        report::WriteContext(out, results);
        return finish(results.periods->partial ? 128 + report::os::StopSignal() : 0);
    } catch (const std::exception& error) {
        // What was measured has been written in text mode; the JSON
        // document carries it, with the error.
        results.error = std::string(step) + ": " + error.what();
        std::cerr << "timercheck-report: " << results.error << '\n';
        finish(kExitSoftware);
        return kExitSoftware;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed descriptor 0-2 must not become the next file opened. Broken
    // pipes keep their default: a report into a pipe whose reader has gone
    // ends, as other filters do.
    platform::OpenClosedStandardStreams();
    report::os::UseUtf8Console();

    CLI::App app{"Measures the high-resolution counter and one-second timer periods.", "timercheck-report"};
    Options options;
    app.add_option("--seconds", options.seconds, "How many one-second periods to measure")
        ->check(WholeSeconds())
        ->capture_default_str();
    app.add_flag("--json", options.json, "Write one JSON document to standard output");
    app.set_version_flag("--version", std::string("timercheck-report ") + TIMERCHECK_VERSION);
    const std::vector<std::string> arguments = report::os::Utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    std::string reason;
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
    } catch (const CLI::CallForHelp&) {
        std::cout << app.help();
        return OutputWritten(reason) ? 0 : CannotWrite("the help", reason);
    } catch (const CLI::CallForVersion&) {
        std::cout << app.version() << '\n';
        return OutputWritten(reason) ? 0 : CannotWrite("the version", reason);
    } catch (const CLI::ParseError& error) {
        std::cerr << "timercheck-report: " << error.what() << "\n\n" << app.help();
        return kExitUsage;
    }

    report::os::CatchStopSignals();
    return Run(options);
}
