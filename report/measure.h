#pragma once
// The measurements of timercheck-report, over the counter calls of
// platform/kernel32.h and the timing component, so that tests drive them
// with the scripted fake counter and a fake wait.

#include <cstdint>
#include <functional>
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
    // Returns once the counter has reached `deadline` counts (at
    // `frequency` counts per second), or false at once when the run is
    // interrupted.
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

// One-second timer periods, each measured by `timer` as the window's
// Timer1 measures it (Interval, then Reset), with the waits on absolute
// deadlines one second apart from a common start, so that no drift builds
// up.
struct Periods {
    int requested = 0;
    // Per period: its length less one second, and how late the wait woke
    // after its deadline, both in milliseconds.
    std::vector<double> deviationMs;
    std::vector<double> latenessMs;
    // The counter against the wall clock over the periods measured.
    double driftPpm = 0;
    // The run was interrupted before all the periods were measured.
    bool partial = false;
};
using Progress = std::function<void(int done, int total, double lastDeviationMs)>;
Periods MeasurePeriods(timing::cTimer& timer, int seconds, std::int64_t frequency, CounterReader& reader,
                       Waiter& waiter, const Progress& progress);

}  // namespace report
