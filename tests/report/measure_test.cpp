// The measurements: the read cost, the drift brackets and the periods, against the
// scripted fake counter and the fake system.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <vector>

#include "measure_fixture.h"
#include "report/measure/measure.h"
#include "timing/ctimer.h"

namespace {

using report_test::FakeOs;
using report_test::QueueWakeUps;
using report_test::ReportTest;

// A reference clock that runs `ppm` slower than a 1 GHz counter, read with
// brackets `width` counts wide: the reference reading falls in the middle.
class FakeClockPair final : public report_test::FakeOs {
public:
    FakeClockPair(double ppm, std::int64_t width) : mPpm(ppm), mWidth(width) {}
    void Advance(std::int64_t ns) { mNow += ns; }
    // Each read takes half the bracket's width: the counter, then the
    // reference, then the counter again.
    std::optional<std::int64_t> ComponentCounter() override
    {
        const std::int64_t now = mNow;
        mNow += mWidth / 2;
        return now;
    }
    std::optional<std::int64_t> ReferenceClockNs() override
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
    struct Widening final : report_test::FakeOs {
        std::int64_t now = 0, step = 100;
        int reads = 0, failAt = 0;
        std::optional<std::int64_t> ComponentCounter() override
        {
            now += step;
            return ++reads == failAt ? std::nullopt : std::optional<std::int64_t>(now);
        }
        std::optional<std::int64_t> ReferenceClockNs() override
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
    timercheck::timing::cTimer timer = Calibrated(10);
    // The report reads the counter around each of the component's reads.
    os.QueueCounts({
        1'000'000,                                              // the start of the run
        2'000'040, 2'000'050, 2'000'055,                        // the first wake-up: Reset
        3'000'100, 3'000'120, 3'000'125, 3'000'130, 3'000'135,  // woke 100 late; Interval; Reset
        4'000'050, 4'000'070, 4'000'075, 4'000'080, 4'000'085,  // woke 50 late; Interval; Reset
    });
    std::vector<std::int64_t> progress;
    const report::Periods periods = Measure(timer, {2, kSecond, report::SleepKind::Absolute, true},
                                            [&](std::int64_t done, std::int64_t, double) { progress.push_back(done); });

    EXPECT_EQ(system.deadlines, (std::vector<std::int64_t>{2'000'000, 3'000'000, 4'000'000}));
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
        timercheck::timing::cTimer timer = Calibrated(10);
        os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055, 3'000'100, 3'000'120, 3'000'125, 3'000'130,
                        3'000'135, 4'000'050, 4'000'070, 4'000'075, 4'000'080, 4'000'085});
        system = FakeOs{};
        system.offCpu = c.offCpu;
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
    timercheck::timing::cTimer timer = Calibrated(10);
    os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055, 3'000'100, 3'000'120, 3'000'125, 3'000'130, 3'000'135});
    system = FakeOs{};
    const report::Periods unknown = Measure(timer, {1, kSecond, report::SleepKind::Absolute, false});
    EXPECT_FALSE(unknown.preemptions);
    EXPECT_FALSE(unknown.runQueueNs);
    EXPECT_EQ(unknown.worst.KeptFromCpu(), 0u);
}

// The context switches cost a second system call: they are read only
// where the thread came onto its CPU other than once a wait since the last
// read. Of three periods late by 50, 70 and 60 us, the first two are read
// (each may be among the worst then) and the third is not; 70 us is the
// worst.
TEST_F(ReportTest, TheContextSwitchesAreReadWhereTheArrivalsSayTheCpuWasTakenAway)
{
    using report::OffCpu;
    constexpr std::optional<std::int64_t> none;
    struct Case {
        const char* what;
        std::vector<OffCpu> runQueue;  // after periods 1 and 2
        std::vector<OffCpu> whole;     // at the start, at each read that needs it, at the end
        int wholeReads;
        std::size_t worstPreempted;
        std::int64_t preemptions;
    };
    const Case cases[] = {
        {"one arrival a wait: the switches read at the start and the end only",
         {{none, 0, -1, none, 11}, {none, 0, -1, none, 12}},
         {{0, 0, -1, 40, 10}, {0, 0, -1, 43, 13}},
         2,
         0,
         0},
        {"two arrivals in period 2: preempted",
         {{none, 0, -1, none, 11}, {none, 0, -1, none, 13}},
         {{0, 0, -1, 40, 10}, {1, 0, -1, 41, 13}, {1, 0, -1, 43, 14}},
         3,
         1,
         1},
        {"none in period 2, whose wait did not sleep: read whole all the same",
         {{none, 0, -1, none, 11}, {none, 0, -1, none, 11}},
         {{0, 0, -1, 40, 10}, {0, 0, -1, 41, 11}, {0, 0, -1, 43, 12}},
         3,
         0,
         0},
        {"arrivals not counted: every read whole",
         {},
         {{0, 0, -1, 40}, {0, 0, -1, 41}, {1, 0, -1, 42}, {1, 0, -1, 43}},
         4,
         1,
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        timercheck::timing::cTimer timer = Calibrated(0);
        QueueWakeUps(os, {3'000'050, 4'000'070, 5'000'060});
        system = FakeOs{};
        system.runQueue = c.runQueue;
        system.offCpu = c.whole;
        const report::Periods periods = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        ASSERT_EQ(periods.Measured(), 3u);
        EXPECT_EQ(system.offCpuReads, c.wholeReads);
        ASSERT_EQ(periods.worst.Count(), 1u);
        EXPECT_EQ(periods.worst.Sorted().front().latenessNs, 70'000);
        EXPECT_EQ(periods.worst.Preempted(), c.worstPreempted);
        EXPECT_EQ(periods.preemptions, c.preemptions);
        EXPECT_EQ(periods.voluntarySwitches, 3) << "the totals come from whole reads";
    }
}

// The thread's counters cost microseconds to read: they are read after
// the wake-ups that may be among the worst, once in 16 periods and after
// the periods that the sample takes, not after every one. What grew since the last read is given to the late
// wake-up less the lateness of the periods in between, the most that
// their own waits can have been. Of 1,000 periods 50 us late, with 1 us
// of run-queue wait each, period 500 waits 1.9 ms more and is 2 ms late.
TEST_F(ReportTest, TheCausesAreReadAfterLateWakeUpsNotEveryPeriod)
{
    constexpr std::int64_t kPeriods = 1'000;
    std::vector<std::int64_t> woke;
    for (std::int64_t k = 1; k <= kPeriods; ++k) woke.push_back((k + 2) * 1'000'000 + (k == 500 ? 2'000 : 50));
    timercheck::timing::cTimer timer = Calibrated(0);
    QueueWakeUps(os, woke);
    system.offCpuAfter = [](std::size_t waits) {
        return report::OffCpu{0, static_cast<std::int64_t>(waits) * 1'000 + (waits >= 501 ? 1'900'000 : 0)};
    };
    const report::Periods periods = Measure(timer, {kPeriods, kSecond, report::SleepKind::Absolute, false});
    ASSERT_EQ(periods.Measured(), 1'000u);
    EXPECT_LT(system.offCpuReads, 200) << "not one a period: the worst, and two in 16";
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

// Over a long run the sample of all periods is read ever more rarely: of
// 64,000 periods all alike, the first 640 (the worst store filling), one in
// 16 (4,000), the first 1,000 periods after those and then about 1,300
// more: some 6,900, where reading both sides of one in 16 took 8,600.
TEST_F(ReportTest, ALongRunReadsTheCausesEverMoreRarely)
{
    constexpr std::int64_t kPeriods = 64'000;
    std::vector<std::int64_t> woke;
    for (std::int64_t k = 1; k <= kPeriods; ++k) woke.push_back((k + 2) * 1'000'000 + 50);
    timercheck::timing::cTimer timer = Calibrated(0);
    QueueWakeUps(os, woke);
    system.offCpuAfter = [](std::size_t waits) { return report::OffCpu{0, static_cast<std::int64_t>(waits) * 1'000}; };
    const report::Periods periods = Measure(timer, {kPeriods, kSecond, report::SleepKind::Absolute, false});
    ASSERT_EQ(periods.Measured(), static_cast<std::uint64_t>(kPeriods));
    EXPECT_LT(system.offCpuReads, 7'500);
    EXPECT_EQ(periods.sample.Count(), report::WakeupSample::kMostKept);
    EXPECT_EQ(periods.sample.KeptFromCpuShare(), 0.0) << "each with its own period's 1 us";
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

}  // namespace

namespace report_test {

// A long run keeps at most kMostKept of its worst wake-ups however many
// periods it has (1 % of 150,000 would be 1,500), and they are the latest.
TEST_F(ReportTest, TheWorstWakeUpsOfALongRunAreCapped)
{
    constexpr std::int64_t kPeriods = 150'000;
    timercheck::timing::cTimer timer = Calibrated(10);
    std::vector<std::int64_t> woke;
    woke.reserve(kPeriods);
    // Period j wakes 10 + j us late: the later the period, the later.
    for (std::int64_t j = 0; j < kPeriods; ++j) woke.push_back((j + 3) * 1'000'000 + 10 + j);
    QueueWakeUps(os, woke);
    const report::Periods periods = Measure(timer, {kPeriods, kSecond, report::SleepKind::Absolute, false});
    ASSERT_EQ(periods.Measured(), static_cast<std::uint64_t>(kPeriods));
    ASSERT_EQ(periods.worst.Count(), 1'000u) << "the cap that the docs give";
    const auto kept = periods.worst.Sorted();
    EXPECT_EQ(kept.front().latenessNs, (10 + kPeriods - 1) * 1'000);
    EXPECT_EQ(kept.back().latenessNs, (10 + kPeriods - static_cast<std::int64_t>(kept.size())) * 1'000);
}

}  // namespace report_test
