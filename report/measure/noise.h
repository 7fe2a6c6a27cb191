#pragma once
// The noise check: what the system takes from a CPU that a thread keeps
// busy. A thread pinned to the CPU reads a counter in a tight loop; every
// gap between two successive readings longer than a threshold is time the
// CPU spent elsewhere (an interrupt, another task, the hypervisor, the
// firmware). The loop runs over a source of readings that tests fake; the
// causes are what the system counted for the CPU and the thread over the
// check, and each gap is held against an independent clock.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/os/readings.h"
#include "report/os/system.h"
#include "report/stats/histogram.h"

namespace report {

struct NoisePlan {
    std::int64_t lengthNs = 0;     // how long the loop runs, by its own counter
    std::int64_t thresholdNs = 0;  // a gap is longer than this
};

// The cheap counter that the loop measures its gaps with, read in the
// tight loop: the CPU's own where it has one, else the component's, each
// read inline rather than through the system seam, so that a read costs
// what the counter does.
class NoiseCounter {
public:
    virtual ~NoiseCounter() = default;
    virtual std::int64_t Count() = 0;
};

struct NoiseGap {
    std::int64_t atNs = 0;  // from the loop's first reading to the gap's start
    std::int64_t ns = 0;
    // The thread waited for its CPU for at least half the gap: another
    // task had it. None where the wait is not counted.
    std::optional<bool> otherTask;
};

// The largest gaps, largest first: at most kMostKept, whatever the length.
class LargestGaps {
public:
    static constexpr std::size_t kMostKept = 100;
    bool WouldKeep(std::int64_t ns) const { return mGaps.size() < kMostKept || ns > mGaps.front().ns; }
    void Offer(const NoiseGap& gap);
    // Largest first.
    std::vector<NoiseGap> Sorted() const;
    std::size_t Size() const { return mGaps.size(); }

private:
    std::vector<NoiseGap> mGaps;  // a min-heap on ns
};

// What the loop measured on one CPU.
struct NoiseLoop {
    std::int64_t spanNs = 0;  // from the first reading to the last
    std::int64_t reads = 0;
    std::int64_t gaps = 0;
    std::int64_t totalNs = 0;  // the gaps added up
    Histogram gapsNs;
    LargestGaps largest;
    // The longest of all the gaps that no other task was seen to take
    // (interrupts, steal, the hardware): the largest kept gaps may all be
    // other tasks' on a busy CPU.
    std::int64_t longestNotOtherTaskNs = 0;
    // The gaps from kNoiseCauseGapNs up that another task took: those
    // after which the thread had waited for its CPU at least half the gap.
    std::optional<Histogram> otherTaskGapsNs;  // none where the wait is not counted
    // Gaps whose stretch of readings the independent clock contradicts:
    // left out of every figure.
    std::int64_t implausible = 0;
    std::string independentClock;  // empty where it could not be read
    bool stopped = false;          // a stop request ended it early

    // The share of the time that the gaps took.
    double Share() const { return spanNs > 0 ? static_cast<double>(totalNs) / static_cast<double>(spanNs) : 0.0; }
    // What one reading of the loop took: the finest gap it can see.
    double StepNs() const
    {
        return reads > 1 ? static_cast<double>(spanNs - totalNs) / static_cast<double>(reads - 1) : 0.0;
    }
};

// After each gap from this long up (and each that may be among the largest),
// the loop reads the thread's wait for its CPU, a few microseconds, to
// tell whether another task took it: the read's own time is no gap.
inline constexpr std::int64_t kNoiseCauseGapNs = 10'000;

// The independent clock and the stop request are read once in this many
// readings: a few microseconds apart, well within a poll.
inline constexpr std::int64_t kNoiseCheckEvery = 4096;

// Runs the loop for plan.lengthNs of `counter`, whose counts are
// `countsPerNs` a nanosecond. From `system` it reads the independent
// clock and the stop signals every kNoiseCheckEvery readings, and the
// thread's run delay after long gaps only. A stretch of kNoiseCheckEvery
// readings whose counter span the independent clock contradicts
// (PlausibleDisagreementNs with the clock's slack) has its gaps counted
// implausible, not measured.
NoiseLoop RunNoiseLoop(NoiseCounter& counter, os::System& system, double countsPerNs, const NoisePlan& plan);

// What the system counted for the CPU and the thread over the check;
// each figure empty where the system does not give it.
struct NoiseCauses {
    std::optional<std::int64_t> interrupts, softirqs;  // served by the CPU
    std::vector<NamedCount> sources;                   // hard and soft, most first
    std::optional<double> interruptSeconds;            // the CPU's time in interrupts and DPCs (Windows)
    std::optional<double> stealSeconds;
    std::optional<std::int64_t> involuntarySwitches;
    std::optional<std::int64_t> runQueueNs;
};

// The counts by name from `before` to `after`, those that grew, most first.
std::vector<NamedCount> GrownByName(const std::vector<NamedCount>& before, const std::vector<NamedCount>& after);

// The noise shared out among its causes, in nanoseconds, adding up to the
// loop's total: another task's time is the thread's run-queue wait, steal
// the hypervisor's; the rest goes to interrupts as far as their time
// (Windows) or their count against the gaps that remain (Linux: a gap
// per interrupt at most) carries it, and what is left is unexplained: the
// hardware, the firmware or the hypervisor.
// The gaps of a real-time thread that the kernel's limits on real-time
// tasks explain: the real-time throttle, which stops such tasks for the
// rest of each period once they used its runtime, or the fair server, which
// runs the CPU's other tasks for its runtime in each period. Each holds a
// thread that keeps its CPU busy off it for about the same time once a
// period: a gap that another task took, of that length (from 4/5 of it to
// a quarter or 5 ms more), no more of them than periods in the loop.
struct ThrottledGaps {
    std::int64_t gaps = 0;
    std::int64_t ns = 0;
    std::string by;             // "real-time throttling", "the fair server"; empty without any
    std::int64_t windowNs = 0;  // what the limit keeps from the task each period
    std::int64_t periodNs = 0;
    bool defaults = false;  // the limit's settings are the kernel's defaults, not read
};
ThrottledGaps FindThrottledGaps(const NoiseLoop& loop, const RealtimeLimits& limits);

// The noise shared out among its causes, as above; the throttled gaps'
// time is taken from the other tasks' (their run-queue wait holds it).
struct NoiseShares {
    double otherTaskNs = 0, stealNs = 0, interruptNs = 0, unexplainedNs = 0, throttleNs = 0;
};
NoiseShares ShareNoise(const NoiseLoop& loop, const NoiseCauses& causes, const ThrottledGaps& throttled = {});

// One CPU's check.
struct CpuNoise {
    std::optional<int> cpu;  // pinned to; none when the thread was not pinned
    NoiseLoop loop;
    NoiseCauses causes;
    ThrottledGaps throttled;  // a real-time thread's; none otherwise
    NoiseShares shares;
    std::string error;  // why it did not run, or ended early
};

struct NoiseCheck {
    std::int64_t lengthNs = 0;
    std::int64_t thresholdNs = 0;
    std::string counter;  // what the loop read ("TSC (rdtscp)")
    std::vector<CpuNoise> cpus;

    // The CPU with the largest share of noise; none without a CPU.
    const CpuNoise* Noisiest() const;
};

}  // namespace report
