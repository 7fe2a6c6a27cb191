// timercheck-report's statistics: summaries, spans, the histogram and the bounded counts.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <functional>
#include <limits>
#include <random>
#include <vector>

#include "report/figures/figures.h"
#include "report/measure/measure.h"
#include "report/stats/histogram.h"
#include "report/stats/rank_test.h"
#include "report/stats/stats.h"

namespace {

using report::Summary;

TEST(Summarize, GivesMinMedianNearestRankPercentilesAndMax)
{
    std::vector<double> hundred;
    for (int i = 100; i >= 1; --i) hundred.push_back(i);  // any order
    const struct {
        std::vector<double> values;
        Summary expected;
    } cases[] = {
        {{}, {0, 0, 0, 0, 0, 0}},
        {{7}, {1, 7, 7, 7, 7, 7}},
        {{3, 1, 2}, {3, 1, 2, 3, 3, 3}},
        {{4, 1, 3, 2}, {4, 1, 2.5, 4, 4, 4}},
        {hundred, {100, 1, 50.5, 95, 99, 100}},
        {{-0.5, 0.25, -1.75, 2}, {4, -1.75, -0.125, 2, 2, 2}},
    };
    for (const auto& c : cases) {
        const Summary s = report::Summarize(c.values);
        SCOPED_TRACE(c.values.size());
        EXPECT_EQ(s.count, c.expected.count);
        EXPECT_DOUBLE_EQ(s.min, c.expected.min);
        EXPECT_DOUBLE_EQ(s.median, c.expected.median);
        EXPECT_DOUBLE_EQ(s.p95, c.expected.p95);
        EXPECT_DOUBLE_EQ(s.p99, c.expected.p99);
        EXPECT_DOUBLE_EQ(s.max, c.expected.max);
    }
    EXPECT_DOUBLE_EQ(report::ShareAbove({1, 5, 10, 50}, 9), 0.5);
    EXPECT_DOUBLE_EQ(report::ShareAbove({}, 9), 0);
}

TEST(AnalyseReadings, FindsTheSmallestStepEqualReadsAndBackwardSteps)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const struct {
        std::vector<std::int64_t> readings;
        std::int64_t smallestStep;
        double equalShare;
        std::int64_t backwardSteps;
    } cases[] = {
        {{}, 0, 0, 0},
        {{5}, 0, 0, 0},
        {{5, 5, 5}, 0, 1.0, 0},                 // never advanced
        {{100, 130, 160, 200, 229}, 29, 0, 0},  // a counter of about 30 counts per read
        {{0, 0, 100, 100, 200}, 100, 0.5, 0},   // a coarse counter: half the reads repeat
        {{10, 20, 15, 25, 5}, 10, 0, 2},        // two steps back
        {{kMin, kMax}, kMax, 0, 0},             // a step wider than any int64_t
    };
    for (const auto& c : cases) {
        const report::Granularity g = report::AnalyseReadings(c.readings);
        SCOPED_TRACE(c.readings.size());
        EXPECT_EQ(g.readings, c.readings.size());
        EXPECT_EQ(g.smallestStep, c.smallestStep);
        EXPECT_DOUBLE_EQ(g.equalShare, c.equalShare);
        EXPECT_EQ(g.backwardSteps, c.backwardSteps);
    }
}

TEST(SpanNs, IsExactForAnyTwoReadings)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    EXPECT_DOUBLE_EQ(report::SpanNs(100, 150, 1'000'000), 50'000.0);
    EXPECT_DOUBLE_EQ(report::SpanNs(150, 100, 1'000'000'000), -50.0);
    // Readings at the ends of the range: the difference needs 65 bits.
    EXPECT_DOUBLE_EQ(report::SpanNs(kMin, kMax, 1'000'000'000), 18446744073709551615.0);
    EXPECT_DOUBLE_EQ(report::SpanNs(kMax, kMin, 1'000'000'000), -18446744073709551615.0);
    EXPECT_DOUBLE_EQ(report::SpanNs(kMin, kMax, 1'000'000), 18446744073709551615e3);
    EXPECT_EQ(report::SpanNs(0, 1'000, 0), 0.0);
    EXPECT_EQ(report::SpanNs(0, 1'000, -5), 0.0);
    // To the nearest nanosecond, half a nanosecond away from zero; at 1 GHz
    // the difference of the counts.
    EXPECT_EQ(report::RoundedSpanNs(150, 100, 1'000'000'000), -50);
    EXPECT_EQ(report::RoundedSpanNs(kMax - 7, kMax, 1'000'000'000), 7);
    EXPECT_EQ(report::RoundedSpanNs(100, 150, 1'000'000), 50'000);
    EXPECT_EQ(report::RoundedSpanNs(0, 3, 2'000'000'000), 2);
    EXPECT_EQ(report::RoundedSpanNs(0, -3, 2'000'000'000), -2);
    EXPECT_EQ(report::RoundedSpanNs(0, 1'000, 0), 0);
}

TEST(Histogram, QuantilesLieWithinOnePercentOfTheExactOnes)
{
    std::mt19937_64 random(7);
    std::exponential_distribution<double> exponential(1.0 / 80'000);  // around 80 us
    std::uniform_int_distribution<std::int64_t> uniform(-3'000, 5'000'000);
    const std::function<std::int64_t()> draws[] = {
        [&] { return static_cast<std::int64_t>(exponential(random)); },
        [&] { return uniform(random); },
        [] { return std::int64_t{123'456}; },
    };
    for (const auto& draw : draws) {
        report::Histogram histogram;
        std::vector<std::int64_t> values(20'000);
        for (auto& value : values) histogram.Record(value = draw());
        std::sort(values.begin(), values.end());
        for (const double q : {0.0, 0.01, 0.5, 0.9, 0.99, 0.999, 1.0}) {
            const auto rank = std::max<std::size_t>(1, static_cast<std::size_t>(std::ceil(q * values.size())));
            const auto exact = static_cast<double>(values[rank - 1]);
            EXPECT_NEAR(histogram.Quantile(q), exact, std::max(std::abs(exact) * 0.01, 1.0)) << q;
        }
        EXPECT_EQ(histogram.Min(), values.front());
        EXPECT_EQ(histogram.Max(), values.back());
    }
}

// A percentile needs the values that carry it: with fewer, the report
// would only repeat the maximum under another name.
TEST(Histogram, APercentileIsCarriedOnlyByEnoughValues)
{
    const struct {
        double q;
        std::uint64_t fewest;
    } cases[] = {{0.5, 2}, {0.95, 20}, {0.99, 100}, {0.999, 1'000}};
    for (const auto& c : cases) {
        EXPECT_EQ(report::Histogram::ValuesFor(c.q), c.fewest) << c.q;
        report::Histogram h;
        for (std::uint64_t i = 1; i < c.fewest; ++i) h.Record(static_cast<std::int64_t>(i));
        EXPECT_FALSE(h.CarriedQuantile(c.q).has_value()) << c.q << " with " << h.Count();
        h.Record(static_cast<std::int64_t>(c.fewest));
        ASSERT_TRUE(h.CarriedQuantile(c.q).has_value()) << c.q << " with " << h.Count();
        EXPECT_DOUBLE_EQ(*h.CarriedQuantile(c.q), h.Quantile(c.q));
    }
    EXPECT_FALSE(report::Histogram{}.CarriedQuantile(0.5).has_value()) << "nothing from no value";
}

TEST(Histogram, BucketsAreNarrowAndTheirEdgesMeet)
{
    // Every bucket holds what IndexOf puts in it, and none is wider than
    // 1/128 of its lowest value (beyond the 1 ns ones).
    for (std::size_t i = 0; i + 1 < report::Histogram::kBuckets; ++i) {
        const std::int64_t lowest = report::Histogram::Lowest(i), highest = report::Histogram::Highest(i);
        ASSERT_EQ(report::Histogram::Lowest(i + 1), highest + 1) << i;
        ASSERT_EQ(report::Histogram::IndexOf(lowest), i);
        ASSERT_EQ(report::Histogram::IndexOf(highest), i);
        if (lowest >= 256) {
            ASSERT_LE(highest - lowest + 1, lowest / 128) << i;
        }
    }
    const struct {
        std::int64_t value;
        std::size_t index;
    } edges[] = {{0, 0}, {255, 255}, {256, 256}, {257, 256}, {258, 257}, {511, 383}, {512, 384}, {515, 384}};
    for (const auto& e : edges) EXPECT_EQ(report::Histogram::IndexOf(e.value), e.index) << e.value;
}

TEST(Histogram, AMillionValuesInFixedMemoryCountedBucketByBucket)
{
    report::Histogram histogram;
    const std::size_t bucketsBefore = histogram.Buckets().size();
    std::mt19937_64 random(1);
    std::uniform_int_distribution<std::int64_t> lateness(50'000, 150'000);
    for (int i = 0; i < 1'000'000; ++i) histogram.Record(i == 0 ? -20 : lateness(random));
    EXPECT_EQ(bucketsBefore, 0u);
    EXPECT_EQ(histogram.Count(), 1'000'000u);
    std::uint64_t total = 0;
    std::int64_t previous = INT64_MIN;
    for (const auto& bucket : histogram.Buckets()) {
        EXPECT_GT(bucket.le, previous);
        previous = bucket.le;
        total += bucket.count;
    }
    EXPECT_EQ(total, histogram.Count());
    EXPECT_EQ(histogram.Buckets().front().le, -20) << "a value below 0 has a bucket of its own";
    EXPECT_NEAR(histogram.Mean(), 100'000, 200);
    report::Histogram twice = histogram;
    twice.Merge(histogram);
    EXPECT_EQ(twice.Count(), 2'000'000u);
    EXPECT_EQ(twice.Quantile(0.5), histogram.Quantile(0.5));
}

// A value on a bound counts in that bound's bucket ("le": less than or
// equal), one just above it in the next; the histogram, whose buckets span
// a bound, could not say so.
TEST(BoundedCounts, CountEachValueAtOrBelowItsBoundExactly)
{
    report::BoundedCounts counts({10'000, 100'000, 1'000'000});
    for (const std::int64_t ns : {-5, 10'000, 10'001, 99'999, 100'000, 1'000'000, 1'000'001}) counts.Record(ns);
    EXPECT_EQ(counts.AtOrBelow(0), 2u) << "-5 and 10 us exactly";
    EXPECT_EQ(counts.AtOrBelow(1), 5u);
    EXPECT_EQ(counts.AtOrBelow(2), 6u) << "1 ms exactly is in; 1 ms + 1 ns is only in +Inf";
    report::BoundedCounts twice = counts;
    twice.Merge(counts);
    EXPECT_EQ(twice.AtOrBelow(2), 12u);
}

}  // namespace

namespace {

// A quantile is carried from exactly the count it needs (20 values for
// p95, 100 for p99, 1000 for p99.9), and not by one fewer.
TEST(LatenessFigures, CarryAQuantileFromExactlyTheCountItNeeds)
{
    const struct {
        const report::Statistic* statistic;
        std::uint64_t needs;
    } cases[] = {{&report::kP95, 20}, {&report::kP99, 100}, {&report::kP999, 1000}};
    for (const auto& c : cases) {
        for (const std::uint64_t count : {c.needs - 1, c.needs}) {
            report::Histogram h;
            for (std::uint64_t i = 0; i < count; ++i) h.Record(static_cast<std::int64_t>(1000 + i));
            const report::Distribution figures = report::LatenessFigures(h);
            const report::Figure* figure = figures.Find(*c.statistic);
            ASSERT_NE(figure, nullptr);
            EXPECT_EQ(figure->value.has_value(), count == c.needs) << c.needs << " needed, " << count << " values";
            if (!figure->value) {
                EXPECT_EQ(figure->needs, c.needs);
            }
        }
    }
}

// The rank test against values worked by hand; tests/report/rank_test_scipy.py
// holds it against SciPy's on many more.
TEST(MannWhitney, ExactAndApproximatePValuesWorkedByHand)
{
    struct Case {
        const char* what;
        std::vector<double> x, y;
        double u, p;
        bool exact;
    };
    const Case cases[] = {
        // Three a side all apart: 2 of the 20 orderings are as far apart.
        {"three below three", {1, 2, 3}, {4, 5, 6}, 0, 0.1, true},
        {"three above three", {6, 5, 4}, {3, 2, 1}, 9, 0.1, true},
        {"four below four", {1, 2, 3, 4}, {5, 6, 7, 8}, 0, 2.0 / 70, true},
        // U = 1 of 9: orderings with U <= 1 are 2 of 20, so p = 2 * 2 / 20.
        {"one pair out of order", {1, 2, 5}, {3, 4, 6}, 2, 0.4, true},
        {"interleaved", {1, 3, 5, 7}, {2, 4, 6, 8}, 6, 0.6857142857142857, true},
        // A tie: the normal approximation. Ranks 1, 2.5 | 2.5, 4: U = 0.5
        // (the larger 3.5), n·m / 2 = 2, the variance 4 / 12 * (5 - 6 / 12)
        // = 1.5, and z = (3.5 - 2 - 0.5) / sqrt(1.5).
        {"a tie", {1, 2}, {2, 3}, 0.5, std::erfc(1 / std::sqrt(1.5) / std::sqrt(2.0)), false},
        {"every value the same", {5, 5, 5, 5, 5, 5, 5, 5}, {5, 5, 5, 5, 5, 5, 5, 5}, 32, 1, false},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const report::RankTest result = report::MannWhitney(test.x, test.y);
        EXPECT_DOUBLE_EQ(result.u, test.u);
        EXPECT_NEAR(result.p, test.p, 1e-12);
        EXPECT_EQ(result.exact, test.exact);
    }
    EXPECT_TRUE(report::MannWhitney(std::vector<double>{6, 5, 4}, std::vector<double>{3, 2, 1}).FirstLarger(3, 3));
    EXPECT_FALSE(report::MannWhitney(std::vector<double>{1, 2, 3}, std::vector<double>{4, 5, 6}).FirstLarger(3, 3));
    // What so few runs can show at best.
    EXPECT_DOUBLE_EQ(report::SmallestRankTestP(1, 1), 1);
    EXPECT_DOUBLE_EQ(report::SmallestRankTestP(2, 2), 1.0 / 3);
    EXPECT_DOUBLE_EQ(report::SmallestRankTestP(3, 3), 0.1);
    EXPECT_DOUBLE_EQ(report::SmallestRankTestP(4, 4), 2.0 / 70);
    EXPECT_DOUBLE_EQ(report::SmallestRankTestP(1, 20), 2.0 / 21);
}

}  // namespace
