// timercheck-report's statistics and measurements, against the scripted
// fake counter and a fake wait.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cerrno>
#include <cstring>
#include <optional>
#include <system_error>
#include <cmath>
#include <cstdint>
#include <deque>
#include <functional>
#include <random>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fake_system.h"
#include "report/clock_table.h"
#include "report/consistency.h"
#include "report/measure.h"
#include "report/os/proc_text.h"
#include "report/output/openmetrics.h"
#include "report/output/text.h"
#include "report/results.h"
#include "report/stats.h"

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
        {{5, 5, 5}, 0, 1.0, 0},                   // never advanced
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
    EXPECT_EQ(report::SpanNs(0, 1'000, 0), 0.0);
    EXPECT_EQ(report::SpanNs(0, 1'000, -5), 0.0);
}

// A reference clock that runs `ppm` slower than a 1 GHz counter, read with
// brackets `width` counts wide: the reference reading falls in the middle.
class FakeClockPair final : public report::ClockPair {
public:
    FakeClockPair(double ppm, std::int64_t width) : mPpm(ppm), mWidth(width) {}
    void Advance(std::int64_t ns) { mNow += ns; }
    // Each read takes half the bracket's width: the counter, then the
    // reference, then the counter again.
    std::optional<std::int64_t> Counter() override
    {
        const std::int64_t now = mNow;
        mNow += mWidth / 2;
        return now;
    }
    std::optional<std::int64_t> ReferenceNs() override
    {
        const auto reference = static_cast<std::int64_t>(std::llround(static_cast<double>(mNow) / (1 + mPpm * 1e-6)));
        mNow += mWidth / 2;
        return reference;
    }

private:
    double mPpm;
    std::int64_t mWidth;
    std::int64_t mNow = 1'000'000'000;
};

TEST(BracketedDrift, FindsAKnownDriftWithinTheUncertaintyOfItsBrackets)
{
    const struct {
        double ppm;
        std::int64_t width;
        std::int64_t spanNs;
    } cases[] = {{5.0, 40, 10'000'000'000}, {-2.5, 400, 30'000'000'000}, {0.0, 20, 2'000'000'000}};
    for (const auto& c : cases) {
        FakeClockPair clocks(c.ppm, c.width);
        const report::Bracket start = *report::ReadBracket(clocks, 5);
        clocks.Advance(c.spanNs);
        const report::Bracket end = *report::ReadBracket(clocks, 5);
        const auto drift = report::BracketedDrift(start, end, 1'000'000'000);
        ASSERT_TRUE(drift.has_value());
        EXPECT_NEAR(drift->ppm, c.ppm, drift->uncertaintyPpm + 1e-3) << c.ppm;
        // Each bracket's half width, twice, over the span.
        const double widths = static_cast<double>(c.width) / static_cast<double>(c.spanNs) * 1e6;
        EXPECT_NEAR(drift->uncertaintyPpm, widths, widths * 1e-4);
    }
    FakeClockPair clocks(5.0, 40);
    const report::Bracket start = *report::ReadBracket(clocks, 1);
    clocks.Advance(50'000'000);
    EXPECT_FALSE(report::BracketedDrift(start, *report::ReadBracket(clocks, 1), 1'000'000'000).has_value())
        << "50 ms carries no drift figure";
    EXPECT_FALSE(report::BracketedDrift(start, start, 0).has_value());
}

TEST(ReadBracket, KeepsTheNarrowestOfItsTriesAndPassesOverAFailedRead)
{
    // The first try is 10 counts wide, the later ones 300; the read
    // numbered `failAt` fails.
    struct Widening final : report::ClockPair {
        std::int64_t now = 0, step = 100;
        int reads = 0, failAt = 0;
        std::optional<std::int64_t> Counter() override
        {
            now += step;
            return ++reads == failAt ? std::nullopt : std::optional<std::int64_t>(now);
        }
        std::optional<std::int64_t> ReferenceNs() override
        {
            step = step == 100 ? 10 : 300;
            return now;
        }
    };
    const struct {
        int failAt, tries;
        std::optional<std::int64_t> width;
    } cases[] = {{0, 3, 10}, {2, 3, 300}, {1, 1, std::nullopt}};
    for (const auto& c : cases) {
        Widening clocks;
        clocks.failAt = c.failAt;
        const std::optional<report::Bracket> bracket = report::ReadBracket(clocks, c.tries);
        ASSERT_EQ(bracket.has_value(), c.width.has_value()) << c.failAt;
        if (bracket) {
            EXPECT_EQ(bracket->after - bracket->before, *c.width) << c.failAt;
        }
    }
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

TEST(Options, IntervalsAreDurationsFrom100usTo1s)
{
    const struct {
        const char* text;
        std::int64_t ns;  // 0: refused
    } cases[] = {
        {"100us", 100'000}, {"100\u00b5s", 100'000}, {"1ms", 1'000'000}, {"1.5ms", 1'500'000},
        {"250ms", 250'000'000}, {"1s", 1'000'000'000}, {"0.5s", 500'000'000},
        {"99us", 0}, {"2s", 0}, {"1", 0}, {"ms", 0}, {"1 ms", 0}, {"-1ms", 0}, {"1h", 0}, {"", 0}, {"1e3us", 0},
        {"0ms", 0},
    };
    for (const auto& c : cases) {
        const std::string problem = report::IntervalProblem(c.text);
        EXPECT_EQ(problem.empty(), c.ns != 0) << c.text << ": " << problem;
        if (c.ns != 0) {
            EXPECT_EQ(report::ParseDuration(c.text), c.ns) << c.text;
        }
    }
    EXPECT_EQ(report::IntervalProblem("2s"), "2s is not from 100us to 1s");
    EXPECT_EQ(report::IntervalProblem("soon"), "'soon' is not a duration such as 100us, 1ms, 250ms or 1s");
    report::Options options;
    options.seconds = 3;
    options.intervalNs = 1'000'000;
    EXPECT_EQ(options.Periods(), 3'000);
    EXPECT_EQ(report::DurationText(250'000'000), "250 ms");
    EXPECT_EQ(report::DurationText(100'000), "100 us");
}

TEST(Options, OutputsAreAFileOfTheFormatOrFormatColonFile)
{
    using report::Format;
    const struct {
        const char* text;
        Format format;
        const char* path;
        bool plain;
    } cases[] = {
        {"run.json", Format::Text, "run.json", true},
        {"json:run.json", Format::Json, "run.json", false},
        {"openmetrics:/var/lib/x.prom", Format::OpenMetrics, "/var/lib/x.prom", false},
        {"text:C:\\report.txt", Format::Text, "C:\\report.txt", false},
        {"C:\\report.txt", Format::Text, "C:\\report.txt", true},  // a drive, not a format
        {"./json:odd", Format::Text, "./json:odd", true},
        {"JSON:x", Format::Text, "JSON:x", true},
    };
    for (const auto& c : cases) {
        const report::OutputFile file = report::ParseOutput(c.text, Format::Text);
        EXPECT_EQ(file.format, c.format) << c.text;
        EXPECT_EQ(file.path, c.path) << c.text;
        EXPECT_EQ(file.plain, c.plain) << c.text;
    }
    // A word before the colon that names no format is refused; a drive, a
    // path or a known format is not.
    for (const char* text : {"xml:out.xml", "JSON:x", "prom:/var/lib/x.prom"}) {
        EXPECT_NE(report::OutputFormatProblem(text).find("no format"), std::string::npos) << text;
    }
    for (const char* text : {"run.json", "json:run.json", "C:\\report.txt", "C:report.txt", "./xml:odd", "a b:c", "x.y:z"}) {
        EXPECT_EQ(report::OutputFormatProblem(text), "") << text;
    }
    const auto problem = [](std::vector<const char*> texts) {
        std::vector<report::OutputFile> files;
        for (const char* text : texts) files.push_back(report::ParseOutput(text, Format::Json));
        return report::OutputsProblem(files);
    };
    EXPECT_EQ(problem({"a.json", "openmetrics:b.prom", "text:c.txt"}), "");
    EXPECT_EQ(problem({"a", "b"}), "a plain FILE may be given once; give the others as FORMAT:FILE");
    EXPECT_EQ(problem({"a.json", "json:b.json"}), "each format may be written to one file only");
    EXPECT_EQ(problem({"json:"}), "an empty FILE");
    report::Options options;
    options.outputs = {report::ParseOutput("json:a", Format::Text)};
    EXPECT_TRUE(options.ToStandardOutput()) << "FORMAT:FILE adds a file beside standard output";
    options.outputs.push_back(report::ParseOutput("b", Format::Text));
    EXPECT_FALSE(options.ToStandardOutput());
}

// A clock's figures from its scripted readings and pair costs.
TEST(ClockFigures, StepsRepeatsBoundsAndBackwardStepsFromTheReadings)
{
    using report::ClockKind;
    const struct {
        const char* what;
        report::ClockTraits traits;
        std::vector<double> costsNs;
        std::vector<std::int64_t> readings;
        double step;
        double equal;
        bool bounded;
        std::int64_t backward;
        const char* verdict;
    } cases[] = {
        {"a step no longer than a read", {"fine", ClockKind::Interval, false, 1, 1, {}}, {20, 20, 30},
         {0, 20, 40, 60}, 20, 0, true, 0, "intervals"},
        {"the component's counter", {"counter", ClockKind::Interval, true, 1, 1, {}}, {40, 40},
         {0, 30, 60}, 30, 0, true, 0, "intervals (the component's counter)"},
        {"a tick-driven clock", {"coarse", ClockKind::Coarse, false, 1, 4e6, {}}, {2, 2, 3},
         {0, 0, 0, 4'000'000, 4'000'000}, 4e6, 0.75, false, 0, "coarse"},
        {"a clock that steps back", {"jumpy", ClockKind::Interval, false, 1, 1, {}}, {20},
         {100, 50, 150}, 100, 0, false, 1, "not for intervals: it stepped back"},
        {"a clock that never advanced", {"stuck", ClockKind::Interval, false, 1, 1, {}}, {20},
         {5, 5, 5}, 0, 1, false, 0, "coarse intervals"},
        {"units of 100 ns", {"wall", ClockKind::Wall, false, 100, 100, {}}, {30, 30},
         {0, 1, 2}, 100, 0, false, 0, "wall time"},
        {"a coarse wall clock", {"coarse wall", ClockKind::Wall, false, 1, 4e6, {}}, {3},
         {0, 4'000'000}, 4e6, 0, false, 0, "wall time, coarse"},
    };
    for (const auto& c : cases) {
        const report::ClockFigures f = report::ClockFiguresOf(c.traits, c.costsNs, c.readings);
        EXPECT_DOUBLE_EQ(f.smallestStepNs, c.step) << c.what;
        EXPECT_DOUBLE_EQ(f.equalShare, c.equal) << c.what;
        EXPECT_EQ(f.stepBoundedByReadCost, c.bounded) << c.what;
        EXPECT_EQ(f.backwardSteps, c.backward) << c.what;
        EXPECT_EQ(f.verdict, c.verdict) << c.what;
        EXPECT_EQ(f.pairs, static_cast<int>(c.costsNs.size())) << c.what;
    }
    const report::ClockFigures missing = report::MissingClock({"QueryInterruptTimePrecise", report::ClockKind::Interval, false, 100, 100, {}}, "no such function");
    EXPECT_FALSE(missing.available);
    EXPECT_EQ(missing.verdict, "missing");
}

// A clock row whose reads fail, or whose readings are too far apart for a
// 64-bit span, says that the clock failed and carries no figure.
TEST(MeasureClock, AFailedOrOverflowingReadFailsTheRowInsteadOfGivingAFigure)
{
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    const report::ClockTraits traits{"scripted", report::ClockKind::Interval, false, 1, 1, {}};
    // The read numbered `odd` gives `value` (none: it fails); the others
    // count up by 10. With 10 pairs and 10 readings, read 25 is the second
    // of a timed pair (plain: a pair's second read; timed: the fine clock
    // after a batch), read 35 one of the successive readings of the plain
    // measurement and 355 of the timed one (after 10 warm-up reads and 10
    // samples of 34 reads).
    const struct {
        const char* what;
        int plainOdd, timedOdd;
        std::optional<std::int64_t> value;
        bool fails;
    } cases[] = {
        {"every read answers", 0, 0, 0, false},
        {"a read in the pairs fails", 25, 25, std::nullopt, true},
        {"a read in the batch of a timed sample fails", 15, 20, std::nullopt, true},
        {"a successive reading fails", 35, 355, std::nullopt, true},
        {"a reading far below its neighbours", 35, 355, kMin, true},
    };
    for (const auto& c : cases) {
        int n = 0, odd = c.plainOdd;
        std::int64_t now = 0;
        const auto read = [&]() -> std::optional<std::int64_t> {
            now += 10;
            return ++n == odd ? c.value : std::optional<std::int64_t>(now);
        };
        const report::ClockFigures plain = report::MeasureClock(traits, read, 10, 10);
        n = 0;
        odd = c.timedOdd;
        const report::ClockFigures timed = report::MeasureClockTimed(traits, read, read, 0, 10, 10);
        for (const report::ClockFigures* f : {&plain, &timed}) {
            EXPECT_EQ(f->Measured(), !c.fails) << c.what;
            EXPECT_EQ(f->failed.empty(), !c.fails) << c.what << ": " << f->failed;
            if (c.fails) {
                EXPECT_EQ(f->verdict, "failed") << c.what;
                EXPECT_EQ(f->readCostNs.count, 0u) << c.what;
            }
        }
    }
}

// A timed row whose timing clock fails names that clock, not the one it
// measures (a failing counter once failed the coarse clocks' rows as if
// they had); a row whose own clock fails says so.
TEST(MeasureClock, ATimedRowSaysWhichClockFailed)
{
    const report::ClockTraits traits{"coarse", report::ClockKind::Coarse, false, 1, 1, {}};
    std::int64_t now = 0, fineReads = 0;
    const auto clock = [&]() -> std::optional<std::int64_t> { return now += 10; };
    const auto failingFine = [&]() -> std::optional<std::int64_t> {
        if (++fineReads == 3) return std::nullopt;
        return now += 10;
    };
    const report::ClockFigures timing = report::MeasureClockTimed(traits, clock, failingFine, 0, 10, 10);
    EXPECT_FALSE(timing.Measured());
    EXPECT_EQ(timing.failed, "not measured: the clock that times its reads failed 1 time (this clock answered every read)");
    EXPECT_EQ(timing.verdict, "failed");

    std::int64_t reads = 0;
    const auto failingClock = [&]() -> std::optional<std::int64_t> {
        if (++reads == 3) return std::nullopt;
        return now += 10;
    };
    const report::ClockFigures own = report::MeasureClockTimed(traits, failingClock, clock, 0, 10, 10);
    EXPECT_EQ(own.failed.rfind("1 of some ", 0), 0u) << own.failed;
}

// One wild reading in a clock's pairs (here 1,500 s ahead, once) is an
// implausible pair, left out of the read cost and counted, where an
// independent clock says the whole loop took 1 ms.
TEST(MeasureClock, APairLongerThanTheWholeLoopIsLeftOutOfTheReadCost)
{
    const report::ClockTraits traits{"scripted", report::ClockKind::Interval, false, 1, 1, {}};
    int n = 0;
    std::int64_t now = 0;
    const auto read = [&]() -> std::optional<std::int64_t> {
        now += 10;
        return ++n == 24 ? now + 1'500'000'000'000 : now;
    };
    std::int64_t independent = 0;
    const report::IndependentClock clock{[&independent]() -> std::optional<std::int64_t> {
                                             return independent += 1'000'000;
                                         },
                                         0};
    const report::ClockFigures row = report::MeasureClock(traits, read, 10, 10, clock);
    EXPECT_TRUE(row.Measured()) << row.failed;
    EXPECT_EQ(row.implausiblePairs, 1) << "the pair whose second read it was";
    EXPECT_EQ(row.readCostNs.count, 9u);
    EXPECT_DOUBLE_EQ(row.readCostNs.max, 10);
}

// A verdict follows what was measured on this machine, not what the kind
// of clock declares: a "tick-driven" clock that never repeats a reading is
// fine here, and one that costs as much as an interval clock is not cheap.
TEST(JudgeClocks, VerdictsFollowTheFiguresMeasuredNotTheDeclaredKind)
{
    using report::ClockKind;
    const auto row = [](const char* name, ClockKind kind, double costNs, double stepNs, double equal) {
        report::ClockFigures f;
        f.traits = {name, kind, false, 1, {}, {}};
        f.readCostNs.median = costNs;
        f.smallestStepNs = stepNs;
        f.equalShare = equal;
        return f;
    };
    std::vector<report::ClockFigures> clocks = {
        row("counter", ClockKind::Interval, 40, 30, 0),
        row("tick-driven, cheap", ClockKind::Coarse, 5, 4e6, 0.99),
        row("tick-driven, dear", ClockKind::Coarse, 100, 1.6e7, 0.99),
        row("precise after all", ClockKind::Coarse, 90, 100, 0),
        row("precise and cheap", ClockKind::Coarse, 10, 100, 0),
    };
    report::JudgeClocks(clocks);
    const char* expected[] = {"intervals", "coarse and cheap", "coarse", "fine here", "fine here, and cheap"};
    for (std::size_t i = 0; i < clocks.size(); ++i) EXPECT_EQ(clocks[i].verdict, expected[i]) << clocks[i].traits.name;
}

// A clock that each thread reads with an offset of its own (1,000 per CPU
// number): whenever a reading of a lower CPU follows one of a higher, it
// goes back. Every `tFailEvery`-th read of a thread fails.
std::atomic<std::int64_t> gSharedCount{0};
thread_local std::int64_t tOffset = 0;
thread_local int tFailEvery = 0;
thread_local int tReads = 0;
std::optional<std::int64_t> OffsetClock()
{
    if (tFailEvery != 0 && ++tReads % tFailEvery == 0) return std::nullopt;
    return ++gSharedCount + tOffset;
}

// Pins by giving each thread its offset; refuses the CPUs in `refused`.
report::ConsistencyHooks Hooks(std::int64_t step, std::vector<int> refused = {}, int failEvery = 0,
                               std::function<bool()> stop = [] { return false; })
{
    return {[=](int cpu) {
                tOffset = cpu * step;
                tFailEvery = failEvery;
                if (std::find(refused.begin(), refused.end(), cpu) == refused.end()) return true;
                errno = EINVAL;
                return false;
            },
            std::move(stop)};
}

TEST(CheckConsistency, CountsTheInversionsOfThreadsThatDisagreeAndNoneForOneClock)
{
    const report::Consistency agree = report::CheckConsistency("shared", 1, OffsetClock, {0, 1, 2}, 0.05, Hooks(0));
    EXPECT_GT(agree.reads, 0);
    EXPECT_EQ(agree.inversions, 0);
    EXPECT_EQ(agree.cpus, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(agree.unpinned.empty());
    const report::Consistency disagree = report::CheckConsistency("offset", 2, OffsetClock, {0, 1}, 0.1, Hooks(1'000));
    EXPECT_GT(disagree.inversions, 0);
    EXPECT_GT(disagree.maxInversionNs, 1'000.0) << "about 1,000 units of 2 ns";
    // Each thread's own readings rise, so only a reading that follows the
    // other thread's can be an inversion.
    EXPECT_GE(disagree.handoffs, disagree.inversions);
    EXPECT_LT(disagree.handoffs, disagree.reads);
    const report::Consistency alone = report::CheckConsistency("offset", 2, OffsetClock, {0, 1}, 0.05, Hooks(1'000, {1}));
    EXPECT_EQ(alone.handoffs, 0) << "no comparison across CPUs with one pinned thread";
}

TEST(CheckConsistency, ClaimsOnlyTheCpusItPinnedAndLeavesFailedReadsOut)
{
    const report::Consistency some = report::CheckConsistency("shared", 1, OffsetClock, {0, 1, 2}, 0.05, Hooks(0, {1}));
    EXPECT_EQ(some.cpus, (std::vector<int>{0, 2}));
    EXPECT_EQ(some.unpinned, (std::vector<int>{1}));
    EXPECT_EQ(some.pinError, std::strerror(EINVAL));
    EXPECT_GT(some.reads, 0);

    const report::Consistency none = report::CheckConsistency("shared", 1, OffsetClock, {0, 1}, 30, Hooks(0, {0, 1}));
    EXPECT_TRUE(none.cpus.empty());
    EXPECT_EQ(none.reads, 0) << "one pinned thread or none compares nothing, and does not wait 30 s";

    const report::Consistency failing =
        report::CheckConsistency("shared", 1, OffsetClock, {0, 1}, 0.05, Hooks(1'000, {}, 2));
    EXPECT_GT(failing.failedReads, 0);
    EXPECT_GT(failing.reads, 0);
    EXPECT_LE(failing.maxInversionNs, 2'000.0) << "a failed read is never compared as a reading";
}

// The check is timed by the independent clock, not by a clock under test
// or the steady clock: here 15 minutes pass with each reading of it.
TEST(CheckConsistency, IsTimedByTheIndependentClock)
{
    std::atomic<std::int64_t> now{0};
    report::ConsistencyHooks hooks = Hooks(0);
    hooks.nowNs = [&now]() -> std::optional<std::int64_t> { return now += 900'000'000'000; };
    const auto began = std::chrono::steady_clock::now();
    const report::Consistency timed = report::CheckConsistency("shared", 1, OffsetClock, {0, 1}, 3'600, hooks);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(600)) << "not an hour";
    EXPECT_FALSE(timed.stopped);
    EXPECT_DOUBLE_EQ(timed.seconds, 3'600) << "what the independent clock says, at most the check's length";
}

TEST(CheckConsistency, EndsSoonAfterAStopRequest)
{
    std::atomic<int> polls{0};
    // The third poll asks to stop: a 3,600-second check ends at once.
    const report::Consistency stopped = report::CheckConsistency(
        "shared", 1, OffsetClock, {0, 1}, 3'600, Hooks(0, {}, 0, [&] { return ++polls >= 3; }));
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(polls, 3);
    EXPECT_LT(stopped.seconds, 3'600);
}

// Waits that return at once, recording what they were asked for; the wait
// numbered `stopAt` (from 1) reports a stop signal, and the one numbered
// `failAt` is refused by the system. Relative sleeps are rounded to whole
// milliseconds, as on Windows.
class FakeWaiter final : public report::Waiter {
public:
    std::vector<std::int64_t> deadlines;
    std::vector<std::int64_t> sleeps;
    int stopAt = 0;
    int failAt = 0;

    bool WaitUntil(std::int64_t deadline, std::int64_t) override
    {
        deadlines.push_back(deadline);
        return Outcome();
    }
    bool SleepFor(std::int64_t ns) override
    {
        sleeps.push_back(SleepNs(ns));
        return Outcome();
    }
    std::int64_t SleepNs(std::int64_t ns) override { return (ns + 500'000) / 1'000'000 * 1'000'000; }
    // The thread's time off its CPU, as scripted: one value each time it
    // is read; nothing counted once the script is used up, or without one.
    std::vector<report::OffCpu> offCpu;
    // Or, where set, what this gives, from the number of waits so far.
    std::function<report::OffCpu(std::size_t)> offCpuAfter;
    int offCpuReads = 0;
    report::OffCpu OffCpuSoFar() override
    {
        ++offCpuReads;
        if (offCpuAfter) return offCpuAfter(deadlines.size() + sleeps.size());
        if (offCpu.empty()) return {};
        const report::OffCpu next = offCpu.front();
        offCpu.erase(offCpu.begin());
        return next;
    }
    // The independent clock's readings and the stops so far, as scripted:
    // one value each time they are read; none once used up.
    std::vector<std::int64_t> independentNs;
    std::optional<std::int64_t> IndependentNs() override
    {
        if (independentNs.empty()) return std::nullopt;
        const std::int64_t next = independentNs.front();
        independentNs.erase(independentNs.begin());
        return next;
    }
    const char* IndependentName() override { return "RAW"; }
    std::vector<report::Interruptions> interruptions;
    report::Interruptions InterruptionsSoFar() override
    {
        if (interruptions.empty()) return {};
        const report::Interruptions next = interruptions.front();
        interruptions.erase(interruptions.begin());
        return next;
    }

private:
    bool Outcome() const
    {
        const int n = static_cast<int>(deadlines.size() + sleeps.size());
        if (n == failAt) throw std::system_error(EINVAL, std::generic_category(), "the wait for a deadline");
        return n != stopAt;
    }
};

class ReportTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetOs();
        os.frequency = 1'000'000;
    }
    void TearDown() override { EXPECT_TRUE(os.counterReads.empty()) << "scripted counter reads left unused"; }
    // A fresh fake system, reader and waiter, for each case of a table.
    void Fresh()
    {
        fake::ResetOs();
        os.frequency = 1'000'000;
        reader = report::CounterReader{};
        waiter = FakeWaiter{};
    }

    // A timer whose calibration finds a read cost of `overhead` counts.
    timing::cTimer Calibrated(std::int64_t overhead)
    {
        os.QueueCounts({0, 0, overhead});
        return timing::cTimer();
    }
    report::Periods Measure(timing::cTimer& timer, report::PeriodPlan plan,
                            const report::Progress& progress = {})
    {
        return report::MeasurePeriods(timer, plan, os.frequency, reader, waiter, progress);
    }

    static constexpr std::int64_t kSecond = 1'000'000'000;
    fake::System& os = fake::Os();
    report::CounterReader reader;
    FakeWaiter waiter;
};

TEST_F(ReportTest, ReadCostGivesPairCostsInNanosecondsAndTheShareOfOutliers)
{
    // Nine pairs of 2 counts (2 us at 1 MHz) and one of 50 counts; a pair
    // with a failed read is left out.
    for (int i = 0; i < 9; ++i) os.QueueCounts({i * 100, i * 100 + 2});
    os.QueueCounts({5'000, 5'050});
    os.QueueCounts({6'000});
    os.counterReads.push_back({0, 0});
    const std::optional<report::ReadCost> cost = report::MeasureReadCost(reader, 11, os.frequency);
    ASSERT_TRUE(cost);
    EXPECT_EQ(cost->ns.count, 10u);
    EXPECT_DOUBLE_EQ(cost->ns.min, 2'000);
    EXPECT_DOUBLE_EQ(cost->ns.median, 2'000);
    EXPECT_DOUBLE_EQ(cost->ns.max, 50'000);
    EXPECT_DOUBLE_EQ(cost->outlierShare, 0.1);
    os.counterReads.push_back({0, 0});
    os.counterReads.push_back({0, 0});
    EXPECT_FALSE(report::MeasureReadCost(reader, 1, os.frequency)) << "no cost from failed reads";

    // A pair that went back, or that took longer than the whole loop by an
    // independent clock (here 1 ms), is an implausible reading, not a cost.
    os.QueueCounts({7'000, 7'002, 8'000, 7'990, 9'000, 9'000 + 1'500'000'000, 10'000, 10'003});
    std::vector<std::int64_t> independent = {0, 1'000'000};
    const auto clock = [&independent]() -> std::optional<std::int64_t> {
        const std::int64_t next = independent.front();
        independent.erase(independent.begin());
        return next;
    };
    const std::optional<report::ReadCost> judged = report::MeasureReadCost(reader, 4, os.frequency, clock);
    ASSERT_TRUE(judged);
    EXPECT_EQ(judged->implausiblePairs, 2);
    EXPECT_EQ(judged->ns.count, 2u);
    EXPECT_DOUBLE_EQ(judged->ns.max, 3'000);
}

TEST_F(ReportTest, TheReaderCountsBackwardStepsAndFailedReads)
{
    os.QueueCounts({10, 5});
    os.counterReads.push_back({99, 0x10000});  // low 16 bits zero: a failed read
    os.QueueCounts({20});
    EXPECT_EQ(reader.Read(), 10);
    EXPECT_EQ(reader.Read(), 5);
    EXPECT_EQ(reader.Read(), std::nullopt) << "a failed read gives no count";
    EXPECT_EQ(reader.Read(), 20);
    EXPECT_EQ(reader.BackwardSteps(), 1);
    EXPECT_EQ(reader.FailedReads(), 1);
}

TEST_F(ReportTest, PeriodsRunFromOneWakeUpToTheNextOnDeadlinesOneIntervalApart)
{
    timing::cTimer timer = Calibrated(10);
    // The report reads the counter around each of the component's reads.
    os.QueueCounts({
        1'000'000,                                              // the start of the run
        2'000'040, 2'000'050, 2'000'055,                        // the first wake-up: Reset
        3'000'100, 3'000'120, 3'000'125, 3'000'130, 3'000'135,  // woke 100 late; Interval; Reset
        4'000'050, 4'000'070, 4'000'075, 4'000'080, 4'000'085,  // woke 50 late; Interval; Reset
    });
    std::vector<std::int64_t> progress;
    const report::Periods periods =
        Measure(timer, {2, kSecond, report::SleepKind::Absolute, true},
                [&](std::int64_t done, std::int64_t, double) { progress.push_back(done); });

    EXPECT_EQ(waiter.deadlines, (std::vector<std::int64_t>{2'000'000, 3'000'000, 4'000'000}));
    ASSERT_EQ(periods.Measured(), 2u);
    // Intervals less the 10-count overhead: 1,000,060 and 999,930 counts.
    EXPECT_EQ(periods.deviationNs.Max(), 60'000) << "the first period starts at a wake-up";
    EXPECT_EQ(periods.deviationNs.Min(), -70'000);
    EXPECT_EQ(periods.latenessNs.Max(), 100'000);
    EXPECT_EQ(periods.latenessNs.Min(), 50'000);
    EXPECT_EQ(periods.deviationMs, (std::vector<double>{0.06, -0.07}));
    EXPECT_EQ(periods.latenessMs, (std::vector<double>{0.1, 0.05}));
    EXPECT_EQ(progress, (std::vector<std::int64_t>{1, 2}));
    EXPECT_FALSE(periods.partial);
    EXPECT_EQ(periods.failed, 0);
    EXPECT_EQ(periods.requested, 2);
}

// A period in which the thread's involuntary context switches rose was
// preempted, and one in which it waited for a CPU for half its lateness or
// more was kept from it; the worst 1 % of the wake-ups (here the one of
// 100 us, in period 1, beside 50 us in period 2) keep what theirs counted.
TEST_F(ReportTest, TheTimeOffTheCpuIsTiedToItsWakeUps)
{
    using report::OffCpu;
    constexpr std::optional<std::int64_t> none;
    struct Case {
        const char* what;
        std::vector<OffCpu> offCpu;  // at the start, after period 1, after period 2
        std::size_t worstPreempted, worstKept;
        std::optional<std::int64_t> preemptions, runQueueNs;
        std::optional<std::int64_t> voluntary = std::nullopt;
    };
    const Case cases[] = {
        {"preempted in period 1", {{0, none, -1, 40}, {3, none, -1, 41}, {3, none, -1, 43}}, 1, 1, 3, none, 3},
        {"preempted in period 2 only", {{5, none}, {5, none}, {7, none}}, 0, 0, 2, none},
        {"waited 60 of its 100 us", {{0, 0}, {0, 60'000}, {0, 60'000}}, 0, 1, 0, 60'000},
        {"waited 40 of its 100 us", {{0, 0}, {0, 40'000}, {0, 90'000}}, 0, 0, 0, 90'000},
        // A read that failed counts nothing; the next one counts from the
        // last that answered.
        {"a failed read between", {{none, 1'000}, {none, none}, {none, 81'000}}, 0, 0, none, 80'000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timing::cTimer timer = Calibrated(10);
        os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055, 3'000'100, 3'000'120, 3'000'125, 3'000'130,
                        3'000'135, 4'000'050, 4'000'070, 4'000'075, 4'000'080, 4'000'085});
        waiter = FakeWaiter{};
        waiter.offCpu = c.offCpu;
        const report::Periods periods = Measure(timer, {2, kSecond, report::SleepKind::Absolute, false});
        ASSERT_EQ(periods.Measured(), 2u);
        ASSERT_EQ(periods.worst.Count(), 1u) << "1 % of 2 periods, at least one";
        EXPECT_EQ(periods.worst.Sorted().front().latenessNs, 100'000);
        EXPECT_EQ(periods.worst.Preempted(), c.worstPreempted);
        EXPECT_EQ(periods.worst.KeptFromCpu(), c.worstKept);
        EXPECT_EQ(periods.preemptions, c.preemptions);
        EXPECT_EQ(periods.runQueueNs, c.runQueueNs);
        EXPECT_EQ(periods.voluntarySwitches, c.voluntary);
    }
    // Where the system counts neither, nothing is claimed.
    timing::cTimer timer = Calibrated(10);
    os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055, 3'000'100, 3'000'120, 3'000'125, 3'000'130, 3'000'135});
    waiter = FakeWaiter{};
    const report::Periods unknown = Measure(timer, {1, kSecond, report::SleepKind::Absolute, false});
    EXPECT_FALSE(unknown.preemptions);
    EXPECT_FALSE(unknown.runQueueNs);
    EXPECT_EQ(unknown.worst.KeptFromCpu(), 0u);
}

// Periods of 1 s at 1 MHz from a start at 1,000,000 counts: deadline j at
// (j + 1) * 1,000,000. Each wake-up is read five times (the wake-up, the
// component's Interval, the report's reading, the Reset, the report's
// reading), at `woke` and 20, 25, 30, 35 counts later.
void QueueWakeUps(fake::System& os, const std::vector<std::int64_t>& woke)
{
    os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055});
    for (const std::int64_t count : woke) os.QueueCounts({count, count + 20, count + 25, count + 30, count + 35});
}

// The thread's counters cost microseconds to read: they are read after
// the wake-ups that may be among the worst and once in 16 periods, not
// after every one. What grew since the last read is given to the late
// wake-up less the lateness of the periods in between, the most that
// their own waits can have been. Of 1,000 periods 50 us late, with 1 us
// of run-queue wait each, period 500 waits 1.9 ms more and is 2 ms late.
TEST_F(ReportTest, TheCausesAreReadAfterLateWakeUpsNotEveryPeriod)
{
    constexpr std::int64_t kPeriods = 1'000;
    std::vector<std::int64_t> woke;
    for (std::int64_t k = 1; k <= kPeriods; ++k) woke.push_back((k + 2) * 1'000'000 + (k == 500 ? 2'000 : 50));
    timing::cTimer timer = Calibrated(0);
    QueueWakeUps(os, woke);
    waiter.offCpuAfter = [](std::size_t waits) {
        return report::OffCpu{0, static_cast<std::int64_t>(waits) * 1'000 + (waits >= 501 ? 1'900'000 : 0)};
    };
    const report::Periods periods = Measure(timer, {kPeriods, kSecond, report::SleepKind::Absolute, false});
    ASSERT_EQ(periods.Measured(), 1'000u);
    EXPECT_LT(waiter.offCpuReads, 200) << "not one a period: the worst, and two in 16";
    const auto worst = periods.worst.Sorted();
    ASSERT_EQ(worst.size(), 10u);
    EXPECT_EQ(worst[0].latenessNs, 2'000'000);
    EXPECT_GE(worst[0].runQueueNs, 1'000'000) << "at least half its lateness";
    EXPECT_LE(worst[0].runQueueNs, 1'901'000) << "never more than grew";
    EXPECT_TRUE(worst[0].KeptFromCpu());
    EXPECT_EQ(periods.runQueueNs, kPeriods * 1'000 + 1'900'000) << "the totals are whole";
    // One in 16, each with its own period's wait of 1 us: the base rate of
    // the cause across all periods is nil.
    EXPECT_EQ(periods.sample.Count(), kPeriods / 16);
    EXPECT_EQ(periods.sample.KeptFromCpuShare(), 0.0);
}

// The base rate of a cause is taken from a bounded, even sample of all
// wake-ups, and the timer slack is no other task's wait.
TEST(WakeupSample, KeepsABoundedEvenSampleAndTakesTheSlackOff)
{
    report::WakeupSample sample;
    for (std::int64_t i = 0; i < 100'000; ++i) {
        // One wake-up in four waited for a CPU for 40 us of its 60 us.
        sample.Offer({60'000, false, i % 4 == 0 ? 40'000 : 0});
    }
    EXPECT_EQ(sample.Count(), report::WakeupSample::kMostKept);
    ASSERT_TRUE(sample.KeptFromCpuShare());
    EXPECT_NEAR(*sample.KeptFromCpuShare(), 0.25, 0.05);
    EXPECT_FALSE(sample.StolenShare()) << "no steal tied";

    const report::WorstWakeups::Wakeup slackened{60'000, false, 20'000};
    EXPECT_FALSE(slackened.KeptFromCpu()) << "20 us of a 60 us lateness";
    EXPECT_TRUE(slackened.KeptFromCpu(50'000)) << "of which 50 us was slack: 20 us of the other 10 us";
}

// A deadline that had passed when the wait for it would begin is an
// overrun: not waited for, not a wake-up, and the schedule moves on to the
// next deadline ahead; the run still ends at its last deadline. Period 1
// wakes 2.5 s late, past the deadlines of periods 2 and 3.
TEST_F(ReportTest, DeadlinesThatPassedBeforeTheWaitAreOverrunsNotWakeUps)
{
    timing::cTimer timer = Calibrated(10);
    QueueWakeUps(os, {5'500'000, 6'000'050, 7'000'050});
    const report::Periods periods = Measure(timer, {5, kSecond, report::SleepKind::Absolute, true});
    EXPECT_EQ(waiter.deadlines, (std::vector<std::int64_t>{2'000'000, 3'000'000, 6'000'000, 7'000'000}));
    EXPECT_EQ(periods.overruns, 2);
    EXPECT_EQ(periods.firstOverrun, 2);
    ASSERT_EQ(periods.Measured(), 3u) << "one wake-up for each wait";
    EXPECT_EQ(periods.latenessNs.Max(), 2'500'000'000);
    EXPECT_EQ(periods.latenessNs.Min(), 50'000'000 / 1'000) << "the next wake-up is late by its own wait only";
    // Period 4 ran from the late wake-up to its own deadline, three
    // deadlines on: its deviation is its lateness less the one before.
    // From the Reset at 5,500,030 to the Interval at 6,000,070, less the
    // 10-count overhead and three intervals.
    EXPECT_NEAR(periods.deviationMs.at(1), 500.03 - 3'000, 1e-9);
    EXPECT_FALSE(periods.partial);

    // Relative sleeps have no deadline to overrun.
    timing::cTimer relative = Calibrated(0);
    waiter = FakeWaiter{};
    os.QueueCounts({0, 1'000, 1'000, 1'000, 1'000, 9'000'000, 9'000'000, 9'000'000, 9'000'000, 9'000'000});
    const report::Periods sleeps = Measure(relative, {1, 1'000'000, report::SleepKind::Relative, false});
    EXPECT_EQ(sleeps.overruns, 0);
    EXPECT_EQ(sleeps.Measured(), 1u);
}

// Each period's readings are held against an independent clock: a counter
// that jumps 9e9 s ahead (for one reading or for good) or steps 5 s back
// fails the period whose readings span the jump, with the reason, and the
// deadlines start afresh from the new readings, so that every other period
// is measured as usual.
TEST_F(ReportTest, ReadingsThatTheIndependentClockContradictsFailTheirPeriod)
{
    constexpr std::int64_t kJump = 9'000'000'000'000'000;  // 9e9 s in counts at 1 MHz
    struct Case {
        const char* what;
        std::vector<std::int64_t> woke;
        const char* reason;
    };
    const Case cases[] = {
        {"ahead for good", {3'000'050, kJump + 4'000'050, kJump + 5'000'050, kJump + 6'000'050},
         "the counter moved 9e+09 s against RAW's 1 s"},
        {"5 s back for good", {3'000'050, -1'000'000 + 50, 50, 1'000'050}, "the counter moved -4 s against RAW's 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        timing::cTimer timer = Calibrated(0);
        QueueWakeUps(os, c.woke);
        // The independent clock reads true time: one second a period.
        waiter.independentNs = {0, kSecond, 2 * kSecond, 3 * kSecond, 4 * kSecond};
        const report::Periods periods = Measure(timer, {4, kSecond, report::SleepKind::Absolute, false});
        ASSERT_EQ(periods.failures.size(), 1u);
        EXPECT_EQ(periods.failures[0].period, 2);
        EXPECT_EQ(periods.failures[0].reason, c.reason);
        EXPECT_EQ(periods.implausible, 1);
        EXPECT_EQ(periods.independentClock, "RAW");
        EXPECT_EQ(periods.Measured(), 3u);
        EXPECT_EQ(periods.overruns, 0) << "the jump is not the thread falling behind";
        EXPECT_LT(periods.latenessNs.Max(), 1'000'000) << "no figure spans the jump";
        EXPECT_GT(periods.deviationNs.Min(), -1'000'000);
    }
    // One wild wake-up reading between two sound ones: the readings around
    // it bound it.
    Fresh();
    timing::cTimer timer = Calibrated(0);
    os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055});
    os.QueueCounts({kJump, 3'000'070, 3'000'075, 3'000'080, 3'000'085});
    waiter.independentNs = {0, kSecond};
    const report::Periods wild = Measure(timer, {1, kSecond, report::SleepKind::Absolute, false});
    ASSERT_EQ(wild.failures.size(), 1u);
    EXPECT_EQ(wild.failures[0].reason, "the wake-up's reading lies outside the readings around it");
    EXPECT_EQ(wild.Measured(), 0u);
}

// A period in which the process was continued after a stop, or the machine
// was suspended, is stopped time: counted apart, left out of the figures,
// and the deadlines after it start afresh instead of counting as overruns.
TEST_F(ReportTest, StoppedTimeIsCountedApartAndLeftOutOfTheFigures)
{
    struct Case {
        const char* what;
        std::vector<report::Interruptions> interruptions;  // at the start, after each period
        std::int64_t suspendedNs;
    };
    const Case cases[] = {
        {"SIGCONT in period 2", {{0, 0}, {0, 0}, {1, 0}, {1, 0}}, 0},
        {"suspended in period 2", {{0, 0}, {0, 0}, {0, 3 * kSecond}, {0, 3 * kSecond}}, 3 * kSecond},
        {"a suspend below the noise", {{0, 0}, {0, 0}, {0, 999'999}, {0, 999'999}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        timing::cTimer timer = Calibrated(0);
        // Period 2 wakes 3 s late; period 3 is due 1 s after that wake-up
        // when the schedule starts afresh, 2 s before it otherwise.
        const bool stopped = c.suspendedNs >= 0;
        // Not stopped, the deadlines of period 3 and after lie behind that
        // wake-up: overruns, up to the run's end.
        std::vector<std::int64_t> woke = {3'000'050, 7'000'000};
        if (stopped) woke.push_back(8'000'085);
        QueueWakeUps(os, woke);
        waiter.interruptions = c.interruptions;
        const report::Periods periods = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        if (!stopped) {
            EXPECT_EQ(periods.stopped, 0);
            EXPECT_EQ(periods.Measured(), 2u);
            EXPECT_EQ(periods.overruns, 1);
            continue;
        }
        EXPECT_EQ(periods.stopped, 1);
        EXPECT_EQ(periods.stoppedNs, 3 * kSecond);
        EXPECT_EQ(periods.suspendedNs, c.suspendedNs);
        EXPECT_EQ(periods.Measured(), 2u);
        EXPECT_EQ(periods.overruns, 0);
        EXPECT_EQ(waiter.deadlines.back(), 8'000'035) << "one interval after the stopped wake-up's readings";
        EXPECT_EQ(periods.latenessNs.Max(), 50'000);
        EXPECT_EQ(periods.failed, 0);
    }
}

// The worst wake-ups are at most WorstWakeups::kMostKept however long the
// run, and a run that ended early keeps the worst 1 % of what it measured.
TEST_F(ReportTest, TheWorstWakeUpsAreOnePercentOfWhatWasMeasuredAndBounded)
{
    timing::cTimer timer = Calibrated(0);
    std::vector<std::int64_t> woke;
    for (std::int64_t k = 1; k <= 250; ++k) woke.push_back((k + 2) * 1'000'000 + k);
    QueueWakeUps(os, woke);
    waiter.stopAt = 252;  // the first wait, then 250 measured periods
    const report::Periods stopped = Measure(timer, {10'000, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(stopped.Measured(), 250u);
    ASSERT_EQ(stopped.worst.Count(), 3u) << "1 % of 250 measured, not of the 10,000 planned";
    EXPECT_EQ(stopped.worst.Sorted().front().latenessNs, 250'000);

    report::WorstWakeups worst;
    worst.SetCapacity(report::WorstWakeups::kMostKept);
    for (std::int64_t ns = 0; ns < 5'000; ++ns) worst.Record({ns});
    EXPECT_EQ(worst.Count(), report::WorstWakeups::kMostKept);
    EXPECT_EQ(worst.Sorted().back().latenessNs, 4'000);
}

// The steal time of a wake-up's CPU from the sample before its deadline to
// the one after its wake-up, or of every CPU where its CPU is unknown.
TEST(StealTimeline, GivesEachWakeUpTheStealAroundIt)
{
    report::StealTimeline steal({2, 5});
    steal.Add(100, {1.0, 3.0});
    steal.Add(200, {1.0, 3.5});
    steal.Add(300, {1.25, 3.5});
    EXPECT_EQ(steal.StolenNsBetween(150, 160, 5), 500'000'000);
    EXPECT_EQ(steal.StolenNsBetween(150, 160, 2), 0);
    EXPECT_EQ(steal.StolenNsBetween(150, 250, 2), 250'000'000) << "deadline and wake-up in two stretches";
    EXPECT_EQ(steal.StolenNsBetween(150, 250, -1), 750'000'000);
    EXPECT_EQ(steal.StolenNsBetween(200, 200, 2), 0) << "on a sample: the stretch that ends there";
    EXPECT_EQ(steal.StolenNsBetween(50, 150, 5), 0) << "before the first sample";
    EXPECT_EQ(steal.StolenNsBetween(250, 350, 2), 0) << "after the last";

    report::WorstWakeups worst;
    worst.SetCapacity(2);
    worst.Record({400'000'000, false, 0, 150, 160, 5});  // stolen 0.5 s, late 0.4 s
    worst.Record({600'000'000, false, 0, 150, 160, 5});  // late longer than stolen
    EXPECT_FALSE(worst.StealTied());
    worst.TieSteal(steal);
    EXPECT_TRUE(worst.StealTied());
    EXPECT_EQ(worst.Stolen(), 1u);
    EXPECT_EQ(worst.Explained(), 1u);
}

// A long run's steal samples thin out instead of growing: the first and
// the latest stay, and a span still finds the samples around it.
TEST(StealTimeline, KeepsABoundedNumberOfSamples)
{
    report::StealTimeline steal({0});
    const std::size_t offered = 10 * report::StealTimeline::kMostSamples + 7;
    for (std::size_t i = 0; i < offered; ++i) {
        steal.Add(static_cast<std::int64_t>(i) * 100, {static_cast<double>(i) * 0.001});
    }
    EXPECT_LE(steal.Samples(), report::StealTimeline::kMostSamples);
    EXPECT_GT(steal.Samples(), report::StealTimeline::kMostSamples / 4);
    const auto last = static_cast<std::int64_t>(offered - 1) * 100;
    EXPECT_GT(steal.StolenNsBetween(last - 50, last, 0), 0) << "the latest sample is kept";
    EXPECT_EQ(steal.StolenNsBetween(0, last, 0), static_cast<std::int64_t>(offered - 1) * 1'000'000);
}

// The worst wake-ups keep the latest `capacity` and merge into the latest
// of both.
// --per-cpu's merge keeps every CPU's extremes, whichever CPU has them:
// here the first has the largest lateness and deviation, the partial mark,
// the failures and the overruns.
TEST(Periods, MergeKeepsTheExtremesOfTheFirstCpuToo)
{
    report::Periods first, last;
    for (const std::int64_t ns : {50'000, 3'810'000, 60'000}) {
        first.latenessNs.Record(ns);
        first.deviationNs.Record(ns);
        first.latenessBuckets.Record(ns);
    }
    first.partial = true;
    first.overruns = 2;
    first.firstOverrun = 7;
    first.Fail(3, "counter read failed");
    first.preemptions = 4;
    for (const std::int64_t ns : {40'000, 103'000}) {
        last.latenessNs.Record(ns);
        last.deviationNs.Record(-ns);
        last.latenessBuckets.Record(ns);
    }
    last.firstOverrun = 0;
    report::Periods all;
    all.Merge(first);
    all.Merge(last);
    EXPECT_EQ(all.latenessNs.Max(), 3'810'000);
    EXPECT_EQ(all.latenessNs.Min(), 40'000);
    EXPECT_EQ(all.deviationNs.Max(), 3'810'000);
    EXPECT_EQ(all.deviationNs.Min(), -103'000);
    EXPECT_EQ(all.latenessNs.Count(), 5u);
    EXPECT_TRUE(all.partial);
    EXPECT_EQ(all.overruns, 2);
    EXPECT_EQ(all.firstOverrun, 7);
    EXPECT_EQ(all.failed, 1);
    ASSERT_EQ(all.failures.size(), 1u);
    EXPECT_EQ(all.preemptions, std::optional<std::int64_t>(4));
}

TEST(WorstWakeups, KeepTheLatestAndMerge)
{
    report::WorstWakeups a, b;
    a.SetCapacity(2);
    b.SetCapacity(1);
    for (const std::int64_t ns : {5, 9, 1, 7}) a.Record({ns, ns == 9});
    b.Record({8, true});
    ASSERT_EQ(a.Count(), 2u);
    EXPECT_EQ(a.Sorted().front().latenessNs, 9);
    EXPECT_EQ(a.Sorted().back().latenessNs, 7);
    a.Merge(b);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.Sorted().back().latenessNs, 7);
    EXPECT_EQ(a.Preempted(), 2u) << "9 and 8";
}

TEST_F(ReportTest, RelativeSleepsAreLateByWhatTheyOverslept)
{
    timing::cTimer timer = Calibrated(0);
    // A 1.4 ms interval sleeps 1 ms where sleeps count whole milliseconds.
    os.QueueCounts({
        0,                                         // the start of the run
        1'090, 1'100, 1'100,                       // the first wake-up: Reset
        1'150, 2'400, 2'400, 2'400, 2'410, 2'410,  // asleep; woke 250 us late; Interval; Reset
        2'500, 3'520, 3'520, 3'520, 3'530, 3'530,  // asleep; woke 20 us late; Interval; Reset
    });
    const report::Periods periods = Measure(timer, {2, 1'400'000, report::SleepKind::Relative, false});
    EXPECT_EQ(waiter.sleeps, (std::vector<std::int64_t>{1'000'000, 1'000'000, 1'000'000}));
    EXPECT_TRUE(waiter.deadlines.empty());
    EXPECT_EQ(periods.intervalNs, 1'000'000);
    EXPECT_EQ(periods.latenessNs.Max(), 250'000);
    EXPECT_EQ(periods.latenessNs.Min(), 20'000);
    // Reset to Interval: 1,300 and 1,110 counts of a 1 ms sleep.
    EXPECT_EQ(periods.deviationNs.Max(), 300'000);
    EXPECT_EQ(periods.deviationNs.Min(), 110'000);
    EXPECT_TRUE(periods.deviationMs.empty()) << "no samples kept unless asked for";
}

TEST_F(ReportTest, AStopKeepsThePeriodsMeasuredOrNoneBeforeTheFirst)
{
    timing::cTimer timer = Calibrated(0);
    os.QueueCounts({1'000'000, 2'000'000, 2'000'000, 2'000'000, 3'000'000, 3'000'000, 3'000'000, 3'000'000, 3'000'000});
    waiter.stopAt = 3;
    const report::Periods some = Measure(timer, {10, kSecond, report::SleepKind::Absolute, false});
    EXPECT_TRUE(some.partial);
    EXPECT_TRUE(some.error.empty());
    EXPECT_EQ(some.Measured(), 1u);

    os.QueueCounts({5'000'000});
    waiter = FakeWaiter{};
    waiter.stopAt = 1;
    const report::Periods none = Measure(timer, {10, kSecond, report::SleepKind::Absolute, false});
    EXPECT_TRUE(none.partial);
    EXPECT_EQ(none.Measured(), 0u);
}

TEST_F(ReportTest, AnIntervalThatOverflowsFailsItsPeriodAndTheNextStartsAfresh)
{
    timing::cTimer timer = Calibrated(0);
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    os.QueueCounts({
        1'000'000,                                              // the start of the run
        2'000'000, kMin + 10, 2'000'000,                        // the first Reset reads a count that jumped far back
        3'000'000, 3'000'000, 3'000'000, 3'000'000, 3'000'000,  // woke; Interval overflows; Reset
        4'000'000, 4'000'000, 4'000'000, 4'000'000, 4'000'000,  // woke; Interval from the new start; Reset
    });
    const report::Periods periods = Measure(timer, {2, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(periods.failed, 1);
    ASSERT_EQ(periods.failures.size(), 1u);
    EXPECT_EQ(periods.failures[0].period, 1);
    EXPECT_EQ(periods.failures[0].reason, "interval: overflow");
    ASSERT_EQ(periods.Measured(), 1u);
    EXPECT_EQ(periods.deviationNs.Max(), 0);
    EXPECT_FALSE(periods.partial);
}

// Three periods of exactly 1 s at 1 MHz, with one counter read of the
// second period failing: the read numbered `failing` of the five that each
// period takes (the report's wake-up reading, the component's Interval, the
// report's reading after it, the component's Reset, the report's reading
// after that). The component does not test its Interval's read, which
// leaves a stale count.
TEST_F(ReportTest, APeriodWhoseCounterReadFailedIsAFailedPeriodNeverAFigure)
{
    const struct {
        int failing;
        std::int64_t period;  // the period that fails
        const char* reason;
        std::int64_t failedReads, failedResets;
    } cases[] = {
        {0, 2, "counter read failed", 1, 0},
        {1, 2, "interval: a reading outside the report's readings around it", 0, 0},
        {2, 2, "counter read failed", 1, 0},
        {3, 3, "reset: counter read failed", 0, 1},
        {4, 3, "counter read failed", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        Fresh();
        timing::cTimer timer = Calibrated(0);
        os.QueueCounts({0, 1'000'000, 1'000'000, 1'000'000});
        for (std::int64_t k = 1; k <= 3; ++k) {
            for (int read = 0; read < 5; ++read) {
                const std::int64_t now = (k + 1) * 1'000'000;
                if (k == 2 && read == c.failing) {
                    // A failed read: what it stored is the previous period's.
                    os.counterReads.push_back({now - 1'000'000, 0});
                } else {
                    os.counterReads.push_back({now, 1});
                }
            }
        }
        const report::Periods periods = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        EXPECT_EQ(periods.Measured(), 2u);
        ASSERT_EQ(periods.failures.size(), 1u);
        EXPECT_EQ(periods.failures[0].period, c.period);
        EXPECT_EQ(periods.failures[0].reason, c.reason);
        EXPECT_EQ(reader.FailedReads(), c.failedReads);
        EXPECT_EQ(periods.failedResets, c.failedResets);
        EXPECT_EQ(periods.deviationNs.Min(), 0) << "no figure from a failed read";
        EXPECT_EQ(periods.deviationNs.Max(), 0);
        EXPECT_EQ(periods.latenessNs.Max(), 0);
    }
}

TEST_F(ReportTest, AnErrorEndsThePeriodsAndKeepsThoseMeasured)
{
    timing::cTimer timer = Calibrated(0);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // The third deadline lies beyond the counter's range.
    os.QueueCounts({kMax - 2'500'000, kMax - 1'500'000, kMax - 1'500'000, kMax - 1'500'000});
    os.QueueCounts({kMax - 500'000, kMax - 500'000, kMax - 500'000, kMax - 500'000, kMax - 500'000});
    const report::Periods beyond = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(waiter.deadlines.size(), 2u) << "the first two deadlines fit, the third does not";
    EXPECT_EQ(beyond.Measured(), 1u);
    EXPECT_TRUE(beyond.partial);
    EXPECT_EQ(beyond.error, "the deadline of period 3 lies beyond the counter's 64-bit range");

    // The system refuses the third wait.
    waiter = FakeWaiter{};
    waiter.failAt = 3;
    os.QueueCounts({0, 1'000'000, 1'000'000, 1'000'000, 2'000'000, 2'000'000, 2'000'000, 2'000'000, 2'000'000});
    const report::Periods refused = Measure(timer, {5, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(refused.Measured(), 1u);
    EXPECT_TRUE(refused.partial);
    EXPECT_EQ(refused.error, std::string("the wait for a deadline: ") + std::strerror(EINVAL));

    // The counter does not answer at the start of the periods.
    os.counterReads.push_back({0, 0});
    const report::Periods dead = Measure(timer, {5, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(dead.Measured(), 0u);
    EXPECT_EQ(dead.error, "the counter did not answer at the start of the periods");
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

// Periods whose deviations and lateness are these, in nanoseconds.
report::Periods PeriodsOf(std::int64_t requested, const std::vector<std::int64_t>& deviations,
                          const std::vector<std::int64_t>& lateness)
{
    report::Periods periods;
    periods.requested = requested;
    periods.intervalNs = 1'000'000'000;
    for (const std::int64_t ns : deviations) periods.deviationNs.Record(ns);
    for (const std::int64_t ns : lateness) {
        periods.latenessNs.Record(ns);
        periods.latenessBuckets.Record(ns);
    }
    return periods;
}

// The metrics' lateness histogram: bounds in Prometheus' canonical text,
// values on a bound counted in its bucket, cumulative, +Inf and _count the
// periods measured, _sum in seconds; the per-run counts are gauges.
TEST(OpenMetrics, TheLatenessHistogramCountsAtOrBelowEachBoundInCanonicalText)
{
    report::Results r;
    r.periods = PeriodsOf(5, {0, 0, 0, 0, 0}, {10'000, 100'000, 1'000'000, 1'000'001, 2'000'000'000});
    r.backwardSteps = 3;
    const std::string text = report::ToOpenMetrics(r, report::BuildFigures(r), {}, 1.5e9);
    const auto sample = [&text](const std::string& le) {
        const std::string key = "timercheck_report_wakeup_lateness_seconds_bucket{interval=\"1\",le=\"" + le + "\"} ";
        const auto at = text.find(key);
        return at == std::string::npos ? std::string("missing") : text.substr(at + key.size(), text.find('\n', at) - at - key.size());
    };
    EXPECT_EQ(sample("1e-05"), "1");
    EXPECT_EQ(sample("5e-05"), "1");
    EXPECT_EQ(sample("0.0001"), "2") << text;
    EXPECT_EQ(sample("0.00025"), "2");
    EXPECT_EQ(sample("0.001"), "3");
    EXPECT_EQ(sample("0.0025"), "4");
    EXPECT_EQ(sample("1"), "4");
    EXPECT_EQ(sample("+Inf"), "5");
    EXPECT_NE(text.find("timercheck_report_wakeup_lateness_seconds_count{interval=\"1\"} 5\n"), std::string::npos);
    EXPECT_NE(text.find("timercheck_report_wakeup_lateness_seconds_sum{interval=\"1\"} 2.002110001\n"), std::string::npos)
        << text;
    EXPECT_NE(text.find("# TYPE timercheck_report_backward_steps gauge\ntimercheck_report_backward_steps 3\n"),
              std::string::npos);
    EXPECT_EQ(text.find("_total"), std::string::npos) << "no counter family: each run counts anew";
}

std::string TextOf(const report::Results& r)
{
    std::ostringstream out;
    report::WriteHeader(out, r);
    report::WriteCounter(out, r);
    report::WriteGranularity(out, r);
    report::WriteSpeedTestHeading(out);
    report::WriteLongSpeedTest(out, r);
    report::WritePeriods(out, r);
    report::WriteTimeSync(out, r);
    report::WriteContext(out, r);
    return out.str();
}

// The text report's layout, from one fixed set of results: section order,
// labels, alignment, units, number formats and the histogram's bars.
TEST(TextReport, LaysOutEverySectionFromTheResults)
{
    report::Results r;
    r.version = "9.8.7";
    r.highResolution = true;
    r.frequency = 10'000'000;
    r.resolution = "1/10000000 seconds";
    r.apiOverheadCounts = 3;
    r.readCostPairs = 10'000;
    r.readCost = report::ReadCost{{10'000, 100, 200, 300, 400, 12'345.6}, 0.0005};
    r.granularity = report::Granularity{10'000, 1, 0.25, 0};
    r.speed = report::SpeedTests{100, 1e-7, {}, 65'535, 0.000065535};
    r.settings.policy = "SCHED_OTHER";
    r.settings.slackNs = 50'000;
    r.periods = PeriodsOf(4, {500'000, -250'000, 1'500'000, 0}, {100'000, 200'000, 300'000, 3'000'000});
    r.backwardSteps = 2;
    r.failedReads = 1;
    r.timerResolution = report::TimerResolution{"CLOCK_MONOTONIC", 1, true, {}, {}, {}, {}, {}, {}, {}, {}};
    r.timeSync = report::TimeSync{"CLOCK_MONOTONIC_RAW", report::Drift{-1.25, 0.01}, {}, {true, 12.5, 16'000, 4, {}, {}, {}, {}}};
    r.system = report::SystemInfo{"Test OS 1", "Kernel 2.3", "A processor", 4, "tsc", {"tsc", "hpet"}, {}, {}, {}};
    r.allowedCpus = {0, 1, 2, 3};

    EXPECT_EQ(TextOf(r),
              "timercheck-report 9.8.7: the high-resolution counter and one-second timers\n"
              "\n"
              "Counter\n"
              "  high resolution          yes\n"
              "  frequency                10000000 counts per second\n"
              "  resolution               1/10000000 seconds\n"
              "  calibrated read cost     3 counts (300.0 ns): the component's own APIOverhead, taken off each interval\n"
              "  read cost                min 100.0  median 200.0  p99 400.0  max 12345.6 ns, over 10000 pairs\n"
              "  pairs over 10x median    0.050 %\n"
              "\n"
              "Granularity, 10000 successive readings\n"
              "  smallest step            1 counts (100.0 ns)\n"
              "  equal successive reads   25.00 %\n"
              "\n"
              "Speed test\n"
              "  65535 passes             6.5535e-05 seconds, 1.000 ns per pass\n"
              "\n"
              "Timer periods of 1 s, 4 measured\n"
              "  waits                    absolute deadlines, slack 50 us, SCHED_OTHER priority 0, any CPU\n"
              "  power management         no PM QoS held, memory not locked\n"
              "  deviation from 1 s       min -0.250  median +0.000  p95 n/a  max +1.500 ms\n"
              "  wake-up lateness         min +0.100  mean +0.900  median +0.200  p95 n/a  p99 n/a  p99.9 n/a  max +3.000 ms, 4 periods; p95 needs 20, p99 100, p99.9 1000\n"
              "  lateness histogram\n"
              "         <= 128 us  ######################################## 1\n"
              "         <= 256 us  ######################################## 1\n"
              "         <= 512 us  ######################################## 1\n"
              "       <= 1.024 ms                                           0\n"
              "       <= 2.048 ms                                           0\n"
              "       <= 4.096 ms  ######################################## 1\n"
              "  overruns                 0: every deadline was waited for\n"
              "  backward steps           2 over the whole run\n"
              "  failed reads             1 of the report's own reads of the counter over the whole run\n"
              "\n"
              "System timer\n"
              "  resolution of CLOCK_MONOTONIC 1 ns (high-resolution timers active)\n"
              "\n"
              "Time discipline\n"
              "  against CLOCK_MONOTONIC_RAW -1.250 ppm, give or take 0.010 ppm (positive: the counter runs fast)\n"
              "  NTP                      synchronised; frequency correction +12.500 ppm, maximum error 16 ms\n"
              "\n"
              "Context\n"
              "  system                   Test OS 1\n"
              "  kernel                   Kernel 2.3\n"
              "  processor                A processor, 4 logical\n"
              "  CPUs allowed             0 1 2 3\n"
              "  clocksource              tsc (available: tsc hpet)\n");
}

// The speed test's row says when the component's figure lies under one
// count of the counter, as a 100-pass loop does at 10 MHz.
// Lateness of seconds: the histogram's bounds in a unit that keeps them
// short, every bar starting in the same column.
TEST(TextReport, TheHistogramBoundsStayShortAndAlignedPastASecond)
{
    report::Results r;
    r.frequency = 1'000'000'000;
    r.periods = PeriodsOf(4, {0, 0, 0, 0}, {300, 600'000, 1'500'000'000, 5'000'000'000});
    std::ostringstream out;
    report::WritePeriods(out, r);
    const std::string text = out.str();
    for (const char* bound : {"<= 1 us", "<= 1.024 ms", "<= 2.097 s", "<= 8.389 s"}) {
        EXPECT_NE(text.find(bound), std::string::npos) << bound << " in\n" << text;
    }
    EXPECT_EQ(text.find("e+"), std::string::npos) << text;
    std::size_t column = std::string::npos;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" <= ") == std::string::npos) continue;
        const std::size_t bar = line.find_first_of("# ", line.find(" us") != std::string::npos ? line.find(" us") + 3
                                                        : line.find(" ms") != std::string::npos ? line.find(" ms") + 3
                                                                                                : line.find(" s") + 2);
        if (column == std::string::npos) column = bar;
        EXPECT_EQ(bar, column) << line;
    }
}

TEST(TextReport, ASpeedUnderOneCountIsSaidToBeNoMeasurement)
{
    const auto text = [](double seconds) {
        report::Results r;
        r.frequency = 10'000'000;
        r.speed = report::SpeedTests{100, seconds, {}, 65'535, 0.0001};
        std::ostringstream out;
        report::WriteLongSpeedTest(out, r);
        return out.str();
    };
    EXPECT_EQ(text(0), "  100 passes               0 seconds: under one count of the counter (100 ns), so no measurement\n"
                       "  65535 passes             0.0001 seconds, 1.526 ns per pass\n");
    EXPECT_EQ(text(2e-7), "  65535 passes             0.0001 seconds, 1.526 ns per pass\n") << "two counts carry a figure";
}

// The periods section when the run was stopped before any period, and when
// periods failed: it says so instead of printing summaries of nothing.
TEST(TextReport, SaysWhenNoPeriodWasMeasuredAndWhichFailed)
{
    const auto periods = [](report::Periods p, const char* stoppedBy) {
        report::Results r;
        r.settings.policy = "SCHED_OTHER";
        r.periods = std::move(p);
        r.stoppedBy = stoppedBy;
        std::ostringstream out;
        report::WritePeriods(out, r);
        return out.str();
    };
    report::Periods none = PeriodsOf(10, {}, {});
    none.partial = true;
    EXPECT_EQ(periods(none, "SIGTERM"),
              "\n"
              "Timer periods of 1 s, partial: none of 10 measured before SIGTERM\n"
              "  waits                    absolute deadlines, SCHED_OTHER priority 0, any CPU\n"
              "  power management         no PM QoS held, memory not locked\n"
              "  periods                  no period was measured\n"
              "  overruns                 0: every deadline was waited for\n"
              "  backward steps           0 over the whole run\n"
              "  failed reads             0 of the report's own reads of the counter over the whole run\n");
    report::Periods failing = PeriodsOf(4, {250'000, 500'000}, {100'000, 100'000});
    failing.failed = 2;
    failing.failures = {{2, "interval: overflow"}, {3, "interval: overflow"}};
    const std::string text = periods(failing, "");
    EXPECT_NE(text.find("Timer periods of 1 s, 2 of 4 measured\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  failed periods           2 (interval: overflow: 2)\n"), std::string::npos) << text;

    // Overruns, stopped time and implausible readings each say what they are.
    report::Periods troubled = PeriodsOf(10, {0, 0}, {100'000, 100'000});
    troubled.overruns = 3;
    troubled.stopped = 1;
    troubled.stoppedNs = 3'000'000'000;
    troubled.failed = troubled.implausible = 1;
    troubled.failures = {{4, "the counter moved -4 s against RAW's 1 s"}};
    troubled.independentClock = "RAW";
    const std::string trouble = periods(troubled, "");
    EXPECT_NE(trouble.find("Timer periods of 1 s, 2 of 10 measured\n"), std::string::npos) << trouble;
    EXPECT_NE(trouble.find("  overruns                 3 deadlines had passed before the thread could wait for them\n"),
              std::string::npos) << trouble;
    EXPECT_NE(trouble.find("  stopped                  1 period, 3 s taken from the run; left out of the figures\n"),
              std::string::npos) << trouble;
    EXPECT_NE(trouble.find("  implausible readings     1 of the failed periods: the counter disagreed with RAW\n"),
              std::string::npos) << trouble;
}

}  // namespace

// The CPUs' counters from fixed texts of /proc/stat, /proc/interrupts and
// /proc/softirqs: the measured CPUs' columns and lines, and all CPUs'.
TEST(ProcCounters, ReadTheMeasuredCpusAndAll)
{
    const char* stat = "cpu  100 0 50 9000 0 0 0 300 0 0\n"
                       "cpu0 50 0 25 4500 0 0 0 100 0 0\n"
                       "cpu2 50 0 25 4500 0 0 0 200 0 0\n"
                       "intr 12345 0 7 0\n"
                       "ctxt 999\n"
                       "softirq 678 0 1 2\n";
    report::SystemCounters counters;
    report::ReadProcStat(stat, {2}, 100, counters);
    EXPECT_EQ(counters.all.stealSeconds, 3.0);
    EXPECT_EQ(counters.measured.stealSeconds, 2.0);
    EXPECT_EQ(counters.all.interrupts, 12345);
    EXPECT_EQ(counters.all.softirqs, 678);
    report::SystemCounters unlisted;
    report::ReadProcStat(stat, {1}, 100, unlisted);
    EXPECT_FALSE(unlisted.measured.stealSeconds) << "CPU 1 has no line: offline";
    EXPECT_FALSE(counters.everyCpu);
    report::SystemCounters both;
    report::ReadProcStat(stat, {0, 2}, 100, both);
    EXPECT_TRUE(both.everyCpu);
    EXPECT_EQ(both.stealByCpu, (std::vector<std::optional<double>>{1.0, 2.0}));

    // The header names the online CPUs, not always from 0; ERR and MIS are
    // totals of one column.
    const char* interrupts = "           CPU0       CPU2\n"
                             "  0:         10          1   IO-APIC   2-edge      timer\n"
                             "LOC:       5000       7000   Local timer interrupts\n"
                             "ERR:          3\n"
                             "MIS:          0\n";
    EXPECT_EQ(report::SumOfCpuColumns(interrupts, {2}), 7001);
    EXPECT_EQ(report::SumOfCpuColumns(interrupts, {0, 2}), 12011);
    EXPECT_FALSE(report::SumOfCpuColumns(interrupts, {1}));
    const char* softirqs = "                    CPU0       CPU2\n"
                           "          HI:          1          2\n"
                           "       TIMER:        560        580\n";
    EXPECT_EQ(report::SumOfCpuColumns(softirqs, {0}), 561);
    EXPECT_FALSE(report::SumOfCpuColumns("", {0}));
}

// The measured CPUs' governors and idle states, merged: what a wake-up on
// any of them can meet.
TEST(PowerStates, TheMeasuredCpusAreMerged)
{
    EXPECT_EQ(report::MergedGovernors({"performance", "", "powersave", "performance"}), "performance, powersave");
    EXPECT_EQ(report::MergedGovernors({"", ""}), "");
    report::SystemInfo mixed;
    mixed.governor = "performance, powersave";
    EXPECT_TRUE(mixed.HasGovernor("powersave"));
    EXPECT_TRUE(mixed.HasGovernor("performance"));
    EXPECT_FALSE(mixed.HasGovernor("power"));

    // C6 is disabled on CPU 0 only, and slower to leave on CPU 1; C10 is
    // disabled on both; C3 only CPU 1 has.
    const std::vector<report::IdleState> merged = report::MergedIdleStates({
        {{"POLL", 0, false}, {"C6", 170, true}, {"C10", 890, true}},
        {{"POLL", 0, false}, {"C3", 40, false}, {"C6", 200, false}, {"C10", 900, true}},
    });
    ASSERT_EQ(merged.size(), 4u);
    const auto named = [&merged](const std::string& name) {
        return *std::find_if(merged.begin(), merged.end(), [&name](const report::IdleState& s) { return s.name == name; });
    };
    EXPECT_FALSE(named("C6").disabled);
    EXPECT_EQ(named("C6").exitLatencyUs, 200);
    EXPECT_TRUE(named("C10").disabled);
    EXPECT_EQ(named("C10").exitLatencyUs, 900);
    EXPECT_FALSE(named("C3").disabled);
}
