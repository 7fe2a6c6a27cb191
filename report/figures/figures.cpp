/*
 * Turns the raw results of a run into the figures that the writers lay out and the findings judge:
 * counts are copied, nanosecond totals become durations, and the recorded deviations, lateness and
 * read costs become distributions. BuildFigures applies FiguresOf to the joint periods and again
 * to each CPU's, and leaves a figure empty where the run has no such section.
 */
#include "report/figures/figures.h"

#include <cstddef>
#include <optional>
#include <string>

namespace report {

PeriodFigures FiguresOf(const Periods& periods)
{
    PeriodFigures f;
    f.measured = periods.Measured();
    f.failed = periods.failed;
    f.implausible = periods.implausible;
    f.overruns = periods.overruns;
    f.stopped = periods.stopped;
    f.stoppedTime = Duration::FromNs(static_cast<double>(periods.stoppedNs));
    f.suspendedTime = Duration::FromNs(static_cast<double>(periods.suspendedNs));
    f.heldTime = Duration::FromNs(static_cast<double>(periods.heldNs));
    f.interval = Duration::FromNs(static_cast<double>(periods.intervalNs));
    f.deviation = DeviationFigures(periods.deviationNs);
    f.lateness = LatenessFigures(periods.latenessNs);
    const BoundedCounts& buckets = periods.latenessBuckets;
    for (std::size_t i = 0; i < buckets.Bounds().size(); ++i) {
        f.latenessBuckets.push_back({Duration::FromNs(static_cast<double>(buckets.Bounds()[i])), buckets.AtOrBelow(i)});
    }
    f.latenessSum = Duration::FromNs(periods.latenessNs.Sum());
    return f;
}

Figures BuildFigures(const Results& r)
{
    Figures f;
    if (r.readCost) f.counterReadCost = ReadCostFigures(r.readCost->ns);
    for (const ClockFigures& clock : r.clocks) {
        // An unmeasured clock still takes a place, as an empty entry, so that index i means the
        // same clock here as in Results::clocks. CounterCost walks both vectors with one index.
        f.clockReadCost.push_back(clock.Measured() ? std::optional(ReadCostFigures(clock.readCostNs)) : std::nullopt);
    }
    if (r.periods) f.periods = FiguresOf(*r.periods);
    for (const CpuPeriods& cpu : r.perCpu) f.perCpu.push_back(FiguresOf(cpu.periods));
    return f;
}

std::string HeldBy(const Periods& periods)
{
    return periods.heldBy.empty() ? "frozen, traced or the machine paused: the system did not say which"
                                  : periods.heldBy;
}

}  // namespace report
