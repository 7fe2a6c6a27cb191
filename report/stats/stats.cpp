/*
 * Holds the arithmetic under the measurements: summaries of samples, the step sizes of a clock's
 * readings, and the conversion of counter readings to nanoseconds. SpanNs is the base of the
 * conversions; it takes the difference in integers before going to double, so that large readings
 * lose no precision, and RoundedSpanNs and BracketedDrift build on it. Empty samples and
 * frequencies of 0 or less give zeros or no result rather than a division by zero.
 */
#include "report/stats/stats.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

// The nearest-rank percentile of sorted, non-empty values.
double NearestRank(const std::vector<double>& sorted, double percent)
{
    // Of 10 values, the 95th percentile has rank ceil(9.5) = 10, the last; the clamp keeps a
    // percent of 0 at the first.
    const auto rank = static_cast<std::size_t>(std::ceil(percent / 100.0 * static_cast<double>(sorted.size())));
    return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

}  // namespace

Summary Summarize(std::vector<double> values)
{
    Summary summary;
    if (values.empty()) return summary;
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    summary.count = n;
    summary.min = values.front();
    summary.max = values.back();
    summary.median = n % 2 == 1 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2.0;
    summary.p95 = NearestRank(values, 95);
    summary.p99 = NearestRank(values, 99);
    return summary;
}

double ShareAbove(const std::vector<double>& values, double threshold)
{
    if (values.empty()) return 0;
    const auto above = std::count_if(values.begin(), values.end(), [threshold](double v) { return v > threshold; });
    return static_cast<double>(above) / static_cast<double>(values.size());
}

Granularity AnalyseReadings(const std::vector<std::int64_t>& readings)
{
    Granularity result;
    result.readings = readings.size();
    // A step needs two readings, and the share below divides by their number less one.
    if (readings.size() < 2) return result;
    std::size_t equal = 0;
    for (std::size_t i = 1; i < readings.size(); ++i) {
        const std::int64_t previous = readings[i - 1], current = readings[i];
        if (current == previous) {
            ++equal;
        } else if (current < previous) {
            ++result.backwardSteps;
        } else {
            // Unsigned, so that readings at the ends of the range cannot
            // overflow the difference.
            const auto step = static_cast<std::uint64_t>(current) - static_cast<std::uint64_t>(previous);
            const auto clipped = static_cast<std::int64_t>(std::min<std::uint64_t>(step, INT64_MAX));
            // 0 stands for no step seen yet, which is unambiguous because a forward step is at
            // least 1.
            if (result.smallestStep == 0 || clipped < result.smallestStep) result.smallestStep = clipped;
        }
    }
    result.equalShare = static_cast<double>(equal) / static_cast<double>(readings.size() - 1);
    return result;
}

double CountsToNs(std::int64_t counts, std::int64_t frequency)
{
    if (frequency == kNanosecondsPerSecond) return static_cast<double>(counts);
    // At 24,000,000 counts a second, 3 counts are 125 ns.
    return frequency > 0 ? static_cast<double>(counts) * 1e9 / static_cast<double>(frequency) : 0.0;
}

double SpanNs(std::int64_t from, std::int64_t to, std::int64_t frequency)
{
    if (frequency <= 0) return 0.0;
    // The periods' loop takes several spans a period: most differences fit
    // in 64 bits, and need no wide arithmetic.
    std::int64_t counts = 0;
    if (!__builtin_sub_overflow(to, from, &counts)) return CountsToNs(counts, frequency);
    // The difference of two int64 readings always fits in 65 bits.
    __extension__ typedef __int128 Wide;
    // Widened before the subtraction; done after it, the overflow would already have happened.
    const Wide wide = static_cast<Wide>(to) - from;
    return static_cast<double>(wide) * 1e9 / static_cast<double>(frequency);
}

std::int64_t RoundedSpanNs(std::int64_t from, std::int64_t to, std::int64_t frequency)
{
    std::int64_t counts = 0;
    // Stays in integers at one count per nanosecond, since a double cannot hold every count beyond
    // 2^53.
    if (frequency == kNanosecondsPerSecond && !__builtin_sub_overflow(to, from, &counts)) return counts;
    return static_cast<std::int64_t>(std::llround(SpanNs(from, to, frequency)));
}

std::int64_t PlausibleDisagreementNs(std::int64_t independentNs, std::int64_t slackNs)
{
    const std::int64_t span = independentNs < 0 ? 0 : independentNs;
    // One percent of the span plus 1 ms plus the slack: 10 s with no slack allows 101 ms. A
    // negative span or slack counts as 0.
    return span / 100 + 1'000'000 + std::max<std::int64_t>(0, slackNs);
}

std::optional<Drift> BracketedDrift(const Bracket& start, const Bracket& end, std::int64_t frequency,
                                    std::int64_t shortestNs)
{
    const std::int64_t referenceSpan = end.referenceNs - start.referenceNs;
    // A shortestNs above 0 also keeps the reference span from being a zero divisor below.
    if (frequency <= 0 || referenceSpan < shortestNs) return std::nullopt;
    // The middles of the brackets, in nanoseconds from the first reading,
    // and their half widths.
    const double startMiddle = SpanNs(start.before, start.after, frequency) / 2;
    const double endMiddle = SpanNs(start.before, end.before, frequency) + SpanNs(end.before, end.after, frequency) / 2;
    // Each reference reading is matched with the middle of its bracket. With brackets 100 ns wide
    // that begin 1,000,050 ns apart and a reference span of 1,000,000 ns, the drift is 50 ppm,
    // give or take 100 ppm from the two half widths.
    const double counterSpan = endMiddle - startMiddle;
    const double halfWidths =
        SpanNs(start.before, start.after, frequency) / 2 + SpanNs(end.before, end.after, frequency) / 2;
    const auto reference = static_cast<double>(referenceSpan);
    return Drift{(counterSpan - reference) / reference * 1e6, halfWidths / reference * 1e6};
}

}  // namespace report
