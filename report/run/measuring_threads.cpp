#include "report/run/measuring_threads.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace report::run {

namespace {

// The measuring thread's set-up: pinned where asked, its timer slack, its
// priority.
Outcome<> PrepareMeasuringThread(report::os::System& system, const Options& options, std::optional<int> cpu)
{
    system.EnterMeasuringThread(options.realtimePriority.has_value());
    if (options.slackNs) system.SetTimerSlackNs(*options.slackNs);
    if (!cpu) return {};
    if (Outcome<> pin = system.PinToCpu(*cpu); !pin) {
        return Failure{"pinning to CPU " + std::to_string(*cpu) + ": " + pin.Failed().reason};
    }
    return {};
}

// What the system granted the measuring thread: its scheduling and its
// timer slack, read in that thread.
struct Granted {
    report::os::Scheduling scheduling;
    std::optional<std::int64_t> slackNs;
};
Granted GrantedToThisThread(report::os::System& system, const Options& options)
{
    return {system.CurrentScheduling(options.realtimePriority.has_value()), system.TimerSlackNs()};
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
    ProgressLine(report::os::System& system, std::int64_t total, std::size_t threads)
        : mSystem(system), mDone(threads), mTotal(total), mShown(system.StandardErrorIsTerminal())
    {
        // Without its thread the run goes on unshown.
        if (!mShown) return;
        Outcome<std::jthread> thread =
            system.StartThread([this, &system](const std::stop_token& stop) { Show(system, stop); });
        if (thread) mThread = std::move(*thread);
    }
    ~ProgressLine()
    {
        if (!mThread.joinable()) return;
        mThread.request_stop();
        mThread.join();
        mSystem.WriteStandardError("\r" + std::string(70, ' ') + "\r");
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
    void Show(report::os::System& system, const std::stop_token& stop)
    {
        // A helper, which must not hold up a measuring thread's wake-up.
        system.LeaveRealtime();
        system.LeaveStopSignalsToOthers();
        std::mutex mutex;
        std::condition_variable_any wake;
        std::unique_lock lock(mutex);
        while (!stop.stop_requested()) {
            std::int64_t done = 0;
            for (const auto& d : mDone) done += d.load(std::memory_order_relaxed);
            // No "-0.000": what rounds to nothing is shown as nothing.
            const double deviationMs = mDeviationMs.load(std::memory_order_relaxed);
            std::array<char, 96> line{};
            const int length = std::snprintf(line.data(), line.size(), "\r  period %lld of %lld: %+.3f ms ",
                                             static_cast<long long>(done),
                                             static_cast<long long>(mTotal) * static_cast<long long>(mDone.size()),
                                             std::abs(deviationMs) < 0.0005 ? 0.0 : deviationMs);
            if (length > 0) {
                system.WriteStandardError({line.data(), std::min(static_cast<std::size_t>(length), line.size() - 1)});
            }
            wake.wait_for(lock, stop, std::chrono::milliseconds(250), [] { return false; });
        }
    }

    report::os::System& mSystem;
    std::vector<std::atomic<std::int64_t>> mDone;
    std::atomic<double> mDeviationMs{0};
    const std::int64_t mTotal;  // per thread
    const bool mShown;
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
void MeasureOnCpu(report::os::System& system, const Options& options, const report::PeriodPlan& plan,
                  std::int64_t frequency, int cpu, const report::Progress& progress, ThreadRun& run)
{
    const auto failed = [&](const std::string& error) {
        run.periods.requested = plan.periods;
        // What the waits would have asked for, as for a thread that ran.
        run.periods.intervalNs =
            plan.sleep == report::SleepKind::Absolute ? plan.intervalNs : system.RelativeSleepNs(plan.intervalNs);
        run.periods.partial = true;
        run.periods.error = error;
    };
    try {
        if (const Outcome<> prepared = PrepareMeasuringThread(system, options, cpu); !prepared) {
            failed(prepared.Failed().reason);
        } else {
            run.granted = GrantedToThisThread(system, options);
            timercheck::timing::cTimer timer;
            report::CounterReader reader;
            run.periods = report::MeasurePeriods(timer, plan, frequency, reader, system, progress);
            run.backwardSteps = reader.BackwardSteps();
            run.failedReads = reader.FailedReads() + run.periods.failedResets;
        }
    } catch (const std::exception& error) {
        // No memory left for the thread's figures.
        failed(error.what());
    }
    // The others stop at their next wake-up.
    if (!run.periods.error.empty()) system.StopWaits();
}

}  // namespace

void MeasureEveryCpu(report::os::System& system, const Options& options, const report::PeriodPlan& plan,
                     report::Results& results, const std::function<void()>& allStarted)
{
    const std::vector<int>& cpus = results.allowedCpus;
    std::vector<ThreadRun> runs(cpus.size());
    std::size_t started = 0;
    std::string error;
    {
        ProgressLine progress(system, plan.periods, cpus.size());
        // Joined as they go out of scope, whatever happens below.
        std::vector<std::jthread> threads;
        for (; started < runs.size(); ++started) {
            Outcome<std::jthread> thread =
                system.StartThread([&, i = started, shown = progress.For(started)](const std::stop_token&) {
                    MeasureOnCpu(system, options, plan, results.frequency, cpus[i], shown, runs[i]);
                });
            if (!thread) {
                error =
                    "cannot start the thread for CPU " + std::to_string(cpus[started]) + ": " + thread.Failed().reason;
                system.StopWaits();
                break;
            }
            threads.push_back(std::move(*thread));
        }
        if (error.empty()) allStarted();
    }
    report::Periods all;
    for (std::size_t i = 0; i < started; ++i) {
        ThreadRun& run = runs[i];
        if (error.empty() && !run.periods.error.empty())
            error = "CPU " + std::to_string(cpus[i]) + ": " + run.periods.error;
        all.Merge(run.periods);
        results.backwardSteps += run.backwardSteps;
        results.failedReads += run.failedReads;
        results.perCpu.push_back({cpus[i], std::move(run.periods)});
    }
    // What the waits ask for, whether or not any thread got to wait.
    all.intervalNs =
        plan.sleep == report::SleepKind::Absolute ? plan.intervalNs : system.RelativeSleepNs(plan.intervalNs);
    // What each thread asked for (relative sleeps end at the run's length),
    // and the whole plan of each that could not start.
    all.requested += plan.periods * static_cast<std::int64_t>(cpus.size() - started);
    all.partial = all.partial || started < cpus.size();
    all.error = error;
    results.periods = std::move(all);
    results.settings.cpus = cpus;
    if (started != 0) RecordGranted(runs[0].granted, results.settings);
}

Outcome<> MeasureHere(report::os::System& system, const Options& options, const report::PeriodPlan& plan,
                      timercheck::timing::cTimer& timer, report::CounterReader& reader, report::Results& results)
{
    // Started before this thread is pinned, so that it is not.
    ProgressLine progress(system, plan.periods, 1);
    if (Outcome<> prepared = PrepareMeasuringThread(system, options, options.cpu); !prepared) return prepared;
    if (options.cpu) results.settings.cpus = {*options.cpu};
    RecordGranted(GrantedToThisThread(system, options), results.settings);
    results.periods = report::MeasurePeriods(timer, plan, results.frequency, reader, system, progress.For(0));
    // The reader has counted the whole run, from its first read cost on.
    results.backwardSteps = reader.BackwardSteps();
    results.failedReads = reader.FailedReads() + results.periods->failedResets;
    return {};
}

}  // namespace report::run
