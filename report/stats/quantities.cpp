/*
 * Turns histograms and summaries into the figures and rows that the report lays out. OfHistogram
 * does the work for lateness and deviation, ReadCostFigures for a Summary whose values are already
 * worked out; both use Carried to decide between a value and the number of values needed. Figures
 * point at the shared Statistic constants, and Find relies on that identity. PowerOfTwoRows
 * regroups a histogram's fine buckets and depends on their ascending order.
 */
#include "report/stats/quantities.h"

#include <cmath>
#include <cstdio>
#include <span>

namespace report {

namespace {

// A quantile other than the median and the extremes needs enough values to
// carry it (100 for p99), or it would only repeat the maximum.
bool Carried(const Statistic& statistic, std::uint64_t count)
{
    // The statistic must have a quantile: OfHistogram deals with the mean before it calls this.
    const double q = *statistic.quantile;
    return q == 0 || q == 0.5 || q == 1 || count >= Histogram::ValuesFor(q);
}

Figure Uncarried(const Statistic& statistic)
{
    return {&statistic, std::nullopt, Histogram::ValuesFor(*statistic.quantile)};
}

Distribution OfHistogram(const Histogram& ns, std::span<const Statistic* const> statistics)
{
    Distribution d;
    d.count = ns.Count();
    if (d.count == 0) return d;
    for (const Statistic* s : statistics) {
        if (!s->quantile) {
            d.figures.push_back({s, Duration::FromNs(ns.Mean()), 0});
        } else if (*s->quantile == 0) {
            // Minimum and maximum come from the exact extremes, not from the middle of a bucket.
            d.figures.push_back({s, Duration::FromNs(static_cast<double>(ns.Min())), 0});
        } else if (*s->quantile == 1) {
            d.figures.push_back({s, Duration::FromNs(static_cast<double>(ns.Max())), 0});
        } else if (Carried(*s, d.count)) {
            d.figures.push_back({s, Duration::FromNs(ns.Quantile(*s->quantile)), 0});
        } else {
            d.figures.push_back(Uncarried(*s));
        }
    }
    return d;
}

}  // namespace

const Figure* Distribution::Find(const Statistic& statistic) const
{
    for (const Figure& figure : figures) {
        // Compared by address, so a copy of a Statistic is not found.
        if (figure.statistic == &statistic) return &figure;
    }
    return nullptr;
}

Distribution LatenessFigures(const Histogram& ns)
{
    return OfHistogram(ns, kLatenessStatistics);
}

Distribution DeviationFigures(const Histogram& ns)
{
    static constexpr const Statistic* kDeviation[] = {&kMin, &kMedian, &kP95, &kMax};
    return OfHistogram(ns, kDeviation);
}

const Statistic* LatenessStatistic(std::string_view label)
{
    if (label == "p50") return &kMedian;
    for (const Statistic* statistic : kLatenessStatistics) {
        if (label == statistic->label) return statistic;
    }
    return nullptr;
}

std::string DurationInWords(Duration d)
{
    // The magnitude picks the unit while the text keeps the sign: -1500 ns reads "-1.5 us". At
    // 999.6 ns the result is "1 us", where %.3g in ns would give "1e+03 ns".
    const double ns = std::abs(d.InNs());
    const auto text = [](double value, const char* unit) {
        char buffer[48];
        std::snprintf(buffer, sizeof buffer, "%.3g %s", value, unit);
        return std::string(buffer);
    };
    // What rounds to 1000 of a unit to three digits is one of the next.
    if (ns >= 999.5e6) return text(d.InSeconds(), "s");
    if (ns >= 999.5e3) return text(d.InMs(), "ms");
    if (ns >= 999.5) return text(d.InUs(), "us");
    return text(d.InNs(), "ns");
}

std::vector<HistogramRow> PowerOfTwoRows(const Histogram& h)
{
    std::vector<HistogramRow> lines;
    for (const auto& bucket : h.Buckets()) {
        // Compares the first nanosecond past the bucket: one ending at 999 goes to row 1, the
        // next, ending at 1003, to row 2. Doubling stops at 2^30, whose row takes everything
        // longer.
        double le = 1;
        while (le * 1000 < static_cast<double>(bucket.le) + 1 && le < 1e9) le *= 2;
        if (bucket.le < 0) le = 0;
        if (lines.empty() || lines.back().leUs < le) {
            // Fill the empty powers of two between, so the shape shows.
            while (!lines.empty() && lines.back().leUs > 0 && lines.back().leUs * 2 < le) {
                // Between rows 1 and 8 this adds 2 and 4. Row 0 is kept out of the loop, as
                // doubling it would never end.
                lines.push_back({lines.back().leUs * 2, 0});
            }
            lines.push_back({le, 0});
        }
        lines.back().count += bucket.count;
    }
    return lines;
}

Distribution ReadCostFigures(const Summary& ns)
{
    Distribution d;
    d.count = ns.count;
    if (d.count == 0) return d;
    const std::pair<const Statistic*, double> values[] = {
        {&kMin, ns.min}, {&kMedian, ns.median}, {&kP99, ns.p99}, {&kMax, ns.max}};
    for (const auto& [statistic, value] : values) {
        // With 50 reads, p99 has no value and needs 100, while the other three stand.
        d.figures.push_back(Carried(*statistic, d.count) ? Figure{statistic, Duration::FromNs(value), 0}
                                                         : Uncarried(*statistic));
    }
    return d;
}

}  // namespace report
