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

// The waits between timer periods.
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
    // The calling thread's involuntary context switches so far, where the
    // system counts them: a period in which they rose was preempted.
    virtual std::optional<std::int64_t> Preemptions() { return std::nullopt; }
};

// A clock that the counter's rate is held against, read with the counter.
// Each read gives none when it fails.
class ClockPair {
public:
    virtual ~ClockPair() = default;
    virtual std::optional<std::int64_t> Counter() = 0;      // counts
    virtual std::optional<std::int64_t> ReferenceNs() = 0;  // nanoseconds
};

// The cost of one counter read, from `pairs` back-to-back pairs of reads; a
// pair with a failed read is left out.
struct ReadCost {
    Summary ns;
    // The share of pairs that cost more than 10 times the median (or, where
    // the median is under one count, more than 10 counts).
    double outlierShare = 0;
};
// None when every pair had a failed read.
std::optional<ReadCost> MeasureReadCost(CounterReader& reader, int pairs, std::int64_t frequency);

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
    // Keep every period's figures, not only the histograms.
    bool samples = false;
};

// The bounds of the wake-up lateness histogram that the metrics export, in
// nanoseconds: 121 from 1 us to 1 s, 20 to each decade.
std::vector<std::int64_t> LatenessBucketBoundsNs();

// The latest wake-ups of a run, kept as they come, at most `capacity`
// (1 % of the periods, so that memory stays small), each with whether its
// thread was preempted during its period: what the tail's cause was.
class WorstWakeups {
public:
    struct Wakeup {
        std::int64_t latenessNs = 0;
        bool preempted = false;
    };
    void SetCapacity(std::size_t capacity);
    void Record(std::int64_t latenessNs, bool preempted);
    void Merge(const WorstWakeups& other);
    // The kept wake-ups, the latest first.
    std::vector<Wakeup> Sorted() const;
    std::size_t Count() const { return mHeap.size(); }
    std::size_t Preempted() const;

private:
    std::size_t mCapacity = 0;
    std::vector<Wakeup> mHeap;  // a min-heap by lateness: the least late of the kept on top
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
    // The same per period in milliseconds, with PeriodPlan::samples only.
    std::vector<double> deviationMs;
    std::vector<double> latenessMs;
    // The periods that carry no figure: a counter read failed, the
    // component's Interval raised an error (a counter that jumped), or its
    // readings fall outside the report's own readings around them (a read
    // that failed inside the component, which does not test its reads, or
    // that jumped). Each is left out above, and the next period starts
    // afresh. The first kKeptFailures are kept with their reasons.
    std::int64_t failed = 0;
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
    // The measuring threads' involuntary context switches during the
    // periods, where the system counts them, and the worst 1 % of the
    // wake-ups with whether each came in a preempted period.
    std::optional<std::int64_t> preemptions;
    WorstWakeups worst;

    std::uint64_t Measured() const { return latenessNs.Count(); }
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
