#pragma once
// The machine's clocks side by side, and the counter's consistency across
// CPUs: the figures, how they are taken from a clock's readings, and the
// verdict on what each clock is good for. The reading of each clock is the
// platform's (os/machine_clocks.h); everything here is arithmetic over what it
// read, so tests drive it with scripted readings.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/os/machine_clocks.h"
#include "report/os/readings.h"
#include "report/stats/stats.h"

namespace report {

struct ClockFigures {
    ClockTraits traits;
    // False for a clock that the system lacks; `missing` says why, and no
    // figure below is measured.
    bool available = true;
    std::string missing;
    // Set when a read of the clock failed or gave a reading whose span from
    // its neighbour does not fit 64 bits: the row then says so, and no
    // figure below is derived.
    std::string failed;
    int pairs = 0;
    Summary readCostNs;
    // The smallest non-zero step between successive readings, 0 when they
    // never advanced; and whether it is only an upper bound on the clock's
    // real step because one read costs as much.
    double smallestStepNs = 0;
    bool stepBoundedByReadCost = false;
    double equalShare = 0;
    std::int64_t backwardSteps = 0;
    // Pairs left out of the read cost: they went back, or took longer than
    // the independent clock says the whole loop of pairs took.
    std::int64_t implausiblePairs = 0;
    std::string verdict;

    // Figures were measured: the clock is there and every read answered.
    bool Measured() const { return available && failed.empty(); }
};

// The figures from `costsNs` (one per back-to-back pair of reads) and
// `readings` (successive readings, in the clock's units).
ClockFigures ClockFiguresOf(const ClockTraits& traits, const std::vector<double>& costsNs,
                            const std::vector<std::int64_t>& readings);

// A row for a clock that the system lacks.
ClockFigures MissingClock(const ClockTraits& traits, std::string why);

// A row for a clock whose reads failed: `failedReads` of `reads`.
ClockFigures FailedClock(const ClockTraits& traits, std::int64_t failedReads, std::int64_t reads);
// A row with no figures because the clock that times its reads failed
// `failedReads` times (the clock itself answered every read).
ClockFigures FailedTiming(const ClockTraits& traits, std::int64_t failedReads);

// "intervals", "wall time", "coarse and cheap", ...: what the figures
// measured on this machine make the clock good for, whatever its kind
// declares. A clock meant to be tick-driven is coarse only where most of
// its successive readings repeat, and cheap only where a read costs at
// most half of the cheapest interval clock's (`cheapestIntervalNs`, when
// known).
std::string Verdict(const ClockFigures& figures, std::optional<double> cheapestIntervalNs = std::nullopt);

// Gives every row its verdict against the others: the cheapest interval
// clock that answered is what "cheap" is measured against.
void JudgeClocks(std::vector<ClockFigures>& clocks);

// Counts the failed reads of one clock, and the spans between its readings
// that do not fit 64 bits, which count as failed too. Between the two reads
// of a pair it adds one test and one addition, so that the pair costs what
// the reads cost.
struct ReadTally {
    std::int64_t failed = 0;
    // The reading, or 0 with the failure counted. `read` gives the reading,
    // or none when it fails; one that gives a plain number never fails.
    template <typename Read>
    std::int64_t Take(Read& read)
    {
        const std::optional<std::int64_t> value = read();
        failed += value.has_value() ? 0 : 1;
        return value.value_or(0);
    }
    // `to - from`, or 0 with a failure counted when it does not fit.
    std::int64_t Span(std::int64_t from, std::int64_t to)
    {
        std::int64_t span = 0;
        if (__builtin_sub_overflow(to, from, &span)) ++failed;
        return span;
    }
};

// A clock independent of the one measured, in nanoseconds, that bounds each
// pair's cost: none can take longer than the loop of them all. `slackNs`
// is its granularity (a timer tick where it is coarse).
struct IndependentClock {
    std::function<std::optional<std::int64_t>()> read;
    std::int64_t slackNs = 0;
    std::optional<std::int64_t> operator()() const { return read ? read() : std::nullopt; }
};

// Leaves out of `costs` (each pair's, in nanoseconds) those that went back
// or took longer than the loop from `beganNs` to `endedNs` by a clock of
// granularity `slackNs`; returns how many. Only those that went back where
// either reading is missing.
std::int64_t DropImplausiblePairs(std::vector<double>& costs, std::optional<std::int64_t> beganNs,
                                  std::optional<std::int64_t> endedNs, std::int64_t slackNs);

// Reads a clock in `pairs` back-to-back pairs and `readings` times in a
// row. `read` gives the clock's raw units, or none when it fails; inlined,
// so that the loop costs what the call costs. With `independent`, pairs
// that cannot have taken what they say are left out and counted.
template <typename Read>
ClockFigures MeasureClock(const ClockTraits& traits, Read read, int pairs, int readings,
                          const IndependentClock& independent = {})
{
    ReadTally tally;
    // A warm-up, so that the pairs find the call's code and data in the
    // caches and the core at its working clock rate.
    for (int i = 0; i < pairs; ++i) [[maybe_unused]] volatile std::int64_t reading = tally.Take(read);
    std::vector<double> costs(static_cast<std::size_t>(pairs));
    const std::optional<std::int64_t> began = independent();
    for (double& cost : costs) {
        const std::int64_t first = tally.Take(read);
        const std::int64_t second = tally.Take(read);
        cost = static_cast<double>(tally.Span(first, second)) * traits.nsPerUnit;
    }
    const std::optional<std::int64_t> ended = independent();
    std::vector<std::int64_t> successive(static_cast<std::size_t>(readings));
    for (std::int64_t& reading : successive) reading = tally.Take(read);
    for (std::size_t i = 1; i < successive.size(); ++i) tally.Span(successive[i - 1], successive[i]);
    if (tally.failed != 0) return FailedClock(traits, tally.failed, 3 * std::int64_t{pairs} + readings);
    const std::int64_t implausible = DropImplausiblePairs(costs, began, ended, independent.slackNs);
    if (costs.empty()) return FailedClock(traits, implausible, 3 * std::int64_t{pairs} + readings);
    ClockFigures figures = ClockFiguresOf(traits, costs, successive);
    figures.implausiblePairs = implausible;
    return figures;
}

// How many reads of a clock a timed sample takes (MeasureClockTimed): a
// cheap clock's cost is a few nanoseconds, well inside the jitter of the
// fine clock that times it, so a batch of reads is timed and divided.
inline constexpr int kTimedBatch = 32;

// As MeasureClock, for a clock whose units are coarser than its read cost,
// so that a pair's difference would show its units rather than the cost:
// each sample times a batch of kTimedBatch reads with `fine` (a clock in
// nanoseconds), less `fine`'s own cost, `fineCostNs`, and divides. With
// `spacingNs`, a tenth of the successive readings are taken, that far
// apart, so that they span a tick-driven clock's steps. A failed read of
// `fine` fails the row as well.
template <typename Read, typename Fine>
ClockFigures MeasureClockTimed(const ClockTraits& traits, Read read, Fine fine, double fineCostNs, int pairs,
                               int readings, std::int64_t spacingNs = 0, const IndependentClock& independent = {})
{
    // The clock's own failures and those of the clock that times it, apart:
    // a row fails for either, and says which.
    ReadTally tally, fineTally;
    for (int i = 0; i < pairs; ++i) [[maybe_unused]] volatile std::int64_t reading = tally.Take(read);
    std::vector<double> costs(static_cast<std::size_t>(pairs));
    const std::optional<std::int64_t> began = independent();
    for (double& cost : costs) {
        const std::int64_t before = fineTally.Take(fine);
        for (int k = 0; k < kTimedBatch; ++k) [[maybe_unused]] volatile std::int64_t reading = tally.Take(read);
        const std::int64_t after = fineTally.Take(fine);
        const auto span = static_cast<double>(fineTally.Span(before, after));
        // A batch that went back is implausible, not free.
        cost = span < 0 ? span : std::max(0.0, span - fineCostNs) / kTimedBatch;
    }
    const std::optional<std::int64_t> ended = independent();
    std::vector<std::int64_t> successive(static_cast<std::size_t>(spacingNs == 0 ? readings : readings / 10));
    for (std::int64_t& reading : successive) {
        reading = tally.Take(read);
        if (spacingNs == 0) continue;
        // A fine clock that fails ends the spacing at once.
        for (const std::int64_t until = fineTally.Take(fine) + spacingNs;
             fineTally.failed == 0 && fineTally.Take(fine) < until;) {}
    }
    for (std::size_t i = 1; i < successive.size(); ++i) tally.Span(successive[i - 1], successive[i]);
    const std::int64_t reads = (kTimedBatch + 1) * std::int64_t{pairs} + readings;
    if (tally.failed != 0) return FailedClock(traits, tally.failed, reads);
    if (fineTally.failed != 0) return FailedTiming(traits, fineTally.failed);
    const std::int64_t implausible = DropImplausiblePairs(costs, began, ended, independent.slackNs);
    if (costs.empty()) return FailedClock(traits, implausible, reads);
    ClockFigures figures = ClockFiguresOf(traits, costs, successive);
    figures.implausiblePairs = implausible;
    return figures;
}

// Every clock of `list`, each read in `pairs` back-to-back pairs and
// `readings` successive readings (a timed clock in batches, with the
// list's fine clock), judged against the others; a clock that the system
// lacks is a row that says so.
std::vector<ClockFigures> MeasureClocks(const os::ClockList& list, int pairs, int readings,
                                        const IndependentClock& independent);

// A clock for the consistency check; `read` gives none when it fails.
struct SharedClock {
    std::string name;
    double nsPerUnit = 1;
    os::ClockRead read = nullptr;
};
// The clocks of `list` that the check reads across CPUs, where their row
// of `measured` (MeasureClocks's, in the same order) has figures.
std::vector<SharedClock> ConsistencyClocks(const os::ClockList& list, const std::vector<ClockFigures>& measured);

// The consistency check's result for one clock.
struct Consistency {
    std::string clock;
    std::vector<int> cpus;      // the CPUs that the check ran on, each thread pinned to one
    std::vector<int> unpinned;  // CPUs whose thread could not be pinned, left out
    std::string pinError;       // why, for the first of them
    double seconds = 0;
    std::int64_t reads = 0;
    // Readings that followed one from another CPU in the check's order: the
    // comparisons that can find an inversion (a thread's own readings are
    // compared with each other too, and cannot).
    std::int64_t handoffs = 0;
    std::int64_t failedReads = 0;  // reads that gave no reading, left out
    std::int64_t inversions = 0;
    double maxInversionNs = 0;
    bool stopped = false;  // a stop signal ended the check early
    // The pairs of CPUs checked in turn by the default check; none where
    // every CPU took part at once (--consistency SECONDS).
    std::optional<std::int64_t> pairs;
    // The time that the process was stopped or held, or the machine
    // suspended, during the check: its threads compared nothing then, and
    // `seconds` leaves it out.
    double stoppedSeconds = 0;
};

}  // namespace report
