// The clocks table: figures from scripted readings, failed and implausible rows, verdicts.

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

#include "report/measure/clock_figures.h"
#include "report/measure/measure.h"

namespace {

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
        {"a step no longer than a read",
         {"fine", ClockKind::Interval, false, 1, 1, {}},
         {20, 20, 30},
         {0, 20, 40, 60},
         20,
         0,
         true,
         0,
         "intervals"},
        {"the component's counter",
         {"counter", ClockKind::Interval, true, 1, 1, {}},
         {40, 40},
         {0, 30, 60},
         30,
         0,
         true,
         0,
         "intervals (the component's counter)"},
        {"a tick-driven clock",
         {"coarse", ClockKind::Coarse, false, 1, 4e6, {}},
         {2, 2, 3},
         {0, 0, 0, 4'000'000, 4'000'000},
         4e6,
         0.75,
         false,
         0,
         "coarse"},
        {"a clock that steps back",
         {"jumpy", ClockKind::Interval, false, 1, 1, {}},
         {20},
         {100, 50, 150},
         100,
         0,
         false,
         1,
         "not for intervals: it stepped back"},
        {"a clock that never advanced",
         {"stuck", ClockKind::Interval, false, 1, 1, {}},
         {20},
         {5, 5, 5},
         0,
         1,
         false,
         0,
         "coarse intervals"},
        {"units of 100 ns",
         {"wall", ClockKind::Wall, false, 100, 100, {}},
         {30, 30},
         {0, 1, 2},
         100,
         0,
         false,
         0,
         "wall time"},
        {"a coarse wall clock",
         {"coarse wall", ClockKind::Wall, false, 1, 4e6, {}},
         {3},
         {0, 4'000'000},
         4e6,
         0,
         false,
         0,
         "wall time, coarse"},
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
    const report::ClockFigures missing = report::MissingClock(
        {"QueryInterruptTimePrecise", report::ClockKind::Interval, false, 100, 100, {}}, "no such function");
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
    EXPECT_EQ(timing.failed,
              "not measured: the clock that times its reads failed 1 time (this clock answered every read)");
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
    const report::IndependentClock clock{
        [&independent]() -> std::optional<std::int64_t> { return independent += 1'000'000; }, 0};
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

}  // namespace
