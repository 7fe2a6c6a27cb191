#pragma once
// The figures of a run, built from its results once: the periods' figures
// in the units and statistics that stats/quantities.h chooses, for the
// writers to lay out.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/figures/results.h"
#include "report/stats/quantities.h"

namespace report {

// What held the periods that were held, in every format's words: what
// the system said of the first hold ("its cgroup was frozen"), or that it
// said nothing.
std::string HeldBy(const Periods& periods);

// The figures of a set of timer periods.
struct PeriodFigures {
    std::uint64_t measured = 0;
    std::int64_t failed = 0;
    std::int64_t implausible = 0;  // of the failed, readings that disagreed with the independent clock
    std::int64_t overruns = 0;
    std::int64_t stopped = 0;  // periods in which the process was stopped or the machine suspended
    Duration stoppedTime = Duration::FromNs(0);
    Duration suspendedTime = Duration::FromNs(0);
    Duration heldTime = Duration::FromNs(0);
    Duration interval = Duration::FromNs(0);
    Distribution deviation;
    Distribution lateness;
    // The exported lateness histogram: for each bound, the periods whose
    // lateness was at or below it (cumulative; +Inf is `measured`), and the
    // lateness of them all added up.
    std::vector<Bucket> latenessBuckets;
    Duration latenessSum = Duration::FromNs(0);
};
PeriodFigures FiguresOf(const Periods& periods);

// Everything a writer lays out that carries a unit or a chosen statistic,
// built from the results once.
struct Figures {
    std::optional<Distribution> counterReadCost;
    // Per clock of Results::clocks, in its order: none for a clock that was
    // not measured (missing or failed).
    std::vector<std::optional<Distribution>> clockReadCost;
    std::optional<PeriodFigures> periods;
    std::vector<PeriodFigures> perCpu;  // per Results::perCpu, in its order
};
Figures BuildFigures(const Results& results);

}  // namespace report
