#pragma once
// The measurements of timercheck-report, over the counter calls of
// platform/kernel32.h and the timing component, so that tests drive them
// with the scripted fake counter and a fake wait.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/stats.h"
#include "timing/ctimer.h"

namespace report {

// Reads the counter for the report and keeps watch over every reading it
// takes: one that goes below the one before is a backward step.
class CounterReader {
public:
    // The current count; the previous one when the read fails, which is
    // counted apart.
    std::int64_t Read();
    std::int64_t BackwardSteps() const { return mBackwardSteps; }
    std::int64_t FailedReads() const { return mFailedReads; }

private:
    bool mAny = false;
    std::int64_t mLast = 0;
    std::int64_t mBackwardSteps = 0;
    std::int64_t mFailedReads = 0;
};

// The waits between timer periods and the wall clock that the counter is
// held against.
class Waiter {
public:
    virtual ~Waiter() = default;
    // Returns true once the counter has reached `deadline` counts (at a
    // positive `frequency` counts per second), or false at once when a stop
    // signal ends the run. Throws std::system_error when the system refuses
    // the wait.
    virtual bool WaitUntil(std::int64_t deadline, std::int64_t frequency) = 0;
    // The wall clock, in nanoseconds.
    virtual std::int64_t WallNanoseconds() = 0;
};

// The cost of one counter read, from `pairs` back-to-back pairs of reads.
struct ReadCost {
    Summary ns;
    // The share of pairs that cost more than 10 times the median (or, where
    // the median is under one count, more than 10 counts).
    double outlierShare = 0;
};
ReadCost MeasureReadCost(CounterReader& reader, int pairs, std::int64_t frequency);

// `count` successive readings, for AnalyseReadings.
std::vector<std::int64_t> TakeReadings(CounterReader& reader, int count);

// A period whose measurement failed, and why ("interval: overflow").
struct PeriodFailure {
    int period = 0;  // from 1
    std::string reason;
};

// One-second timer periods, each measured by `timer` as the window's
// Timer1 measures it (Interval, then Reset), with the waits on absolute
// deadlines one second apart from a common start, so that no drift builds
// up.
struct Periods {
    int requested = 0;
    // Per period measured: its length less one second, and how late the
    // wait woke after its deadline, both in milliseconds.
    std::vector<double> deviationMs;
    std::vector<double> latenessMs;
    // The periods whose Interval raised an error (a counter that jumped):
    // each is left out above, and the next period starts afresh.
    std::vector<PeriodFailure> failures;
    // The counter against the wall clock over the run; none when no period
    // was measured, since a shorter span carries no such figure.
    std::optional<double> driftPpm;
    // A stop signal ended the run before all the periods were measured.
    bool partial = false;
};
// Called after each period that was measured.
using Progress = std::function<void(int done, int total, double lastDeviationMs)>;
// Raises std::range_error when a deadline does not fit the counter's 64-bit
// range (a counter reading near its limit).
Periods MeasurePeriods(timing::cTimer& timer, int seconds, std::int64_t frequency, CounterReader& reader,
                       Waiter& waiter, const Progress& progress);

}  // namespace report
