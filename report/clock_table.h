#pragma once
// The machine's clocks side by side, and the counter's consistency across
// CPUs: the figures, how they are taken from a clock's readings, and the
// verdict on what each clock is good for. The reading of each clock is the
// platform's (os/clock_list.h); everything here is arithmetic over what it
// read, so tests drive it with scripted readings.

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/stats.h"

namespace report {

// What a clock is meant for, which its verdict weighs.
enum class ClockKind {
    Interval,  // monotonic: for measuring spans
    Wall,      // the time of day
    Coarse,    // a tick-driven clock, cheap to read
};

// A clock as the platform names it: its kind, the length of one of its
// units and its declared resolution.
struct ClockTraits {
    std::string name;
    ClockKind kind = ClockKind::Interval;
    bool componentCounter = false;           // the timing component's counter
    double nsPerUnit = 1;
    std::optional<double> declaredResolutionNs;
    std::optional<double> frequencyHz;       // for a calibrated clock (the TSC)
};

struct ClockFigures {
    ClockTraits traits;
    // False for a clock that the system lacks; `missing` says why, and no
    // figure below is measured.
    bool available = true;
    std::string missing;
    int pairs = 0;
    Summary readCostNs;
    // The smallest non-zero step between successive readings, 0 when they
    // never advanced; and whether it is only an upper bound on the clock's
    // real step because one read costs as much.
    double smallestStepNs = 0;
    bool stepBoundedByReadCost = false;
    double equalShare = 0;
    std::int64_t backwardSteps = 0;
    std::string verdict;
};

// The figures from `costsNs` (one per back-to-back pair of reads) and
// `readings` (successive readings, in the clock's units).
ClockFigures ClockFiguresOf(const ClockTraits& traits, const std::vector<double>& costsNs,
                            const std::vector<std::int64_t>& readings);

// A row for a clock that the system lacks.
ClockFigures MissingClock(const ClockTraits& traits, std::string why);

// "intervals", "wall time", "coarse and cheap", ...: what the figures make
// the clock good for.
std::string Verdict(const ClockFigures& figures);

// Reads a clock in `pairs` back-to-back pairs and `readings` times in a
// row. `read` gives the clock's raw units; inlined, so that the loop costs
// what the call costs.
template <typename Read>
ClockFigures MeasureClock(const ClockTraits& traits, Read read, int pairs, int readings)
{
    // A warm-up, so that the pairs find the call's code and data in the
    // caches and the core at its working clock rate.
    for (int i = 0; i < pairs; ++i) [[maybe_unused]] volatile std::int64_t reading = read();
    std::vector<double> costs(static_cast<std::size_t>(pairs));
    for (double& cost : costs) {
        const std::int64_t first = read();
        const std::int64_t second = read();
        cost = static_cast<double>(second - first) * traits.nsPerUnit;
    }
    std::vector<std::int64_t> successive(static_cast<std::size_t>(readings));
    for (std::int64_t& reading : successive) reading = read();
    return ClockFiguresOf(traits, costs, successive);
}

// As MeasureClock, for a clock whose units are coarser than its read cost,
// so that a pair's difference would show its units rather than the cost:
// each read is timed by `fine` (a clock in nanoseconds), less `fine`'s own
// cost, `fineCostNs`. With `spacingNs`, a tenth of the successive readings
// are taken, that far apart, so that they span a tick-driven clock's steps.
template <typename Read, typename Fine>
ClockFigures MeasureClockTimed(const ClockTraits& traits, Read read, Fine fine, double fineCostNs, int pairs,
                               int readings, std::int64_t spacingNs = 0)
{
    for (int i = 0; i < pairs; ++i) [[maybe_unused]] volatile std::int64_t reading = read();
    std::vector<double> costs(static_cast<std::size_t>(pairs));
    for (double& cost : costs) {
        const std::int64_t before = fine();
        [[maybe_unused]] volatile std::int64_t reading = read();
        const std::int64_t after = fine();
        cost = std::max(0.0, static_cast<double>(after - before) - fineCostNs);
    }
    std::vector<std::int64_t> successive(static_cast<std::size_t>(spacingNs == 0 ? readings : readings / 10));
    for (std::int64_t& reading : successive) {
        reading = read();
        if (spacingNs == 0) continue;
        for (const std::int64_t until = fine() + spacingNs; fine() < until;) {
        }
    }
    return ClockFiguresOf(traits, costs, successive);
}

// Readings of one clock from several threads, taken in the order of a
// shared lock: a reading below the one before it is an inversion, the
// clock going back as seen across CPUs.
class InversionCounter {
public:
    void Observe(std::int64_t reading)
    {
        if (mReads != 0 && reading < mLast) {
            ++mInversions;
            mLargest = std::max(mLargest, mLast - reading);
        }
        mLast = reading;
        ++mReads;
    }
    std::int64_t Reads() const { return mReads; }
    std::int64_t Inversions() const { return mInversions; }
    std::int64_t Largest() const { return mLargest; }

private:
    std::int64_t mLast = 0;
    std::int64_t mReads = 0;
    std::int64_t mInversions = 0;
    std::int64_t mLargest = 0;
};

// The consistency check's result for one clock.
struct Consistency {
    std::string clock;
    std::vector<int> cpus;
    double seconds = 0;
    std::int64_t reads = 0;
    std::int64_t inversions = 0;
    double maxInversionNs = 0;
};

}  // namespace report
