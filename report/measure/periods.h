#pragma once
// A run's timer periods as data: what they are to be and how they are
// waited for, and what they measured, with the test that a counter's move
// agrees with the independent clock. The loop that measures them is
// measure.h's.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/options/options.h"
#include "report/os/outcome.h"
#include "report/stats/histogram.h"
#include "report/stats/timeline.h"
#include "report/stats/wakeups.h"

namespace report {

// Whether counter readings that moved `counterNs` (at the least `lowNs`,
// at the most `highNs`, given the readings around) while the independent
// clock moved `independentNs` are plausible; a Failure that says why not
// ("the counter moved 9e+09 s against CLOCK_MONOTONIC_RAW's 0.1 s").
Outcome<> PlausibleMove(double counterLowNs, double counterHighNs, std::int64_t independentNs,
                        const char* independentName, std::int64_t slackNs);
// The same test alone, with no text: whether they are plausible.
bool MovedPlausibly(double counterLowNs, double counterHighNs, std::int64_t independentNs, std::int64_t slackNs);

// What the timer periods are and how they are waited for.
struct PeriodPlan {
    std::int64_t periods = 0;
    std::int64_t intervalNs = 1'000'000'000;
    SleepKind sleep = SleepKind::Absolute;
    // Keep every period's figures, not only the histograms: at most
    // kMostSamples.
    bool samples = false;
    static constexpr std::int64_t kMostSamples = 1'000'000;
    // With relative sleeps, the run's length (0: none): each period takes
    // its sleep and its lateness, so the periods end once this has passed
    // by the counter, as many measured as fit; Periods::requested then
    // counts those begun.
    std::int64_t lengthNs = 0;
};

// The bounds of the wake-up lateness histogram that the metrics export, in
// nanoseconds: 121 from 1 us to 1 s, 20 to each decade.
std::vector<std::int64_t> LatenessBucketBoundsNs();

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
    std::int64_t intervalNs = 0;  // the period that the waits ask for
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
    // A period whose wake-up came far later than a timer can make it
    // (kHeldBeyondNs, or kHeldIntervals intervals where that is longer, at
    // most kHeldAtMostNs) beyond what its thread waited for a CPU, where
    // the system counts that wait, was held: the process frozen by its
    // cgroup, traced by a debugger, or the machine paused. It is stopped
    // time too, never a timer's lateness nor the CPU's contention.
    std::int64_t stopped = 0;
    std::int64_t stoppedNs = 0;    // the time taken from the run, suspends included
    std::int64_t suspendedNs = 0;  // of that, the machine's suspended time, where known
    std::int64_t held = 0;         // of the stopped periods, those held
    std::int64_t heldNs = 0;       // and their time
    // What the system said of the first hold that it said anything of
    // ("its cgroup was frozen", "traced by PID 123 (gdb)"); empty if none.
    std::string heldBy;
    static constexpr std::int64_t kHeldBeyondNs = 10'000'000;
    static constexpr std::int64_t kHeldIntervals = 10;
    static constexpr std::int64_t kHeldAtMostNs = 1'000'000'000;
    std::vector<PeriodFailure> failures;
    static constexpr std::size_t kKeptFailures = 100;
    // The wake-ups, overruns and stopped periods over the run's time.
    Timeline timeline;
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

}  // namespace report
