// timercheck-report: the timer check on a terminal. Measures the counter,
// its granularity, the speed test and N one-second timer periods with the
// timing component, and prints an aligned report or, with --json, one JSON
// document. It never reports success on a failure: exit statuses follow
// sysexits.h where they fit.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <iostream>
#include <sstream>
#include <system_error>
#include <thread>

#include "platform/kernel32.h"
#include "platform/std_streams.h"
#include "platform/text.h"
#include "report/consistency.h"
#include "report/console_box.h"
#include "report/measure.h"
#include "report/options.h"
#include "report/os/clock_list.h"
#include "report/os/clocks.h"
#include "report/os/files.h"
#include "report/os/system_info.h"
#include "report/os/terminal.h"
#include "report/os/threads.h"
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
        return Reached(report::os::WaitForCount(deadline, frequency), "the wait for a deadline");
    }
    bool SleepFor(std::int64_t ns) override { return Reached(report::os::SleepFor(ns), "a sleep"); }
    std::int64_t SleepNs(std::int64_t ns) override { return report::os::RelativeSleepNs(ns); }

private:
    // True when the wait ended on time, false on a stop signal; a wait that
    // the system refused is an error.
    static bool Reached(report::os::WaitResult result, const char* what)
    {
        if (result == report::os::WaitResult::Failed) throw std::system_error(errno, std::generic_category(), what);
        return result == report::os::WaitResult::Reached;
    }
};

class SystemClocks final : public report::ClockPair {
public:
    std::int64_t Counter() override
    {
        std::int64_t count = 0;
        platform::QueryPerformanceCounter(&count);
        return count;
    }
    std::int64_t ReferenceNs() override { return report::os::ReferenceClockNs(); }
};

constexpr int kBracketTries = 9;
constexpr int kDefaultRealtimePriority = 80;

// Flushes standard output and tells whether everything written to it so
// far has gone out; `reason` says why not. The reason is errno's as the
// failed write left it: a caller whose writes may have failed before this
// (a document larger than the stream's buffer) clears errno first.
bool OutputWritten(std::string& reason)
{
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

using report::Options;

// --interval: a duration from 100 us to 1 s.
CLI::Validator Interval()
{
    return CLI::Validator([](std::string& text) { return report::IntervalProblem(text); },
                          "a duration from 100us to 1s");
}

// The measuring thread's set-up: pinned where asked, its timer slack, its
// priority.
void PrepareMeasuringThread(const Options& options, std::optional<int> cpu)
{
    report::os::EnterMeasuringThread(options.realtimePriority.has_value());
    if (options.slackNs) report::os::SetTimerSlackNs(*options.slackNs);
    if (cpu && !report::os::PinToCpu(*cpu)) {
        throw std::system_error(errno, std::generic_category(), "pinning to CPU " + std::to_string(*cpu));
    }
}

// What the system granted the measuring thread: its scheduling and its
// timer slack, read in that thread.
struct Granted {
    report::os::Scheduling scheduling;
    std::optional<std::int64_t> slackNs;
};
Granted GrantedToThisThread(const Options& options)
{
    return {report::os::CurrentScheduling(options.realtimePriority.has_value()), report::os::TimerSlackNs()};
}
void RecordGranted(const Granted& granted, report::Settings& settings)
{
    settings.policy = granted.scheduling.policy;
    settings.priority = granted.scheduling.priority;
    settings.schedulingNote = granted.scheduling.note;
    settings.slackNs = granted.slackNs;
}

// The periods of one measuring thread: its own timer and reader, as the
// window's Timer1 has one timer.
struct ThreadRun {
    Granted granted;
    report::Periods periods;
    std::int64_t backwardSteps = 0, failedReads = 0;
    std::exception_ptr error;
};
void MeasureOnCpu(const Options& options, const report::PeriodPlan& plan, std::int64_t frequency, int cpu,
                  ThreadRun& run)
{
    try {
        PrepareMeasuringThread(options, cpu);
        run.granted = GrantedToThisThread(options);
        timing::cTimer timer;
        report::CounterReader reader;
        SystemWaiter waiter;
        run.periods = report::MeasurePeriods(timer, plan, frequency, reader, waiter, {});
        run.backwardSteps = reader.BackwardSteps();
        run.failedReads = reader.FailedReads();
    } catch (...) {
        run.error = std::current_exception();
    }
}

// One run: measures, writing each text section as it is reached, and
// returns the exit status.
int Run(const Options& options)
{
    report::Results results;
    results.version = TIMERCHECK_VERSION;
    // A text report to standard output goes out section by section, as the
    // run reaches them, so that one that cannot be written stops the run at
    // once. Anything else is written whole at the end.
    const bool streaming = options.format == report::Format::Text && !options.output;
    std::ostringstream held;
    std::ostream& out = streaming ? std::cout : held;
    std::string reason;
    const auto sectionWritten = [&] { return !streaming || OutputWritten(reason); };
    const auto finish = [&](int status) {
        std::string document;
        if (options.format == report::Format::Json) {
            document = report::ToJson(results) + "\n";
        } else if (options.format == report::Format::OpenMetrics) {
            const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
            document = report::ToOpenMetrics(results, now.count());
        } else if (!streaming) {
            document = held.str();
        }
        if (options.output) {
            // A run that failed leaves the file as it was.
            if (status == kExitNoCounter || status == kExitSoftware) return status;
            if (!report::os::ReplaceFileWhole(*options.output, document, reason)) {
                return CannotWrite(("the report to " + *options.output).c_str(), reason);
            }
            return status;
        }
        errno = 0;
        std::cout << document;
        if (!OutputWritten(reason)) return CannotWrite("the report", reason);
        return status;
    };

    results.settings.options = options;
    results.allowedCpus = report::os::AllowedCpus();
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
            std::cerr << "timercheck-report: the high-resolution counter does not answer"
                      << (results.highResolution ? " with a positive frequency" : "")
                      << "; only the counter and the context are reported\n";
            return finish(kExitNoCounter);
        }
        results.readCostPairs = kReadCostPairs;
        results.readCost = report::MeasureReadCost(reader, kReadCostPairs, results.frequency);
        report::WriteCounter(out, results);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        step = "the granularity";
        results.granularity = report::AnalyseReadings(report::TakeReadings(reader, kGranularityReadings));
        report::WriteGranularity(out, results);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        step = "the clocks";
        results.clocks = report::os::MeasureClocks(kReadCostPairs, kGranularityReadings);
        report::WriteClocks(out, results);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        step = "the consistency check";
        if (options.consistencySeconds <= 0) {
            results.consistencyNote = "--consistency 0";
        } else if (results.allowedCpus.size() < 2) {
            results.consistencyNote = "this process may use one CPU only";
        } else {
            for (const report::os::SharedClock& clock : report::os::ConsistencyClocks(results.clocks)) {
                if (report::os::StopSignal() != 0) break;
                results.consistency.push_back(report::CheckConsistency(
                    clock.name, clock.nsPerUnit, clock.read, results.allowedCpus, options.consistencySeconds,
                    [](int cpu) { return report::os::PinToCpu(cpu); }));
            }
        }
        report::WriteConsistency(out, results);
        report::WriteSpeedTestHeading(out);
        if (!sectionWritten()) return CannotWrite("the report", reason);

        // The component's own speed test reports in the console box; the
        // long one is measured alone.
        step = "the speed test";
        report::SpeedTests speed;
        speed.passes = timer.Iteration();
        {
            report::ConsoleBox box(options.format == report::Format::Text ? &out : nullptr);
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
        const report::PeriodPlan plan{options.Periods(), options.intervalNs, options.sleep, options.samples};
        report::Settings& settings = results.settings;
        std::optional<report::os::TimerResolutionRequest> resolution;
        if (options.timerResolutionMs) {
            resolution.emplace(*options.timerResolutionMs);
            settings.timerResolutionGranted = resolution->Granted();
        }
        results.timerResolution = report::os::ReadTimerResolution();
        SystemClocks clocks;
        const report::Bracket first = report::ReadBracket(clocks, kBracketTries);
        const double cpuBefore = report::os::ProcessCpuSeconds();
        if (options.perCpu) {
            // One pinned measuring thread per CPU that the process may use,
            // all at once.
            std::vector<ThreadRun> runs(results.allowedCpus.size());
            {
                std::vector<std::thread> threads;
                for (std::size_t i = 0; i < runs.size(); ++i) {
                    threads.emplace_back(MeasureOnCpu, std::cref(options), std::cref(plan), results.frequency,
                                         results.allowedCpus[i], std::ref(runs[i]));
                }
                for (auto& thread : threads) thread.join();
            }
            report::Periods all;
            for (std::size_t i = 0; i < runs.size(); ++i) {
                if (runs[i].error) std::rethrow_exception(runs[i].error);
                all.Merge(runs[i].periods);
                all.intervalNs = runs[i].periods.intervalNs;
                results.backwardSteps += runs[i].backwardSteps;
                results.failedReads += runs[i].failedReads;
                results.perCpu.push_back({results.allowedCpus[i], std::move(runs[i].periods)});
            }
            results.periods = std::move(all);
            settings.cpus = results.allowedCpus;
            if (!runs.empty()) RecordGranted(runs[0].granted, settings);
        } else {
            PrepareMeasuringThread(options, options.cpu);
            if (options.cpu) settings.cpus = {*options.cpu};
            RecordGranted(GrantedToThisThread(options), settings);
            const bool progress = report::os::StandardErrorIsTerminal();
            SystemWaiter waiter;
            results.periods = report::MeasurePeriods(
                timer, plan, results.frequency, reader, waiter,
                [progress](std::int64_t done, std::int64_t total, double deviation) {
                    if (progress) {
                        std::fprintf(stderr, "\r  period %lld of %lld: %+.3f ms ", static_cast<long long>(done),
                                     static_cast<long long>(total), deviation);
                    }
                });
            if (progress) std::fprintf(stderr, "\r%60s\r", "");
            results.backwardSteps = reader.BackwardSteps();
            results.failedReads = reader.FailedReads();
        }
        results.periods->cpuSeconds = report::os::ProcessCpuSeconds() - cpuBefore;
        const report::Bracket last = report::ReadBracket(clocks, kBracketTries);
        results.timeSync = report::TimeSync{report::os::ReferenceClockName(),
                                            report::BracketedDrift(first, last, results.frequency),
                                            report::os::ReadTimeDiscipline()};
        if (results.periods->partial) results.stoppedBy = report::os::SignalName(report::os::StopSignal());
        report::WritePeriods(out, results);
        report::WriteTimeSync(out, results);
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
    report::os::PrepareConsoleOutput();

    CLI::App app{"Measures the high-resolution counter and how timers wake.", "timercheck-report"};
    Options options;
    std::string interval = "1s", sleep = "absolute";
    app.add_option("--seconds", options.seconds, "How long to measure timer periods, in seconds")
        ->check(WholeSeconds())
        ->capture_default_str();
    app.add_option("--interval", interval, "The timer period: 100us to 1s")->check(Interval())->capture_default_str();
    app.add_option("--sleep", sleep, "Wait for absolute deadlines or sleep a relative interval")
        ->check(CLI::IsMember({"absolute", "relative"}))
        ->capture_default_str();
    app.add_option("--slack", options.slackNs, "The measuring threads' timer slack in nanoseconds (Linux)")
        ->check(CLI::Range(std::int64_t{1}, std::int64_t{1'000'000'000}));
    app.add_option("--realtime", options.realtimePriority,
                   "Real-time scheduling: SCHED_FIFO at PRIO on Linux (80 when not given); the real-time class on Windows")
        ->expected(0, 1)
        ->default_str(std::to_string(kDefaultRealtimePriority))
        ->check(CLI::Range(1, 99));
    auto* cpu = app.add_option("--cpu", options.cpu, "Pin the measuring thread to CPU N");
    app.add_flag("--per-cpu", options.perCpu, "One pinned measuring thread per CPU that the process may use")
        ->excludes(cpu);
    app.add_option("--timer-resolution", options.timerResolutionMs,
                   "Ask for this system timer resolution in ms for the run (Windows)")
        ->check(CLI::Range(1, 1000));
    app.add_flag("--samples", options.samples, "Include every period's figures in the JSON");
    app.add_option("--consistency", options.consistencySeconds,
                   "Seconds of the check that the counter agrees across CPUs; 0 skips it")
        ->check(CLI::Range(0.0, 3600.0))
        ->capture_default_str();
    std::string format = "text";
    bool json = false;
    auto* formatOption = app.add_option("--format", format, "text, json (one JSON document) or openmetrics (for Prometheus)")
                             ->check(CLI::IsMember({"text", "json", "openmetrics"}))
                             ->capture_default_str();
    app.add_flag("--json", json, "The same as --format json")->excludes(formatOption);
    app.add_option("--output", options.output,
                   "Write the result to FILE, replacing it whole and at once, instead of to standard output");
    app.set_version_flag("--version", std::string("timercheck-report ") + TIMERCHECK_VERSION);
    const std::vector<std::string> arguments = report::os::Utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    std::string reason;
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        options.intervalNs = *report::ParseDuration(interval);
        options.format = json || format == "json" ? report::Format::Json
                         : format == "openmetrics" ? report::Format::OpenMetrics
                                                   : report::Format::Text;
        options.sleep = sleep == "relative" ? report::SleepKind::Relative : report::SleepKind::Absolute;
        if (app.count("--realtime") != 0 && !options.realtimePriority) options.realtimePriority = kDefaultRealtimePriority;
        if (options.Periods() < 1) throw CLI::ValidationError("--seconds", "no whole interval fits in it");
        const std::vector<int> allowed = report::os::AllowedCpus();
        if (options.cpu && std::find(allowed.begin(), allowed.end(), *options.cpu) == allowed.end()) {
            throw CLI::ValidationError("--cpu", std::to_string(*options.cpu) + " is not a CPU that this process may use");
        }
    } catch (const CLI::CallForHelp&) {
        errno = 0;
        std::cout << app.help();
        return OutputWritten(reason) ? 0 : CannotWrite("the help", reason);
    } catch (const CLI::CallForVersion&) {
        errno = 0;
        std::cout << app.version() << '\n';
        return OutputWritten(reason) ? 0 : CannotWrite("the version", reason);
    } catch (const CLI::ParseError& error) {
        std::cerr << "timercheck-report: " << error.what() << "\n\n" << app.help();
        return kExitUsage;
    }

    if (options.realtimePriority) {
        // Asked before anything is measured, and inherited by the threads
        // started later; refused outright, nothing is measured.
        if (const auto refused = report::os::RequestRealtime(*options.realtimePriority)) {
            std::cerr << "timercheck-report: real-time scheduling at priority " << *options.realtimePriority
                      << " was refused: " << *refused << '\n';
            return kExitNoCounter;
        }
    }
    report::os::CatchStopSignals();
    return Run(options);
}
