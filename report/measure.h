#pragma once
// The measurements of timercheck-report, over the counter calls of
// platform/kernel32.h and the timing component, so that tests drive them
// with the scripted fake counter and a fake wait.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/histogram.h"
#include "report/options.h"
#include "report/stats.h"
#include "timing/ctimer.h"

namespace report {

// Reads the counter for the report and keeps watch over every reading it
// takes: one that goes below the one before is a backward step.
class CounterReader {
public:
    // The current count, or none when the read fails, which is counted
    // apart: a failed read never stands in for a figure.
    std::optional<std::int64_t> Read();
    std::int64_t BackwardSteps() const { return mBackwardSteps; }
    std::int64_t FailedReads() const { return mFailedReads; }

private:
    bool mAny = false;
    std::int64_t mLast = 0;
    std::int64_t mBackwardSteps = 0;
    std::int64_t mFailedReads = 0;
};

// What the system has counted of a thread's time away from its CPU so
// far; each is empty where the system does not count it.
struct OffCpu {
    // The times the system took its CPU away while it could run.
    std::optional<std::int64_t> involuntarySwitches;
    // The time it spent runnable on a run queue, waiting for a CPU: after a
    // timer woke it, until it ran.
    std::optional<std::int64_t> runQueueNs;
    // The CPU that it runs on now; -1 where unknown.
    int cpu = -1;
    // The times it gave its CPU up to wait: each sleep, and any other.
    std::optional<std::int64_t> voluntarySwitches = std::nullopt;
};

// The measured CPUs' steal time (the CPU time that a hypervisor gave other
// guests), sampled a few times a second while the periods ran, each sample
// with the counter's reading when it was taken.
class StealTimeline {
public:
    // The steal time so far of each CPU of `cpus` (in the order given to
    // the constructor; empty where unknown), at counter reading `count`.
    explicit StealTimeline(std::vector<int> cpus) : mCpus(std::move(cpus)) {}
    void Add(std::int64_t count, const std::vector<std::optional<double>>& stealSeconds);
    // The steal time of `cpu` (every CPU together for -1) from the last
    // sample at or before counter reading `from` to the first at or after
    // `to`; 0 where the samples do not span them.
    std::int64_t StolenNsBetween(std::int64_t from, std::int64_t to, int cpu) const;
    bool Empty() const { return mSamples.size() < 2; }
    // The latest sample's steal times; none before the first.
    std::vector<std::optional<double>> LastSample() const
    {
        return mSamples.empty() ? std::vector<std::optional<double>>{} : mSamples.back().stealSeconds;
    }

    // At most this many samples are kept: when full, every other one is
    // let go and from then on only every other one is kept, so that memory
    // stays flat however long the run (at 10 samples a second, a run of up
    // to 6.8 minutes keeps all of them).
    static constexpr std::size_t kMostSamples = 4'096;
    std::size_t Samples() const { return mSamples.size(); }

private:
    struct Sample {
        std::int64_t count = 0;
        std::vector<std::optional<double>> stealSeconds;
    };
    std::vector<int> mCpus;
    std::vector<Sample> mSamples;
    std::size_t mStride = 1;   // keep one sample of this many
    std::size_t mOffered = 0;  // samples offered since the last kept
};

// What can stop the clocks of a run without the run's part: the process
// stopped and continued (SIGSTOP and SIGCONT, a debugger, a shell's job
// control), and the machine suspended. Both counted so far.
struct Interruptions {
    std::int64_t continues = 0;
    // The time the machine spent suspended since it started; none where
    // the system does not say.
    std::optional<std::int64_t> suspendedNs;
};

// The waits between timer periods, and the system's readings that each
// period is checked against.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Returns true once the counter has reached `deadline` counts (at a
    // positive `frequency` counts per second), or false at once when a stop
    // signal ends the run. Throws std::system_error when the system refuses
    // the wait.
    virtual bool WaitUntil(std::int64_t deadline, std::int64_t frequency) = 0;
    // Sleeps SleepNs(ns) from now, with the same results.
    virtual bool SleepFor(std::int64_t ns) = 0;
    // What a relative sleep of `ns` really asks for (Windows' Sleep counts
    // whole milliseconds).
    virtual std::int64_t SleepNs(std::int64_t ns) = 0;
    // The calling thread's time away from its CPU so far: a period in
    // which it grew was preempted, or waited for a CPU after its wake-up.
    virtual OffCpu OffCpuSoFar() { return {}; }
    // A clock that the counter does not depend on, in nanoseconds, that
    // each period's readings are held against; none where there is none,
    // or when the read fails: such a period is not checked.
    virtual std::optional<std::int64_t> IndependentNs() { return std::nullopt; }
    virtual const char* IndependentName() { return "the independent clock"; }
    // The part of the bound for the two clocks' disagreement that the
    // independent clock's own granularity needs.
    virtual std::int64_t IndependentSlackNs() { return 0; }
    virtual Interruptions InterruptionsSoFar() { return {}; }
};

// Why counter readings that moved `counterNs` (at the least `lowNs`, at
// the most `highNs`, given the readings around) while the independent
// clock moved `independentNs` are implausible ("the counter moved 9e+09 s
// against CLOCK_MONOTONIC_RAW's 0.1 s"); empty when they are plausible.
std::string ImplausibleMove(double counterLowNs, double counterHighNs, std::int64_t independentNs,
                            const char* independentName, std::int64_t slackNs);

// A clock that the counter's rate is held against, read with the counter.
// Each read gives none when it fails.
class ClockPair {
public:
    virtual ~ClockPair() = default;
    virtual std::optional<std::int64_t> Counter() = 0;      // counts
    virtual std::optional<std::int64_t> ReferenceNs() = 0;  // nanoseconds
};

// The cost of one counter read, from `pairs` back-to-back pairs of reads; a
// pair with a failed read is left out, and so is one that went back or
// took longer than `independentNs` says the whole loop took (an
// implausible reading, counted).
struct ReadCost {
    Summary ns;
    // The share of pairs that cost more than 10 times the median (or, where
    // the median is under one count, more than 10 counts).
    double outlierShare = 0;
    std::int64_t implausiblePairs = 0;
};
// None when every pair had a failed read. `independentNs` reads a clock
// independent of the counter; with none, no pair is judged implausible.
std::optional<ReadCost> MeasureReadCost(CounterReader& reader, int pairs, std::int64_t frequency,
                                        const std::function<std::optional<std::int64_t>()>& independentNs = {});

// `count` successive readings, for AnalyseReadings; failed reads are left
// out.
std::vector<std::int64_t> TakeReadings(CounterReader& reader, int count);

// The narrowest of `tries` brackets of the reference clock between two
// counter readings, leaving out any with a failed read; none when every
// try had one.
std::optional<Bracket> ReadBracket(ClockPair& clocks, int tries);

// What the timer periods are and how they are waited for.
struct PeriodPlan {
    std::int64_t periods = 0;
    std::int64_t intervalNs = 1'000'000'000;
    SleepKind sleep = SleepKind::Absolute;
    // Keep every period's figures, not only the histograms: at most
    // kMostSamples.
    bool samples = false;
    static constexpr std::int64_t kMostSamples = 1'000'000;
};

// The bounds of the wake-up lateness histogram that the metrics export, in
// nanoseconds: 121 from 1 us to 1 s, 20 to each decade.
std::vector<std::int64_t> LatenessBucketBoundsNs();

// The latest wake-ups of a run, kept as they come, at most `capacity`
// (1 % of the periods, and never more than kMostKept, so that memory stays
// flat however long the run), each with what its thread's period says of
// its CPU: what the tail's cause was.
class WorstWakeups {
public:
    struct Wakeup {
        std::int64_t latenessNs = 0;
        bool preempted = false;       // the thread's CPU was taken away during the period
        std::int64_t runQueueNs = 0;  // the thread waited this long for a CPU from the deadline on
        std::int64_t dueAt = 0;       // the counter's reading at the deadline
        std::int64_t wokeAt = 0;      // and at the wake-up
        int cpu = -1;                 // the CPU that the thread ran on then; -1 where unknown
        std::int64_t stolenNs = 0;    // the steal time of that CPU from deadline to wake-up (TieSteal)
        // Another task held the CPU that this wake-up needed: its thread was
        // preempted, or waited for a CPU for at least half its lateness
        // beyond the timer slack (`slackNs`), which the kernel adds to the
        // wake-up before the thread is runnable at all.
        bool KeptFromCpu(std::int64_t slackNs = 0) const
        {
            return preempted || (runQueueNs > 0 && 2 * runQueueNs >= latenessNs - slackNs);
        }
        // The hypervisor ran another guest on its CPU, around the wake-up,
        // for at least as long as the wake-up was late.
        bool Stolen() const { return stolenNs > 0 && stolenNs >= latenessNs; }
    };
    static constexpr std::size_t kMostKept = 1'000;
    void SetCapacity(std::size_t capacity);
    // The timer slack in force, which KeptFromCpu takes off each lateness.
    void SetSlack(std::int64_t ns) { mSlackNs = ns; }
    void Record(const Wakeup& wakeup);
    // Whether a wake-up this late would be kept now.
    bool WouldKeep(std::int64_t latenessNs) const
    {
        return mCapacity != 0 && (mHeap.size() < mCapacity || latenessNs > mHeap.front().latenessNs);
    }
    // Keeps only the `count` latest: for a run that ended early, the worst
    // 1 % of the wake-ups that it measured, not of those it planned.
    void Trim(std::size_t count);
    void Merge(const WorstWakeups& other);
    // The kept wake-ups, the latest first.
    std::vector<Wakeup> Sorted() const;
    std::size_t Count() const { return mHeap.size(); }
    std::size_t Preempted() const;
    std::size_t KeptFromCpu() const;
    std::size_t Stolen() const;
    // Kept from the CPU, or stolen: a cause found.
    std::size_t Explained() const;
    // Gives each kept wake-up its CPU's steal time from its deadline to its
    // wake-up.
    void TieSteal(const StealTimeline& steal);
    bool StealTied() const { return mStealTied; }

private:
    std::size_t mCapacity = 0;
    std::int64_t mSlackNs = 0;
    bool mStealTied = false;
    std::vector<Wakeup> mHeap;  // a min-heap by lateness: the least late of the kept on top
};

// Wake-ups taken regardless of their lateness (one in 16, each with its
// own period's counts), at most kMostKept of them by reservoir sampling:
// how often each cause is found across all periods, the base rate that
// the worst wake-ups' causes are held against.
class WakeupSample {
public:
    using Wakeup = WorstWakeups::Wakeup;
    static constexpr std::size_t kMostKept = 1'000;
    void Offer(const Wakeup& wakeup);
    void Merge(const WakeupSample& other);
    void TieSteal(const StealTimeline& steal);
    void SetSlack(std::int64_t ns) { mSlackNs = ns; }
    std::size_t Count() const { return mKept.size(); }
    // The share of the sample kept from the CPU, or stolen; none without a
    // sample (or, for steal, where steal was not tied).
    std::optional<double> KeptFromCpuShare() const;
    std::optional<double> StolenShare() const;

private:
    std::vector<Wakeup> mKept;
    std::uint64_t mOffered = 0;
    std::uint64_t mRandom = 0x9e3779b97f4a7c15ull;  // a fixed seed: the same run, the same sample
    std::int64_t mSlackNs = 0;
    bool mStealTied = false;
};

// A period whose measurement failed, and why ("interval: overflow").
struct PeriodFailure {
    std::int64_t period = 0;  // from 1
    std::string reason;
};

// Timer periods, each measured by `timer` as the window's Timer1 measures
// it (Interval, then Reset), from one wake-up to the next: the first period
// starts at a wake-up, not at the start of the run. With absolute sleeps
// the waits end on deadlines one interval apart from a common start, so no
// drift builds up; with relative ones each sleeps one interval.
struct Periods {
    std::int64_t requested = 0;
    std::int64_t intervalNs = 0;   // the period that the waits ask for
    // Each measured period's length less the interval, and how late its
    // wake-up came after the deadline (absolute) or after the sleep's
    // length (relative), in nanoseconds.
    Histogram deviationNs;
    Histogram latenessNs;
    // The lateness at or below each of the metrics' bucket bounds, exactly.
    BoundedCounts latenessBuckets{LatenessBucketBoundsNs()};
    // The same per period in milliseconds, with PeriodPlan::samples only:
    // the first PeriodPlan::kMostSamples; samplesLeftOut counts the rest.
    std::vector<double> deviationMs;
    std::vector<double> latenessMs;
    std::int64_t samplesLeftOut = 0;
    // The periods that carry no figure: a counter read failed, the
    // component's Interval raised an error (a counter that jumped), its
    // readings fall outside the report's own readings around them (a read
    // that failed inside the component, which does not test its reads, or
    // that jumped), or the report's readings moved implausibly far from the
    // independent clock's (implausible, counted apart too). Each is left
    // out above, and the next period starts afresh, its deadlines from a
    // new start. The first kKeptFailures are kept with their reasons.
    std::int64_t failed = 0;
    std::int64_t implausible = 0;
    std::string independentClock;  // the clock that the readings were checked against; empty if none
    // Absolute deadlines that had already passed when the wait for them
    // would have begun: the thread fell behind. None is waited for or
    // measured; the schedule moves on to the next deadline still ahead.
    std::int64_t overruns = 0;
    std::int64_t firstOverrun = 0;  // the period whose deadline was the first overrun; 0 for none
    // The periods in which the process was stopped and continued or the
    // machine suspended, and how late their wake-ups came: time that was
    // taken from the run, not a timer's lateness. Left out above; the
    // deadlines after them start afresh.
    std::int64_t stopped = 0;
    std::int64_t stoppedNs = 0;
    std::int64_t suspendedNs = 0;  // of that, the machine's suspended time, where known
    std::vector<PeriodFailure> failures;
    static constexpr std::size_t kKeptFailures = 100;
    // The component's Resets whose counter read failed (the one read that
    // the component tests); the report's own failed reads are counted by
    // its CounterReader.
    std::int64_t failedResets = 0;
    // A stop signal or an error ended the run before all the periods were
    // measured.
    bool partial = false;
    // The error that ended the periods early (a wait that the system
    // refused, a deadline beyond the counter's range), if one did; what was
    // measured before it is kept.
    std::string error;
    // The process's CPU time while the periods ran (all threads).
    double cpuSeconds = 0;
    // The measuring threads' involuntary context switches and their time
    // waiting for a CPU during the periods, where the system counts them,
    // and the worst 1 % of the wake-ups with what their periods counted.
    std::optional<std::int64_t> preemptions;
    std::optional<std::int64_t> runQueueNs;
    // Their voluntary context switches: one a period is its sleep, any
    // more were waits of another kind (a page from disk, a lock).
    std::optional<std::int64_t> voluntarySwitches;
    WorstWakeups worst;
    WakeupSample sample;

    std::uint64_t Measured() const { return latenessNs.Count(); }
    // The system counted the measuring threads' time off their CPUs.
    bool OffCpuCounted() const { return preemptions || runQueueNs; }
    // Adds another thread's periods to these (its error apart).
    void Merge(const Periods& other);
    // Counts period `period` as failed, for `reason`.
    void Fail(std::int64_t period, std::string reason);
};

// Called after each period that was measured.
using Progress = std::function<void(std::int64_t done, std::int64_t total, double lastDeviationMs)>;
// Raises nothing: an error that ends the periods (a deadline that does not
// fit the counter's 64-bit range, a wait that the system refused, a counter
// that does not answer at the start) ends them partial, with what was
// measured before it and the error in Periods::error.
Periods MeasurePeriods(timing::cTimer& timer, const PeriodPlan& plan, std::int64_t frequency,
                       CounterReader& reader, Waiter& waiter, const Progress& progress);

}  // namespace report
