#include "report/clock_table.h"

namespace report {

ClockFigures ClockFiguresOf(const ClockSpec& spec, const std::vector<double>& costsNs,
                            const std::vector<std::int64_t>& readings)
{
    ClockFigures figures;
    figures.spec = spec;
    figures.pairs = static_cast<int>(costsNs.size());
    figures.readCostNs = Summarize(costsNs);
    const Granularity steps = AnalyseReadings(readings);
    figures.smallestStepNs = static_cast<double>(steps.smallestStep) * spec.nsPerUnit;
    figures.equalShare = steps.equalShare;
    figures.backwardSteps = steps.backwardSteps;
    // A step no longer than a read takes may be the read's own length: the
    // clock can be finer than that.
    figures.stepBoundedByReadCost =
        figures.smallestStepNs > 0 && figures.smallestStepNs <= figures.readCostNs.median;
    figures.verdict = Verdict(figures);
    return figures;
}

ClockFigures MissingClock(const ClockSpec& spec, std::string why)
{
    ClockFigures figures;
    figures.spec = spec;
    figures.available = false;
    figures.missing = std::move(why);
    figures.verdict = Verdict(figures);
    return figures;
}

std::string Verdict(const ClockFigures& f)
{
    if (!f.available) return "missing";
    constexpr double kFine = 1'000;  // a step of up to 1 us
    const bool fine = f.smallestStepNs > 0 && f.smallestStepNs <= kFine;
    switch (f.spec.kind) {
    case ClockKind::Interval:
        if (f.backwardSteps != 0) return "not for intervals: it stepped back";
        if (!fine) return "coarse intervals";
        return f.spec.componentCounter ? "intervals (the component's counter)" : "intervals";
    case ClockKind::Wall:
        return fine ? "wall time" : "wall time, coarse";
    case ClockKind::Coarse:
        return "coarse and cheap";
    }
    return {};
}

}  // namespace report
