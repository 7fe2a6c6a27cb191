// The counter's own measurements besides the periods: the cost of one
// read, successive readings for the granularity, and the brackets of the
// reference clock for the drift.

#include <algorithm>
#include <cmath>

#include "report/measure/counter_reads.h"

namespace report {

// Times each pair as the span between its two readings, then uses the independent clock's time for
// the whole loop as a ceiling on a single pair. None also when `pairs` is zero or less, or when
// the ceiling leaves no pair.
std::optional<ReadCost> MeasureReadCost(CounterReader& reader, int pairs, std::int64_t frequency,
                                        const std::function<std::optional<std::int64_t>()>& independentNs)
{
    std::vector<double> costs;
    // A negative count would turn into a huge size here, hence the floor of 0.
    costs.reserve(static_cast<std::size_t>(std::max(pairs, 0)));
    const std::optional<std::int64_t> began = independentNs ? independentNs() : std::nullopt;
    for (int i = 0; i < pairs; ++i) {
        const std::optional<std::int64_t> first = reader.Read();
        const std::optional<std::int64_t> second = reader.Read();
        if (first && second) costs.push_back(SpanNs(*first, *second, frequency));
    }
    const std::optional<std::int64_t> ended = independentNs ? independentNs() : std::nullopt;
    std::int64_t implausible = 0;
    if (began && ended) {
        // No pair can have taken longer than the loop of them all.
        const std::int64_t loopNs = *ended - *began;
        // The two clocks may disagree a little, so the ceiling is widened by that allowance.
        const auto longest = static_cast<double>(loopNs + PlausibleDisagreementNs(loopNs, 0));
        const auto kept = std::remove_if(costs.begin(), costs.end(), [&](double ns) { return ns < 0 || ns > longest; });
        implausible = costs.end() - kept;
        costs.erase(kept, costs.end());
    }
    if (costs.empty()) return std::nullopt;
    ReadCost cost;
    cost.implausiblePairs = implausible;
    cost.ns = Summarize(costs);
    const double oneCount = CountsToNs(1, frequency);
    // On a coarse counter the median can be 0, and every pair that saw one tick would then count
    // as an outlier. At 10,000,000 counts a second one count is 100 ns, so the threshold stays at
    // 1000 ns or more.
    cost.outlierShare = ShareAbove(costs, 10.0 * std::max(cost.ns.median, oneCount));
    return cost;
}

// Failed reads leave no gap marker, so the result may be shorter than `count` and neighbours in it
// may span a failure.
std::vector<std::int64_t> TakeReadings(CounterReader& reader, int count)
{
    std::vector<std::int64_t> readings;
    readings.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (const auto reading = reader.Read()) readings.push_back(*reading);
    }
    return readings;
}

std::optional<Bracket> ReadBracket(os::Clocks& system, int tries)
{
    std::optional<Bracket> best;
    for (int i = 0; i < tries; ++i) {
        const std::optional<std::int64_t> before = system.ComponentCounter();
        const std::optional<std::int64_t> reference = system.ReferenceClockNs();
        const std::optional<std::int64_t> after = system.ComponentCounter();
        if (!before || !reference || !after) continue;
        const Bracket bracket{*before, *after, *reference};
        // Only the order of the widths matters, so a frequency of 1 serves; on a tie the earlier
        // bracket stays.
        if (!best || SpanNs(bracket.before, bracket.after, 1) < SpanNs(best->before, best->after, 1)) best = bracket;
    }
    return best;
}

}  // namespace report
