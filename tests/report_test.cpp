// timercheck-report's statistics and measurements, against the scripted
// fake counter and a fake wait.

#include <gtest/gtest.h>

#include <cstdint>
#include <deque>
#include <limits>
#include <sstream>
#include <stdexcept>
#include <vector>

#include "fake_system.h"
#include "report/measure.h"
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

TEST(DriftPpm, IsTheCounterRateAgainstTheWallClock)
{
    // 10.00005 s of counter against 10 s of wall clock: 5 ppm fast.
    EXPECT_NEAR(report::DriftPpm(10'000'050'000, 10'000'000'000), 5.0, 1e-9);
    EXPECT_NEAR(report::DriftPpm(999'999'000, 1'000'000'000), -1.0, 1e-9);
    EXPECT_EQ(report::DriftPpm(0, 1'000'000'000), 0);
    EXPECT_EQ(report::DriftPpm(1'000'000, -5), 0);
}

// Waits that return at once, recording their deadlines; the wait numbered
// `interruptAt` (from 1) reports Ctrl-C.
class FakeWaiter final : public report::Waiter {
public:
    std::vector<std::int64_t> deadlines;
    int interruptAt = 0;
    std::deque<std::int64_t> walls;

    bool WaitUntil(std::int64_t deadline, std::int64_t) override
    {
        deadlines.push_back(deadline);
        return static_cast<int>(deadlines.size()) != interruptAt;
    }
    std::int64_t WallNanoseconds() override
    {
        const std::int64_t now = walls.front();
        walls.pop_front();
        return now;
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

    // A timer whose calibration finds a read cost of `overhead` counts.
    timing::cTimer Calibrated(std::int64_t overhead)
    {
        os.QueueCounts({0, 0, overhead});
        return timing::cTimer();
    }

    fake::System& os = fake::Os();
    report::CounterReader reader;
    FakeWaiter waiter;
};

TEST_F(ReportTest, ReadCostGivesPairCostsInNanosecondsAndTheShareOfOutliers)
{
    // Nine pairs of 2 counts (2 us at 1 MHz) and one of 50 counts.
    for (int i = 0; i < 9; ++i) os.QueueCounts({i * 100, i * 100 + 2});
    os.QueueCounts({5'000, 5'050});
    const report::ReadCost cost = report::MeasureReadCost(reader, 10, os.frequency);
    EXPECT_DOUBLE_EQ(cost.ns.min, 2'000);
    EXPECT_DOUBLE_EQ(cost.ns.median, 2'000);
    EXPECT_DOUBLE_EQ(cost.ns.max, 50'000);
    EXPECT_DOUBLE_EQ(cost.outlierShare, 0.1);
}

TEST_F(ReportTest, TheReaderCountsBackwardStepsAndFailedReads)
{
    os.QueueCounts({10, 5});
    os.counterReads.push_back({99, 0x10000});  // low 16 bits zero: a failed read
    os.QueueCounts({20});
    EXPECT_EQ(reader.Read(), 10);
    EXPECT_EQ(reader.Read(), 5);
    EXPECT_EQ(reader.Read(), 5) << "a failed read gives the previous count";
    EXPECT_EQ(reader.Read(), 20);
    EXPECT_EQ(reader.BackwardSteps(), 1);
    EXPECT_EQ(reader.FailedReads(), 1);
}

TEST_F(ReportTest, PeriodsAreMeasuredAsTimer1DoesOnDeadlinesOneSecondApart)
{
    timing::cTimer timer = Calibrated(10);
    os.QueueCounts({
        1'000'000,                       // the start of the run
        1'000'010,                       // Reset
        2'000'100, 2'000'120, 2'000'130,  // woke 100 late; Interval; Reset
        3'000'050, 3'000'070, 3'000'080,  // woke 50 late; Interval; Reset
        3'000'090,                       // the end of the run
    });
    // The wall clock saw 20 us less than the counter's 2.00009 s.
    waiter.walls = {0, 2'000'070'000};
    const report::Periods periods = report::MeasurePeriods(timer, 2, os.frequency, reader, waiter, {});

    EXPECT_EQ(waiter.deadlines, (std::vector<std::int64_t>{2'000'000, 3'000'000}));
    ASSERT_EQ(periods.deviationMs.size(), 2u);
    // Intervals less the 10-count overhead: 1,000,100 and 999,930 counts.
    EXPECT_NEAR(periods.deviationMs[0], 0.1, 1e-9);
    EXPECT_NEAR(periods.deviationMs[1], -0.07, 1e-9);
    EXPECT_NEAR(periods.latenessMs[0], 0.1, 1e-9);
    EXPECT_NEAR(periods.latenessMs[1], 0.05, 1e-9);
    ASSERT_TRUE(periods.driftPpm.has_value());
    EXPECT_NEAR(*periods.driftPpm, (2.00009 - 2.00007) / 2.00007 * 1e6, 1e-6);
    EXPECT_TRUE(periods.failures.empty());
    EXPECT_FALSE(periods.partial);
    EXPECT_EQ(periods.requested, 2);
}

TEST_F(ReportTest, AnInterruptedRunKeepsThePeriodsMeasuredAndIsPartial)
{
    timing::cTimer timer = Calibrated(0);
    os.QueueCounts({1'000'000, 1'000'000, 2'000'000, 2'000'000, 2'000'000, 2'500'000});
    waiter.walls = {0, 1'500'000'000};
    waiter.interruptAt = 2;
    std::vector<int> progress;
    const report::Periods periods = report::MeasurePeriods(
        timer, 10, os.frequency, reader, waiter, [&](int done, int total, double) {
            progress.push_back(done);
            EXPECT_EQ(total, 10);
        });
    EXPECT_TRUE(periods.partial);
    EXPECT_EQ(periods.requested, 10);
    EXPECT_EQ(periods.deviationMs.size(), 1u);
    EXPECT_EQ(progress, std::vector<int>{1});
    ASSERT_TRUE(periods.driftPpm.has_value());
    EXPECT_NEAR(*periods.driftPpm, 0.0, 1e-9);  // 1.5 s on both clocks
}

TEST_F(ReportTest, AStopBeforeTheFirstPeriodGivesNoPeriodAndNoDrift)
{
    timing::cTimer timer = Calibrated(0);
    os.QueueCounts({1'000'000, 1'000'000, 1'050'000});
    waiter.walls = {0, 50'000'000};
    waiter.interruptAt = 1;
    const report::Periods periods = report::MeasurePeriods(timer, 10, os.frequency, reader, waiter, {});
    EXPECT_TRUE(periods.partial);
    EXPECT_TRUE(periods.deviationMs.empty());
    EXPECT_FALSE(periods.driftPpm.has_value()) << "50 ms carries no drift figure";
}

TEST_F(ReportTest, AnIntervalThatOverflowsFailsItsPeriodAndTheNextStartsAfresh)
{
    timing::cTimer timer = Calibrated(0);
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    os.QueueCounts({
        1'000'000,                              // the start of the run
        kMin + 10,                              // Reset: a reading that jumped far back
        2'000'000, 2'000'000, 2'000'000,        // woke; Interval overflows; Reset
        3'000'000, 3'000'000, 3'000'000,        // woke; Interval from the new start; Reset
        3'000'100,                              // the end of the run
    });
    waiter.walls = {0, 2'000'100'000};
    const report::Periods periods = report::MeasurePeriods(timer, 2, os.frequency, reader, waiter, {});
    ASSERT_EQ(periods.failures.size(), 1u);
    EXPECT_EQ(periods.failures[0].period, 1);
    EXPECT_EQ(periods.failures[0].reason, "interval: overflow");
    ASSERT_EQ(periods.deviationMs.size(), 1u);
    EXPECT_NEAR(periods.deviationMs[0], 0.0, 1e-9);
    EXPECT_FALSE(periods.partial);
}

TEST_F(ReportTest, ADeadlineBeyondTheCounterRangeIsAnError)
{
    timing::cTimer timer = Calibrated(0);
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    os.QueueCounts({kMax - 1'500'000, kMax - 1'500'000, kMax - 500'000, kMax - 500'000, kMax - 500'000});
    waiter.walls = {0};
    EXPECT_THROW(report::MeasurePeriods(timer, 3, os.frequency, reader, waiter, {}), std::range_error);
    EXPECT_EQ(waiter.deadlines.size(), 1u) << "the first deadline fits, the second does not";
}

// The text report's layout, from one fixed set of results: section order,
// labels, alignment, units and number formats.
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
    r.periods = report::Periods{3, {0.5, -0.25, 1.5}, {0.1, 0.2, 0.3}, {}, -1.25, false};
    r.backwardSteps = 2;
    r.failedReads = 1;
    r.system = report::os::SystemInfo{"Test OS 1", "Kernel 2.3", "A processor", 4, "tsc", {"tsc", "hpet"}};

    std::ostringstream out;
    report::WriteHeader(out, r);
    report::WriteCounter(out, r);
    report::WriteGranularity(out, r);
    report::WriteSpeedTestHeading(out);
    report::WriteLongSpeedTest(out, r);
    report::WritePeriods(out, r);
    report::WriteContext(out, r);
    EXPECT_EQ(out.str(),
              "timercheck-report 9.8.7: the high-resolution counter and one-second timers\n"
              "\n"
              "Counter\n"
              "  high resolution          yes\n"
              "  frequency                10000000 counts per second\n"
              "  resolution               1/10000000 seconds\n"
              "  calibrated read cost     3 counts (300.0 ns)\n"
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
              "One-second timer periods, 3 measured\n"
              "  deviation from 1 s       min -0.250  median +0.500  p95 +1.500  max +1.500 ms\n"
              "  wake-up lateness         min +0.100  median +0.200  p95 +0.300  max +0.300 ms\n"
              "  counter drift            -1.250 ppm against the wall clock\n"
              "  backward steps           2 over the whole run\n"
              "  failed reads             1 over the whole run\n"
              "\n"
              "Context\n"
              "  system                   Test OS 1\n"
              "  kernel                   Kernel 2.3\n"
              "  processor                A processor, 4 logical\n"
              "  clocksource              tsc (available: tsc hpet)\n");
}

// The periods section when the run was stopped before any period, and when
// periods failed: it says so instead of printing summaries of nothing.
TEST(TextReport, SaysWhenNoPeriodWasMeasuredAndWhichFailed)
{
    const auto periods = [](const report::Periods& p, const char* stoppedBy) {
        report::Results r;
        r.periods = p;
        r.stoppedBy = stoppedBy;
        std::ostringstream out;
        report::WritePeriods(out, r);
        return out.str();
    };
    EXPECT_EQ(periods({10, {}, {}, {}, std::nullopt, true}, "SIGTERM"),
              "\n"
              "One-second timer periods, partial: none of 10 measured before SIGTERM\n"
              "  periods                  no period was measured\n"
              "  counter drift            none: no period was measured\n"
              "  backward steps           0 over the whole run\n"
              "  failed reads             0 over the whole run\n");
    EXPECT_EQ(periods({4, {0.25, 0.5}, {0.1, 0.1}, {{2, "interval: overflow"}, {3, "interval: overflow"}}, 0.5, false},
                      ""),
              "\n"
              "One-second timer periods, 2 of 4 measured\n"
              "  deviation from 1 s       min +0.250  median +0.375  p95 +0.500  max +0.500 ms\n"
              "  wake-up lateness         min +0.100  median +0.100  p95 +0.100  max +0.100 ms\n"
              "  failed periods           2 (interval: overflow: 2)\n"
              "  counter drift            +0.500 ppm against the wall clock\n"
              "  backward steps           0 over the whole run\n"
              "  failed reads             0 over the whole run\n");
}

}  // namespace
