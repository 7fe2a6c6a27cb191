// timercheck-report: the timer check on a terminal. Measures the counter,
// its granularity, the speed test and N one-second timer periods with the
// timing component, and prints an aligned report or, with --json, one JSON
// document. It never reports success on a failure: exit statuses follow
// sysexits.h where they fit.

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <cstdio>
#include <cstring>
#include <functional>
#include <iostream>
#include <optional>
#include <sstream>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#include "platform/kernel32.h"
#include "platform/std_streams.h"
#include "platform/text.h"
#include "report/consistency.h"
#include "report/console_box.h"
#include "report/measure.h"
#include "report/noise_run.h"
#include "report/options.h"
#include "report/os/clock_list.h"
#include "report/os/clocks.h"
#include "report/os/files.h"
#include "report/os/system_info.h"
#include "report/os/terminal.h"
#include "report/os/threads.h"
#include "report/os/waits.h"
#include "report/output/json.h"
#include "report/output/openmetrics.h"
#include "report/output/text.h"
#include "report/results.h"
#include "report/thresholds.h"
#include "timing/ctimer.h"

namespace {

constexpr int kReadCostPairs = 10'000;
constexpr int kGranularityReadings = 10'000;
constexpr int kLongPasses = 65'535;
constexpr int kMaxSeconds = 86'400;
constexpr int kMaxCpu = 65'535;

// The exit statuses, as --help ends with them; the manual page and the
// documentation list the same.
constexpr char kExitStatusHelp[] =
    "Exit status:\n"
    "  0      the run completed, failed periods included\n"
    "  1      the counter does not answer, some of its reads failed during the run, or --realtime,\n"
    "         --slack, --pm-qos or --mlock was refused\n"
    "  2      a bad option or value\n"
    "  3      the run completed and exceeded a --fail-if threshold\n"
    "  70     an error ended the run; what was measured is written, marked partial\n"
    "  74     the report could not be written\n"
    "  128+N  signal N ended the run early; what was measured is written, marked partial\n";

constexpr int kExitNoCounter = 1;
constexpr int kExitUsage = 2;
constexpr int kExitThreshold = 3;  // a --fail-if threshold was exceeded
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
    report::OffCpu OffCpuSoFar() override
    {
        const auto switches = report::os::ContextSwitchesSoFar();
        return {switches ? std::optional(switches->involuntary) : std::nullopt, report::os::RunQueueWaitNs(),
                report::os::CurrentCpu(), switches ? std::optional(switches->voluntary) : std::nullopt};
    }
    std::optional<std::int64_t> IndependentNs() override { return report::os::IndependentClockNs(); }
    const char* IndependentName() override { return report::os::IndependentClockName(); }
    std::int64_t IndependentSlackNs() override { return report::os::IndependentClockSlackNs(); }
    report::Interruptions InterruptionsSoFar() override
    {
        return {report::os::ContinuesSoFar(), report::os::SuspendedNs()};
    }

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
    std::optional<std::int64_t> Counter() override { return report::os::ReadComponentCounter(); }
    std::optional<std::int64_t> ReferenceNs() override { return report::os::ReferenceClockNs(); }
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
    // Into a pipe whose reader has gone: ended as filters end, by SIGPIPE.
    if (errno == EPIPE) report::os::EndAsBrokenPipe();
    reason = errno != 0 ? std::strerror(errno) : "write error";
    return false;
}

int CannotWrite(const char* what, const std::string& reason)
{
    std::cerr << "timercheck-report: cannot write " << what << ": " << reason << '\n';
    return kExitIoError;
}

// The value of a numeric option: plain decimal digits, with a fraction
// where `fraction` allows one, from `low` to `high`. Every numeric option
// reads the same forms; a sign, a blank, an exponent, a hexadecimal number,
// nan or inf is refused.
CLI::Validator Decimal(double low, double high, bool fraction)
{
    const auto bound = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", value);
        return std::string(text);
    };
    const std::string range = "from " + bound(low) + " to " + bound(high);
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const std::size_t point = text.find('.');
            const bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos
                                && text.front() != '.' && text.back() != '.'
                                && (point == std::string::npos || text.find('.', point + 1) == std::string::npos);
            if (!digits || (!fraction && point != std::string::npos)) {
                return "'" + text + "' is not " + (fraction ? "a number such as 2.5" : "a whole number");
            }
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
            if (!(value >= low && value <= high)) return text + " is not " + range;
            return {};
        },
        (fraction ? "a number " : "a whole number ") + range);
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

// The progress line on a terminal: written four times a second by a
// thread of its own, so that the measuring threads only store how many
// periods each has done. On a terminal only; it clears itself at the end.
class ProgressLine {
public:
    ProgressLine(std::int64_t total, std::size_t threads)
        : mDone(threads), mTotal(total), mShown(report::os::StandardErrorIsTerminal())
    {
        if (mShown) mThread = std::jthread([this](std::stop_token stop) { Show(stop); });
    }
    ~ProgressLine()
    {
        if (!mThread.joinable()) return;
        mThread.request_stop();
        mThread.join();
        std::fprintf(stderr, "\r%70s\r", "");
    }
    ProgressLine(const ProgressLine&) = delete;
    ProgressLine& operator=(const ProgressLine&) = delete;

    // What measuring thread `thread` calls after each period: two relaxed
    // stores. None off a terminal.
    report::Progress For(std::size_t thread)
    {
        if (!mShown) return {};
        return [this, thread](std::int64_t done, std::int64_t, double deviationMs) {
            mDone[thread].store(done, std::memory_order_relaxed);
            mDeviationMs.store(deviationMs, std::memory_order_relaxed);
        };
    }

private:
    void Show(std::stop_token stop)
    {
        report::os::LeaveStopSignalsToOthers();
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            std::int64_t done = 0;
            for (const auto& d : mDone) done += d.load(std::memory_order_relaxed);
            // No "-0.000": what rounds to nothing is shown as nothing.
            const double deviationMs = mDeviationMs.load(std::memory_order_relaxed);
            std::fprintf(stderr, "\r  period %lld of %lld: %+.3f ms ", static_cast<long long>(done),
                         static_cast<long long>(mTotal * static_cast<std::int64_t>(mDone.size())),
                         std::abs(deviationMs) < 0.0005 ? 0.0 : deviationMs);
            wake.wait_for(lock, stop, std::chrono::milliseconds(250), [] { return false; });
        }
    }

    std::vector<std::atomic<std::int64_t>> mDone;
    std::atomic<double> mDeviationMs{0};
    const std::int64_t mTotal;  // per thread
    const bool mShown;
    std::jthread mThread;
};

// Samples the measured CPUs' steal time from its own thread every 100 ms
// while the periods run, so that each of the worst wake-ups can be tied to
// the steal time of its CPU around it. Each sample costs a read of
// /proc/stat (some 40 to 270 us of CPU), so it starts no thread where the
// system does not count steal time, or where the measured CPUs have had
// none since boot (a machine that is not a guest).
class StealSampler {
public:
    explicit StealSampler(const std::vector<int>& cpus) : mCpus(cpus), mTimeline(cpus)
    {
        if (!Sample()) return;
        const auto& first = mTimeline.LastSample();
        if (std::none_of(first.begin(), first.end(), [](const auto& s) { return s.value_or(0) > 0; })) return;
        try {
            mThread = std::jthread([this](std::stop_token stop) { Run(stop); });
        } catch (const std::system_error&) {
            // Without the thread the wake-ups are not tied to steal time;
            // the run goes on.
        }
    }
    StealSampler(const StealSampler&) = delete;
    StealSampler& operator=(const StealSampler&) = delete;

    // Ends the samples with one last one; none where the thread did not
    // start.
    const report::StealTimeline& Finish()
    {
        if (!mThread.joinable()) return mEmpty;
        mThread.request_stop();
        mThread.join();
        Sample();
        return mTimeline;
    }

private:
    bool Sample()
    {
        const std::optional<std::int64_t> count = report::os::ReadComponentCounter();
        const report::SystemCounters counters = report::os::ReadStealTime(mCpus);
        const auto& steal = counters.stealByCpu;
        if (!count || std::none_of(steal.begin(), steal.end(), [](const auto& s) { return s.has_value(); })) return false;
        mTimeline.Add(*count, steal);
        return true;
    }

    void Run(std::stop_token stop)
    {
        report::os::LeaveStopSignalsToOthers();
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!wake.wait_for(lock, stop, std::chrono::milliseconds(100), [] { return false; }) && !stop.stop_requested()) {
            Sample();
        }
    }

    const std::vector<int> mCpus;
    report::StealTimeline mTimeline;
    const report::StealTimeline mEmpty{{}};
    std::jthread mThread;
};

// The periods of one measuring thread: its own timer and reader, as the
// window's Timer1 has one timer. An error in its set-up ends its periods
// before the first, with the error.
struct ThreadRun {
    Granted granted;
    report::Periods periods;
    std::int64_t backwardSteps = 0, failedReads = 0;
};
void MeasureOnCpu(const Options& options, const report::PeriodPlan& plan, std::int64_t frequency, int cpu,
                  report::Progress progress, ThreadRun& run)
{
    try {
        PrepareMeasuringThread(options, cpu);
        run.granted = GrantedToThisThread(options);
        timing::cTimer timer;
        report::CounterReader reader;
        SystemWaiter waiter;
        run.periods = report::MeasurePeriods(timer, plan, frequency, reader, waiter, progress);
        run.backwardSteps = reader.BackwardSteps();
        run.failedReads = reader.FailedReads() + run.periods.failedResets;
    } catch (const std::exception& error) {
        run.periods.requested = plan.periods;
        // What the waits would have asked for, as for a thread that ran.
        run.periods.intervalNs = plan.sleep == report::SleepKind::Absolute ? plan.intervalNs
                                                                          : report::os::RelativeSleepNs(plan.intervalNs);
        run.periods.partial = true;
        run.periods.error = error.what();
    }
    // The others stop at their next wake-up.
    if (!run.periods.error.empty()) report::os::StopWaits();
}

// The periods with one pinned measuring thread per CPU that the process
// may use, all at once. Each CPU's rows are kept, with its error; the
// first error (a thread that could not start, a CPU's failed wait) is the
// run's. `allStarted` is called once every thread has started.
void MeasureEveryCpu(const Options& options, const report::PeriodPlan& plan, report::Results& results,
                     const std::function<void()>& allStarted)
{
    const std::vector<int>& cpus = results.allowedCpus;
    std::vector<ThreadRun> runs(cpus.size());
    std::size_t started = 0;
    std::string error;
    {
        ProgressLine progress(plan.periods, cpus.size());
        // Joined as they go out of scope, whatever happens below.
        std::vector<std::jthread> threads;
        try {
            for (; started < runs.size(); ++started) {
                threads.emplace_back(MeasureOnCpu, std::cref(options), std::cref(plan), results.frequency,
                                     cpus[started], progress.For(started), std::ref(runs[started]));
            }
            allStarted();
        } catch (const std::system_error& failure) {
            error = "cannot start the thread for CPU " + std::to_string(cpus[started]) + ": " + failure.code().message();
            report::os::StopWaits();
        }
    }
    report::Periods all;
    for (std::size_t i = 0; i < started; ++i) {
        ThreadRun& run = runs[i];
        if (error.empty() && !run.periods.error.empty()) error = "CPU " + std::to_string(cpus[i]) + ": " + run.periods.error;
        all.Merge(run.periods);
        results.backwardSteps += run.backwardSteps;
        results.failedReads += run.failedReads;
        results.perCpu.push_back({cpus[i], std::move(run.periods)});
    }
    // What the waits ask for, whether or not any thread got to wait.
    all.intervalNs = plan.sleep == report::SleepKind::Absolute ? plan.intervalNs
                                                              : report::os::RelativeSleepNs(plan.intervalNs);
    all.requested = plan.periods * static_cast<std::int64_t>(cpus.size());
    all.partial = all.partial || started < cpus.size();
    all.error = error;
    results.periods = std::move(all);
    results.settings.cpus = cpus;
    if (started != 0) RecordGranted(runs[0].granted, results.settings);
}

// The periods on this thread, with the progress line on a terminal.
void MeasureHere(const Options& options, const report::PeriodPlan& plan, timing::cTimer& timer,
                 report::CounterReader& reader, report::Results& results)
{
    // Started before this thread is pinned, so that it is not.
    ProgressLine progress(plan.periods, 1);
    PrepareMeasuringThread(options, options.cpu);
    if (options.cpu) results.settings.cpus = {*options.cpu};
    RecordGranted(GrantedToThisThread(options), results.settings);
    SystemWaiter waiter;
    results.periods = report::MeasurePeriods(timer, plan, results.frequency, reader, waiter, progress.For(0));
    // The reader has counted the whole run, from its first read cost on.
    results.backwardSteps = reader.BackwardSteps();
    results.failedReads = reader.FailedReads() + results.periods->failedResets;
}

// The consistency check on every clock that has one, unless skipped or
// stopped. Raises std::system_error when a thread cannot be started.
void CheckConsistency(const Options& options, report::Results& results)
{
    if (options.consistencySeconds <= 0) {
        results.consistencyNote = "--consistency 0";
        return;
    }
    if (results.allowedCpus.size() < 2) {
        results.consistencyNote = "this process may use one CPU only";
        return;
    }
    const report::ConsistencyHooks hooks{[](int cpu) { return report::os::PinToCpu(cpu); },
                                         [] { return report::os::StopSignal() != 0; },
                                         [] { return report::os::IndependentClockNs(); }};
    for (const report::os::SharedClock& clock : report::os::ConsistencyClocks(results.clocks)) {
        if (report::os::StopSignal() != 0) break;
        results.consistency.push_back(report::CheckConsistency(clock.name, clock.nsPerUnit, clock.read,
                                                               results.allowedCpus, options.consistencySeconds,
                                                               hooks));
    }
}

// The exit status of a run that got to its end, and the line on standard
// error that says why it is not 0: an error first (70), then a stop signal
// (128 + N), then a counter that failed some reads during the run (1).
int FinalStatus(report::Results& results)
{
    if (results.periods && !results.periods->error.empty()) {
        results.error = "the periods: " + results.periods->error;
        std::cerr << "timercheck-report: " << results.error << '\n';
        return kExitSoftware;
    }
    if (report::os::StopSignal() != 0) return 128 + report::os::StopSignal();
    if (results.failedReads != 0) {
        std::cerr << "timercheck-report: " << results.failedReads
                  << (results.failedReads == 1 ? " counter read" : " counter reads")
                  << " failed during the run; the figures leave them out\n";
        return kExitNoCounter;
    }
    return 0;
}

// One run, as a sequence of named steps (the counter, its granularity,
// the clocks, the consistency check, the speed tests, the periods, the
// context) and the output. Each step measures into the results and writes
// its text section; the text goes to standard output as each is reached,
// so that one that cannot be written stops the run at once.
class ReportRun {
public:
    explicit ReportRun(const Options& options);
    // Measures and writes; returns the exit status.
    int Execute();

private:
    // A step returns false when the run ends after it (a counter that
    // does not answer), and raises on an error.
    bool Counter();
    bool Granularity();
    bool Clocks();
    bool Consistency();
    bool SpeedTests();
    bool Periods();
    bool Noise();
    bool Context();
    // Writes the report in every format asked for; returns the status.
    int Output(int status);
    // Sends what the text sections added since the last call to standard
    // output, when the text is streamed there; false when it cannot be.
    bool SectionWritten();

    const Options& mOptions;
    report::Results mResults;
    const bool mToStandardOutput;
    const bool mStreaming;
    std::ostringstream mOut;  // the text report so far
    std::size_t mStreamed = 0;
    std::string mReason;      // why the output failed
    timing::cTimer mTimer;
    report::CounterReader mReader;
    int mStatus = 0;          // of the measurements, before the output
};

ReportRun::ReportRun(const Options& options)
    : mOptions(options),
      mToStandardOutput(options.ToStandardOutput()),
      mStreaming(mToStandardOutput && options.format == report::Format::Text && !options.quiet)
{
    mResults.version = TIMERCHECK_VERSION;
    mResults.settings.options = options;
    // Held by main() before the run, which would have ended on a refusal.
    mResults.settings.pmQosUs = options.pmQosUs;
    mResults.settings.memoryLocked = options.mlock;
    mResults.allowedCpus = report::os::AllowedCpus();
}

int ReportRun::Execute()
{
    struct Step {
        const char* name;
        bool (ReportRun::*measure)();
    };
    static constexpr Step kSteps[] = {
        {"the counter", &ReportRun::Counter},           {"the granularity", &ReportRun::Granularity},
        {"the clocks", &ReportRun::Clocks},             {"the consistency check", &ReportRun::Consistency},
        {"the speed test", &ReportRun::SpeedTests},     {"the periods", &ReportRun::Periods},
        {"the noise check", &ReportRun::Noise},         {"the context", &ReportRun::Context},
    };
    report::WriteHeader(mOut, mResults);
    if (!SectionWritten()) return CannotWrite("the report", mReason);
    const char* step = "";
    try {
        for (const Step& s : kSteps) {
            step = s.name;
            const bool next = (this->*s.measure)();
            if (!SectionWritten()) return CannotWrite("the report", mReason);
            if (!next) break;
        }
    } catch (const std::exception& error) {
        // What was measured has been written in text mode; the other
        // formats carry it, with the error.
        mResults.error = std::string(step) + ": " + error.what();
        std::cerr << "timercheck-report: " << mResults.error << '\n';
        Output(kExitSoftware);
        return kExitSoftware;
    }
    return Output(mStatus);
}

bool ReportRun::Counter()
{
    platform::QueryPerformanceFrequency(&mResults.frequency);
    mResults.highResolution = mTimer.HighResolution() != platform::False;
    mResults.resolution = platform::ToUtf8(mTimer.Frequence());
    mResults.apiOverheadCounts = mTimer.APIOverhead().Raw();
    if (!mResults.CounterAnswers()) {
        // Nothing else can be measured without it; the context can.
        report::WriteCounter(mOut, mResults);
        std::cerr << "timercheck-report: the high-resolution counter does not answer"
                  << (mResults.highResolution ? " with a positive frequency" : "")
                  << "; only the counter and the context are reported\n";
        mStatus = kExitNoCounter;
        Context();
        return false;
    }
    mResults.readCostPairs = kReadCostPairs;
    mResults.readCost =
        report::MeasureReadCost(mReader, kReadCostPairs, mResults.frequency, report::os::IndependentClockNs);
    report::WriteCounter(mOut, mResults);
    return true;
}

bool ReportRun::Granularity()
{
    mResults.granularity = report::AnalyseReadings(report::TakeReadings(mReader, kGranularityReadings));
    report::WriteGranularity(mOut, mResults);
    return true;
}

bool ReportRun::Clocks()
{
    mResults.clocks = report::os::MeasureClocks(kReadCostPairs, kGranularityReadings);
    report::WriteClocks(mOut, mResults);
    return true;
}

bool ReportRun::Consistency()
{
    CheckConsistency(mOptions, mResults);
    report::WriteConsistency(mOut, mResults);
    return true;
}

bool ReportRun::SpeedTests()
{
    // The heading shows while the tests run; a failed write shows at the
    // step's end.
    report::WriteSpeedTestHeading(mOut);
    SectionWritten();
    // The component's own speed test reports in the console box; the long
    // one is measured alone. The component does not test its reads: the
    // report's own around the speed tests tell whether the counter
    // answered throughout.
    const std::optional<std::int64_t> before = mReader.Read();
    report::SpeedTests speed;
    speed.passes = mTimer.Iteration();
    {
        report::ConsoleBox box(mOptions.format == report::Format::Text ? &mOut : nullptr);
        speed.seconds = mTimer.SpeedTest();
        speed.report = report::BoxLines(box.Texts().at(0));
    }
    mTimer.Iteration(kLongPasses);
    speed.longPasses = kLongPasses;
    {
        report::ConsoleBox silent(nullptr);
        speed.longSeconds = mTimer.SpeedTest();
    }
    if (before && mReader.Read()) {
        mResults.speed = speed;
    } else {
        mResults.speedNote = "no figure: the counter failed during the speed tests";
    }
    report::WriteLongSpeedTest(mOut, mResults);
    return true;
}

bool ReportRun::Periods()
{
    mResults.failedReads = mReader.FailedReads();
    mResults.backwardSteps = mReader.BackwardSteps();
    const report::PeriodPlan plan{mOptions.Periods(), mOptions.intervalNs, mOptions.sleep, mOptions.samples};
    if (report::os::StopSignal() != 0) {
        // Stopped before the periods: none is measured, and no failure of
        // a counter read now can stand in for the signal's status.
        report::Periods none;
        none.requested = plan.periods * static_cast<std::int64_t>(mOptions.perCpu ? mResults.allowedCpus.size() : 1);
        none.intervalNs = mOptions.sleep == report::SleepKind::Absolute ? mOptions.intervalNs
                                                                       : report::os::RelativeSleepNs(mOptions.intervalNs);
        none.partial = true;
        mResults.periods = std::move(none);
        mResults.stoppedBy = report::os::SignalName(report::os::StopSignal());
        mResults.timeSync = report::TimeSync{report::os::ReferenceClockName(), {},
                                             "the run was stopped before its periods", report::os::ReadTimeDiscipline()};
        mStatus = FinalStatus(mResults);
        report::WritePeriods(mOut, mResults);
        report::WriteTimeSync(mOut, mResults);
        return true;
    }
    const std::optional<double> timerBefore = report::os::ReadTimerResolution().currentMs;
    std::optional<report::os::TimerResolutionRequest> resolution;
    if (mOptions.timerResolutionMs) {
        resolution.emplace(*mOptions.timerResolutionMs);
        mResults.settings.timerResolutionGranted = resolution->Granted();
    }
    mResults.timerResolution = report::os::ReadTimerResolution();
    SystemClocks clocks;
    const std::optional<report::Bracket> first = report::ReadBracket(clocks, kBracketTries);
    const double cpuBefore = report::os::ProcessCpuSeconds();
    mResults.measuredCpus = mOptions.cpu ? std::vector<int>{*mOptions.cpu} : mResults.allowedCpus;
    mResults.settings.pmQosInForceUs = report::os::PmQosInForceUs();
    const report::SystemCounters before = report::os::ReadSystemCounters(mResults.measuredCpus);
    const auto began = std::chrono::steady_clock::now();
    // Started once the measuring threads have (with --per-cpu), so that
    // theirs are the first threads that the run starts.
    std::optional<StealSampler> steal;
    const auto sample = [this, &steal] { steal.emplace(mResults.measuredCpus); };
    if (mOptions.perCpu) {
        MeasureEveryCpu(mOptions, plan, mResults, sample);
    } else {
        sample();
        MeasureHere(mOptions, plan, mTimer, mReader, mResults);
    }
    resolution.reset();
    mResults.timerResolution->beforeMs = timerBefore;
    mResults.timerResolution->afterMs = report::os::ReadTimerResolution().currentMs;
    if (steal) {
        const report::StealTimeline& stolen = steal->Finish();
        mResults.periods->worst.TieSteal(stolen);
        mResults.periods->sample.TieSteal(stolen);
        for (report::CpuPeriods& cpu : mResults.perCpu) cpu.periods.worst.TieSteal(stolen);
    }
    // The slack that the kernel added to every wake-up is no other task's.
    const std::int64_t slackNs = mResults.settings.slackNs.value_or(0);
    mResults.periods->worst.SetSlack(slackNs);
    mResults.periods->sample.SetSlack(slackNs);
    for (report::CpuPeriods& cpu : mResults.perCpu) cpu.periods.worst.SetSlack(slackNs);
    mResults.periods->cpuSeconds = report::os::ProcessCpuSeconds() - cpuBefore;
    mResults.periodsSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - began).count();
    const report::SystemCounters after = report::os::ReadSystemCounters(mResults.measuredCpus);
    mResults.onAllCpus = after.all.Since(before.all);
    mResults.onMeasuredCpus = after.measured.Since(before.measured);
    mResults.measuredEveryCpu = after.everyCpu;
    const std::optional<report::Bracket> last = report::ReadBracket(clocks, kBracketTries);
    report::TimeSync sync{report::os::ReferenceClockName(), {}, {}, report::os::ReadTimeDiscipline()};
    if (first && last) {
        // Counter readings that the reference contradicts carry no drift.
        sync.driftNote = report::ImplausibleMove(report::SpanNs(first->after, last->before, mResults.frequency),
                                                 report::SpanNs(first->before, last->after, mResults.frequency),
                                                 last->referenceNs - first->referenceNs,
                                                 report::os::ReferenceClockName(), 0);
        if (sync.driftNote.empty()) sync.drift = report::BracketedDrift(*first, *last, mResults.frequency);
        if (sync.driftNote.empty() && !sync.drift) sync.driftNote = "the run was too short to carry a figure";
    } else {
        sync.driftNote = "a read of the counter or the reference clock failed";
    }
    mResults.timeSync = sync;
    if (mResults.periods->partial && report::os::StopSignal() != 0) {
        mResults.stoppedBy = report::os::SignalName(report::os::StopSignal());
    }
    mStatus = FinalStatus(mResults);
    report::WritePeriods(mOut, mResults);
    report::WriteTimeSync(mOut, mResults);
    return true;
}

bool ReportRun::Noise()
{
    if (mOptions.noiseSeconds <= 0) return true;
    // The heading shows while the check runs.
    report::WriteNoiseHeading(mOut, mOptions);
    SectionWritten();
    if (report::os::StopSignal() != 0) {
        mResults.noiseNote = "the run was stopped before the noise check";
        report::WriteNoise(mOut, mResults);
        return true;
    }
    const report::NoisePlan plan{static_cast<std::int64_t>(std::llround(mOptions.noiseSeconds * 1e9)),
                                 mOptions.noiseThresholdNs};
    std::vector<int> cpus;
    if (mOptions.perCpu) cpus = mResults.allowedCpus;
    if (mOptions.cpu) cpus = {*mOptions.cpu};
    mResults.noise = report::RunNoiseCheck(cpus, plan, mResults.frequency);
    for (const report::CpuNoise& cpu : mResults.noise->cpus) {
        if (cpu.loop.stopped && mResults.stoppedBy.empty()) {
            mResults.stoppedBy = report::os::SignalName(report::os::StopSignal());
        }
    }
    // A check that a signal stopped ends the run as the signal asks.
    if (report::os::StopSignal() != 0 && mStatus != kExitSoftware) mStatus = 128 + report::os::StopSignal();
    report::WriteNoise(mOut, mResults);
    return true;
}

bool ReportRun::Context()
{
    mResults.system =
        report::os::ReadSystemInfo(mResults.measuredCpus.empty() ? mResults.allowedCpus : mResults.measuredCpus);
    report::WriteContext(mOut, mResults);
    return true;
}

bool ReportRun::SectionWritten()
{
    if (!mStreaming) return true;
    const std::string text = mOut.str();
    std::cout << std::string_view(text).substr(mStreamed);
    mStreamed = text.size();
    return OutputWritten(mReason);
}

int ReportRun::Output(int status)
{
    if (mResults.stoppedBy.empty() && report::os::StopSignal() != 0) {
        mResults.stoppedBy = report::os::SignalName(report::os::StopSignal());
    }
    const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
    const report::Figures figures = report::BuildFigures(mResults);
    const std::vector<report::Finding> findings = report::FindingsOf(mResults, figures);
    std::ostringstream findingsText;
    report::WriteFindings(findingsText, findings);
    // A whole text report shows the findings first, after its first line;
    // streamed, its sections have gone out already, and they come last.
    const std::string text = mOut.str();
    const std::size_t firstLine = text.find('\n') + 1;
    const auto wholeText = [&]() -> std::string {
        if (mOptions.quiet) {
            std::ostringstream quiet;
            report::WriteHeadline(quiet, mResults);
            return text.substr(0, firstLine) + findingsText.str() + quiet.str();
        }
        return text.substr(0, firstLine) + findingsText.str() + text.substr(firstLine);
    };
    const auto document = [&](report::Format format) {
        switch (format) {
        case report::Format::Json: return report::ToJson(mResults, figures, findings) + "\n";
        case report::Format::OpenMetrics: return report::ToOpenMetrics(mResults, figures, findings, now.count());
        case report::Format::Text: break;
        }
        return wholeText();
    };
    int result = status;
    // The thresholds judge a complete run only; a failed or stopped one
    // keeps its own status.
    if (status == 0) {
        for (const std::string& line : report::ExceededThresholds(mOptions.failIf, mResults, figures, findings)) {
            std::cerr << "timercheck-report: --fail-if " << line << '\n';
            result = kExitThreshold;
        }
    }
    // The files only ever hold a complete report: a run that failed leaves
    // them as they were, and so does one that a signal stopped, whose
    // partial report goes to standard output instead.
    const bool failed = status == kExitNoCounter || status == kExitSoftware;
    const bool stopped = status > 128;
    // A file that cannot be written (a full disk, an I/O error) never loses
    // the report: it goes to standard output where that carries no other
    // document, else to standard error, with the line that says so.
    bool standardOutputTaken = mToStandardOutput;
    for (const report::OutputFile& file : failed || stopped ? std::vector<report::OutputFile>{} : mOptions.outputs) {
        const std::string whole = document(file.format);
        if (report::os::WriteReportFile(file.path, whole, mReason)) continue;
        const bool toOutput = !standardOutputTaken;
        std::cerr << "timercheck-report: cannot write the report to " << file.path << ": " << mReason << "; it is on "
                  << (toOutput ? "standard output" : "standard error") << " instead\n";
        if (toOutput) {
            std::cout << whole;
            standardOutputTaken = true;
            errno = 0;
            if (!OutputWritten(mReason)) CannotWrite("the report", mReason);
        } else {
            std::cerr << whole << std::flush;
        }
        result = kExitIoError;
    }
    if (stopped && !mOptions.outputs.empty()) {
        std::cerr << "timercheck-report: stopped by " << mResults.stoppedBy
                  << ": the --output files keep their last complete report"
                  << (mToStandardOutput ? "" : "; the partial one is on standard output") << '\n';
    }
    if (!mToStandardOutput && !stopped) return result;
    errno = 0;
    if (mStreaming) {
        mOut << findingsText.str();
        if (!SectionWritten()) return CannotWrite("the report", mReason);
    } else {
        std::cout << document(mOptions.format);
        if (!OutputWritten(mReason)) return CannotWrite("the report", mReason);
    }
    return result;
}

// Reads the command line into `options`; returns the exit status when the
// program ends here (--help, --version, a bad option), else nothing.
std::optional<int> ReadCommandLine(int argc, char** argv, Options& options)
{
    CLI::App app{"Measures the high-resolution counter and how timers wake.", "timercheck-report"};
    std::string interval = "1s", sleep = "absolute";
    app.add_option("--seconds", options.seconds, "How long to measure timer periods, in seconds")
        ->check(Decimal(1, kMaxSeconds, false))
        ->capture_default_str();
    app.add_option("--interval", interval, "The timer period: 100us to 1s")->check(Interval())->capture_default_str();
    app.add_option("--sleep", sleep, "Wait for absolute deadlines or sleep a relative interval")
        ->check(CLI::IsMember({"absolute", "relative"}))
        ->capture_default_str();
    app.add_option("--slack", options.slackNs, "The measuring threads' timer slack in nanoseconds (Linux)")
        ->check(Decimal(1, 1e9, false));
    app.add_option("--realtime", options.realtimePriority,
                   "Real-time scheduling: SCHED_FIFO at PRIO on Linux (80 when not given); the real-time class on Windows")
        ->expected(0, 1)
        ->default_str(std::to_string(kDefaultRealtimePriority))
        ->check(Decimal(1, 99, false));
    auto* cpu = app.add_option("--cpu", options.cpu, "Pin the measuring thread to CPU N")
                    ->check(Decimal(0, kMaxCpu, false));
    app.add_flag("--per-cpu", options.perCpu, "One pinned measuring thread per CPU that the process may use")
        ->excludes(cpu);
    app.add_option("--timer-resolution", options.timerResolutionMs,
                   "Ask for this system timer resolution in ms for the run (Windows)")
        ->check(Decimal(1, 1000, false));
    app.add_flag("--samples", options.samples, "Include every period's figures in the JSON");
    app.add_option("--consistency", options.consistencySeconds,
                   "Seconds of the check that the counter agrees across CPUs; 0 skips it")
        ->check(Decimal(0, 3600, true))
        ->capture_default_str();
    std::string format = "text";
    bool json = false;
    auto* formatOption = app.add_option("--format", format, "text, json (one JSON document) or openmetrics (for Prometheus)")
                             ->check(CLI::IsMember({"text", "json", "openmetrics"}))
                             ->capture_default_str();
    app.add_flag("--json", json, "The same as --format json")->excludes(formatOption);
    app.add_option("--pm-qos", options.pmQosUs,
                   "Hold the CPUs' wake-up latency at US microseconds for the run, /dev/cpu_dma_latency (Linux, root)")
        ->check(Decimal(0, 1'000'000, false));
    app.add_flag("--mlock", options.mlock, "Lock the process's memory for the run, mlockall (Linux)");
    app.add_flag("--quiet", options.quiet, "Text: only the findings and the headline figures");
    std::vector<std::string> thresholds;
    app.add_option("--fail-if", thresholds,
                   "After a complete run, exit with status 3 when EXPR holds: p99>500us, max>2ms, backward_steps>0, "
                   "inversions>0, failed_reads>0, failed_periods>0, implausible_periods>0, overruns>0, stopped_periods>0, "
                   "noise_gaps>0, noise_max>50us, noise_percent>0.5 or finding=warning (a finding of that severity "
                   "or worse); repeatable")
        ->type_name("EXPR")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--noise", options.noiseSeconds,
                   "Seconds of the noise check: a busy thread on each measured CPU counts the gaps in its run; 0 "
                   "skips it")
        ->check(Decimal(0, 3600, true))
        ->capture_default_str();
    std::string noiseThreshold = "1us";
    app.add_option("--noise-threshold", noiseThreshold, "The noise check counts gaps longer than this: 0.1us to 1s")
        ->check(CLI::Validator([](std::string& text) { return report::NoiseThresholdProblem(text); },
                               "a duration from 0.1us to 1s"))
        ->capture_default_str();
    std::vector<std::string> outputs;
    app.add_option("--output", outputs,
                   "Write the result to FILE instead of to standard output, or, as FORMAT:FILE (text, json, "
                   "openmetrics), that format to FILE as well; once per format. A file is replaced whole and at "
                   "once, a link followed, a FIFO or a device written in place")
        ->type_name("[FORMAT:]FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.set_version_flag("--version", std::string("timercheck-report ") + TIMERCHECK_VERSION);
    app.footer(kExitStatusHelp);
    const std::vector<std::string> arguments = report::os::Utf8Arguments(argc, argv);
    std::vector<const char*> pointers;
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    std::string reason;
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        options.intervalNs = *report::ParseDuration(interval);
        options.noiseThresholdNs = *report::ParseDuration(noiseThreshold);
        options.format = json || format == "json" ? report::Format::Json
                         : format == "openmetrics" ? report::Format::OpenMetrics
                                                   : report::Format::Text;
        options.sleep = sleep == "relative" ? report::SleepKind::Relative : report::SleepKind::Absolute;
        for (const std::string& output : outputs) {
            if (const std::string problem = report::OutputFormatProblem(output); !problem.empty()) {
                throw CLI::ValidationError("--output", problem);
            }
            options.outputs.push_back(report::ParseOutput(output, options.format));
        }
        for (const std::string& text : thresholds) {
            std::string problem;
            const auto threshold = report::ParseThreshold(text, problem);
            if (!threshold) throw CLI::ValidationError("--fail-if", problem);
            options.failIf.push_back(*threshold);
        }
        if (const std::string problem = report::OutputsProblem(options.outputs); !problem.empty()) {
            throw CLI::ValidationError("--output", problem);
        }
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
    return std::nullopt;
}

// What is asked of the system before anything is measured, and held for
// the whole run: real-time scheduling, the CPUs' wake-up latency, locked
// memory; and the --output files checked. Refused, the run does not start.
struct RunRequests {
    std::optional<report::os::PmQosHold> pmQos;
};
std::optional<int> RequestForTheRun(const Options& options, RunRequests& held)
{
    if (options.realtimePriority) {
        // Asked before anything is measured, and inherited by the threads
        // started later; refused outright, nothing is measured.
        if (const auto refused = report::os::RequestRealtime(*options.realtimePriority)) {
            std::cerr << "timercheck-report: real-time scheduling at priority " << *options.realtimePriority
                      << " was refused: " << *refused << '\n';
            return kExitNoCounter;
        }
    }
    if (options.slackNs) {
        if (const auto refused = report::os::TimerSlackUnavailable()) {
            std::cerr << "timercheck-report: --slack was refused: " << *refused << '\n';
            return kExitNoCounter;
        }
    }
    // Held for the whole run; refused outright, nothing is measured.
    if (options.pmQosUs) {
        held.pmQos.emplace(*options.pmQosUs);
        if (!held.pmQos->Problem().empty()) {
            std::cerr << "timercheck-report: --pm-qos " << *options.pmQosUs << " was refused: " << held.pmQos->Problem() << '\n';
            return kExitNoCounter;
        }
    }
    if (options.mlock) {
        // What the run's threads will lock at most at once, each phase's
        // own (their stacks, and their figures: the periods' histograms and
        // tails, the noise check's), and the samples that --samples keeps.
        constexpr std::int64_t kConsistencyThread = report::os::kLockedThreadStackBytes + 64 * 1024;
        constexpr std::int64_t kMeasuringThread = report::os::kLockedThreadStackBytes + 512 * 1024;
        constexpr std::int64_t kNoiseThread = report::os::kLockedThreadStackBytes + 320 * 1024;
        const auto cpus = static_cast<std::int64_t>(report::os::AllowedCpus().size());
        const std::int64_t measuring = options.perCpu ? cpus : 1;
        const std::int64_t samples =
            options.samples ? std::min(options.Periods(), report::PeriodPlan::kMostSamples) * 16 * measuring : 0;
        const std::int64_t moreBytes = std::max({options.consistencySeconds > 0 ? cpus * kConsistencyThread : 0,
                                                 measuring * kMeasuringThread + kConsistencyThread + samples,
                                                 options.noiseSeconds > 0 ? (options.perCpu ? cpus : 1) * kNoiseThread
                                                                          : 0});
        if (const auto refused = report::os::LockMemory(moreBytes)) {
            std::cerr << "timercheck-report: --mlock was refused: " << *refused << '\n';
            return kExitNoCounter;
        }
    }
    for (const report::OutputFile& file : options.outputs) {
        // A file that cannot be written is found before anything is measured.
        if (const std::string problem = report::os::OutputProblem(file.path); !problem.empty()) {
            return CannotWrite(("the report to " + file.path).c_str(), problem);
        }
    }
    return std::nullopt;
}

}  // namespace

int main(int argc, char** argv)
{
    // A closed descriptor 0-2 must not become the next file opened. Broken
    // pipes keep their default: a report into a pipe whose reader has gone
    // ends, as other filters do.
    platform::OpenClosedStandardStreams();
    report::os::PrepareConsoleOutput();

    Options options;
    if (const std::optional<int> status = ReadCommandLine(argc, argv, options)) return *status;
    RunRequests held;
    if (const std::optional<int> status = RequestForTheRun(options, held)) return *status;
    report::os::CatchStopSignals();
    int status = ReportRun(options).Execute();
    report::os::ReportWritten();
    // A stop signal that came while a complete report was being written
    // still ends the program as the signal asks.
    if (status == 0 && report::os::StopSignal() != 0) status = 128 + report::os::StopSignal();
    return status;
}
