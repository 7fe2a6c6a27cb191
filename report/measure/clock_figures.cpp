/*
 * Turns raw clock readings into one row of figures per clock and judges what each clock is good
 * for. MeasureClocks picks a measuring routine for each source; the header's templates take the
 * readings, drop implausible pairs and come back here for the figures, or for a row that says why
 * there are none. Each row first gets a verdict on its own, and JudgeClocks replaces it once all
 * rows exist, because "cheap" depends on the other clocks.
 */
#include "report/measure/clock_figures.h"

#include "report/os/cpu_counter.h"

namespace report {

// Expects costs already filtered and not empty: both measuring templates drop implausible pairs
// first, and set `implausiblePairs` on the result themselves.
ClockFigures ClockFiguresOf(const ClockTraits& traits, const std::vector<double>& costsNs,
                            const std::vector<std::int64_t>& readings)
{
    ClockFigures figures;
    figures.traits = traits;
    figures.pairs = static_cast<int>(costsNs.size());
    figures.readCostNs = Summarize(costsNs);
    const Granularity steps = AnalyseReadings(readings);
    // Steps come in the clock's raw units: a smallest step of 3 at 0.5 ns a unit gives 1.5 ns.
    figures.smallestStepNs = static_cast<double>(steps.smallestStep) * traits.nsPerUnit;
    figures.equalShare = steps.equalShare;
    figures.backwardSteps = steps.backwardSteps;
    // A step no longer than a read takes may be the read's own length: the
    // clock can be finer than that.
    figures.stepBoundedByReadCost = figures.smallestStepNs > 0 && figures.smallestStepNs <= figures.readCostNs.median;
    // Provisional: with no interval clock to compare against, this verdict cannot say "cheap".
    figures.verdict = Verdict(figures);
    return figures;
}

// Filters `costs` in place and may leave it empty, which the measuring templates check before they
// derive any figures.
std::int64_t DropImplausiblePairs(std::vector<double>& costs, std::optional<std::int64_t> beganNs,
                                  std::optional<std::int64_t> endedNs, std::int64_t slackNs)
{
    if (!beganNs || !endedNs) {
        // Unbounded, a pair that went back is still no cost.
        const auto kept = std::remove_if(costs.begin(), costs.end(), [](double ns) { return ns < 0; });
        const auto dropped = costs.end() - kept;
        costs.erase(kept, costs.end());
        return dropped;
    }
    const std::int64_t loopNs = *endedNs - *beganNs;
    // The limit is the whole loop's length, not a pair's share of it, so it catches only gross
    // outliers. MeasureClockTimed passes costs already divided by the batch size, for which the
    // limit is looser still.
    const auto longest = static_cast<double>(loopNs + PlausibleDisagreementNs(loopNs, slackNs));
    const auto kept = std::remove_if(costs.begin(), costs.end(), [&](double ns) { return ns < 0 || ns > longest; });
    const auto dropped = costs.end() - kept;
    costs.erase(kept, costs.end());
    return dropped;
}

ClockFigures MissingClock(const ClockTraits& traits, std::string why)
{
    ClockFigures figures;
    figures.traits = traits;
    figures.available = false;
    figures.missing = std::move(why);
    figures.verdict = Verdict(figures);
    return figures;
}

ClockFigures FailedClock(const ClockTraits& traits, std::int64_t failedReads, std::int64_t reads)
{
    ClockFigures figures;
    figures.traits = traits;
    // The text must not be empty: a non-empty `failed` is what makes Measured() false and the
    // verdict "failed".
    figures.failed = std::to_string(failedReads) + " of some " + std::to_string(reads)
                     + " reads failed or gave a reading that does not fit 64 bits";
    figures.verdict = Verdict(figures);
    return figures;
}

ClockFigures FailedTiming(const ClockTraits& traits, std::int64_t failedReads)
{
    ClockFigures figures;
    figures.traits = traits;
    figures.failed = "not measured: the clock that times its reads failed " + std::to_string(failedReads)
                     + (failedReads == 1 ? " time" : " times") + " (this clock answered every read)";
    figures.verdict = Verdict(figures);
    return figures;
}

// Tests availability and failure first, since the figures of such rows were never filled in.
std::string Verdict(const ClockFigures& f, std::optional<double> cheapestIntervalNs)
{
    if (!f.available) return "missing";
    if (!f.failed.empty()) return "failed";
    constexpr double kFine = 1'000;  // a step of up to 1 us
    // A step of 0 means that the readings never advanced, so it counts as coarse; 1000 ns is still
    // fine, 1001 ns is not.
    const bool fine = f.smallestStepNs > 0 && f.smallestStepNs <= kFine;
    switch (f.traits.kind) {
    case ClockKind::Interval:
        // One backward step outweighs any resolution.
        if (f.backwardSteps != 0) return "not for intervals: it stepped back";
        if (!fine) return "coarse intervals";
        return f.traits.componentCounter ? "intervals (the component's counter)" : "intervals";
    case ClockKind::Wall: return fine ? "wall time" : "wall time, coarse";
    case ClockKind::Coarse: {
        // With a 200 ns step, an equal share of 0.5 is ticking and 0.4 is not; a step that is not
        // fine is ticking whatever the share.
        const bool ticking = f.equalShare >= 0.5 || !fine;
        // Against a cheapest interval clock of 20 ns, a median of 10 ns is cheap and 11 ns is not.
        // With none known, nothing is cheap.
        const bool cheap = cheapestIntervalNs && f.readCostNs.median <= *cheapestIntervalNs / 2;
        if (ticking) return cheap ? "coarse and cheap" : "coarse";
        return cheap ? "fine here, and cheap" : "fine here";
    }
    }
    return {};
}

void JudgeClocks(std::vector<ClockFigures>& clocks)
{
    std::optional<double> cheapest;
    for (const ClockFigures& c : clocks) {
        if (c.Measured() && c.traits.kind == ClockKind::Interval && (!cheapest || c.readCostNs.median < *cheapest)) {
            cheapest = c.readCostNs.median;
        }
    }
    // Needs a second pass, as the cheapest interval clock may come after a coarse one in the list.
    for (ClockFigures& c : clocks) c.verdict = Verdict(c, cheapest);
}

namespace {

ClockFigures MeasureSource(const os::ClockSource& source, const std::function<std::optional<std::int64_t>()>& fine,
                           double fineCostNs, int pairs, int readings, const IndependentClock& independent)
{
    if (!source.missing.empty()) return MissingClock(source.traits, source.missing);
    // Checked before the counter and timed branches, so a source without a `read` gets a failed
    // row whichever way it would be measured.
    if (source.calibrationFailed || source.read == nullptr) return FailedClock(source.traits, 1, 2);
    // The lambda gives the template an instantiation of its own, in which the counter's read can
    // be inlined rather than called through `source.read`.
    if (source.cpuCounter) {
        return MeasureClock(
            source.traits, [] { return os::ReadCpuCounter(); }, pairs, readings, independent);
    }
    if (source.timed) {
        return MeasureClockTimed(source.traits, source.read, fine, fineCostNs, pairs, readings, source.spacingNs,
                                 independent);
    }
    return MeasureClock(source.traits, source.read, pairs, readings, independent);
}

}  // namespace

std::vector<ClockFigures> MeasureClocks(const os::ClockList& list, int pairs, int readings,
                                        const IndependentClock& independent)
{
    std::vector<ClockFigures> clocks(list.clocks.size());
    // Stays 0 when the fine clock's cost is not known; timed clocks then have nothing subtracted
    // from their batches.
    double fineCostNs = 0;
    if (list.fineCostOf && *list.fineCostOf < clocks.size()) {
        ClockFigures& fine = clocks[*list.fineCostOf];
        // Measured ahead of the others because their timed batches subtract its median cost; its
        // own run gets 0, as that cost is not known yet.
        fine = MeasureSource(list.clocks[*list.fineCostOf], list.fine, 0, pairs, readings, independent);
        if (fine.Measured()) fineCostNs = fine.readCostNs.median;
    }
    for (std::size_t i = 0; i < clocks.size(); ++i) {
        // Already measured above. An empty optional equals no index, so without a fine clock entry
        // no row is skipped.
        if (i == list.fineCostOf) continue;
        clocks[i] = MeasureSource(list.clocks[i], list.fine, fineCostNs, pairs, readings, independent);
    }
    JudgeClocks(clocks);
    return clocks;
}

std::vector<SharedClock> ConsistencyClocks(const os::ClockList& list, const std::vector<ClockFigures>& measured)
{
    std::vector<SharedClock> clocks;
    // Rows are matched to sources by index, so `measured` must keep the list's order; the shorter
    // of the two ends the loop.
    for (std::size_t i = 0; i < list.clocks.size() && i < measured.size(); ++i) {
        const os::ClockSource& source = list.clocks[i];
        if (source.acrossCpus && measured[i].Measured()) {
            clocks.push_back({source.traits.name, measured[i].traits.nsPerUnit, source.read});
        }
    }
    return clocks;
}

}  // namespace report
