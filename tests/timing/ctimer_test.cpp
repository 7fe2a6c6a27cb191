/*
 * Runs cTimer against a scripted operating system: each test queues the counter or tick readings,
 * and the `calls` log shows which system calls were made and in what order. Construction probes
 * the counter, and if that succeeds it queries the frequency and takes two more reads to find the
 * cost of one read. Reset() then stores a start, and Interval() reads again and subtracts. Counter
 * mode and tick mode keep separate starts, and High() selects between them. Readings must be
 * queued before the timer call that consumes them.
 */
#include "timing/ctimer.h"

#include <gtest/gtest.h>

#include <cstdint>

#include "fake_system.h"

namespace {

using timercheck::timing::cTimer;
using timercheck::timing::Currency;
using timercheck::timing::OverflowError;

class cTimerTest : public testing::Test {
protected:
    void SetUp() override { fake::ResetOs(); }
    void TearDown() override
    {
        // A leftover reading means the timer made fewer system calls than the test scripted, even
        // if its results looked right.
        EXPECT_TRUE(fake::Os().counterReads.empty()) << "scripted counter reads left unused";
        EXPECT_TRUE(fake::Os().ticks.empty()) << "scripted ticks left unused";
    }

    // A timer whose calibration reads are `start` and `start + overhead`.
    static cTimer Calibrated(std::int64_t overhead, std::int64_t start = 1'000)
    {
        // The first count answers the constructor's probe and the other two form the calibration
        // pair. With an overhead of 3 the queue is 999, 1000, 1003, and 1003 - 1000 gives 3.
        fake::Os().QueueCounts({start - 1, start, start + overhead});
        return cTimer();
    }

    // Bound before SetUp() runs and still used after the resets inside loops, so the tests rely on
    // ResetOs() restoring the same object in place.
    fake::System& os = fake::Os();
};

TEST_F(cTimerTest, ConstructionWithAWorkingCounterCalibratesAndRecordsTheResolution)
{
    os.frequency = 1'000'000'000;
    cTimer timer = Calibrated(3);
    // The probe comes first, then the frequency query, then the two calibration reads.
    EXPECT_EQ(os.calls, "CFCC");
    EXPECT_EQ(timer.High(), timercheck::platform::True);
    EXPECT_EQ(timer.HighResolution(), timercheck::platform::True);
    EXPECT_EQ(timer.Iteration(), 100);
    EXPECT_EQ(timer.Frequence(), u"1/1000000000 seconds");
    EXPECT_EQ(timer.APIOverhead().Raw(), 3);  // reads as 0.0003
}

TEST_F(cTimerTest, ConstructionWithAFailingCounterReportsNoHighResolutionAndRaisesNothing)
{
    // A flag whose low 16 bits are zero fails, whatever its upper bits hold.
    for (std::int32_t flag : {0, 0x10000, static_cast<std::int32_t>(0xFFFF0000u)}) {
        SCOPED_TRACE(flag);
        fake::ResetOs();
        os.counterReads.push_back({77, flag});
        cTimer timer;
        // A failed probe ends construction early: no frequency query and no calibration, hence the
        // empty resolution text and zero overhead below.
        EXPECT_EQ(os.calls, "C");
        EXPECT_EQ(timer.HighResolution(), timercheck::platform::False);
        // High() is the selected mode and not the outcome of the probe, so it stays True while
        // HighResolution() is False.
        EXPECT_EQ(timer.High(), timercheck::platform::True);
        EXPECT_EQ(timer.Frequence(), u"");
        EXPECT_EQ(timer.APIOverhead().Raw(), 0);

        os.counterReads.push_back({88, flag});
        EXPECT_NO_THROW(timer.Reset());
        EXPECT_EQ(timer.HighResolution(), timercheck::platform::False);
        EXPECT_EQ(timer.Frequence(), u"");
    }
}

TEST_F(cTimerTest, AnyFlagWithNonZeroLowBitsIsSuccess)
{
    // 0x8000 would be negative as a 16-bit value, and 0x12340001 has upper bits set as well; both
    // still count as success because the low half is not zero.
    for (std::int32_t flag : {1, -1, 0x8000, 0x12340001}) {
        fake::ResetOs();
        os.counterReads.push_back({1, flag});
        os.QueueCounts({2, 2});
        EXPECT_EQ(cTimer().HighResolution(), timercheck::platform::True) << flag;
    }
}

TEST_F(cTimerTest, CounterModeIntervalTakesTheOverheadOffUnclamped)
{
    // `expected` is the advance less the overhead of 3, so an advance of 1 gives 1 - 3 = -2
    // instead of stopping at zero.
    const struct {
        std::int64_t advance;
        std::int64_t expected;
    } cases[] = {{1'003, 1'000}, {3, 0}, {1, -2}, {0, -3}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.advance);
        cTimer timer = Calibrated(3);
        os.QueueCounts({50'000, 50'000 + c.advance});
        timer.Reset();
        EXPECT_EQ(timer.Interval().Raw(), c.expected);
    }
}

TEST_F(cTimerTest, CounterReadIsTheFirstThingResetAndIntervalDo)
{
    cTimer timer = Calibrated(0);
    os.calls.clear();
    os.QueueCounts({10, 20});
    timer.Reset();
    // Only the first call is checked because a successful Reset() goes on to refresh the
    // resolution.
    EXPECT_EQ(os.calls.front(), 'C');
    os.calls.clear();
    timer.Interval();
    EXPECT_EQ(os.calls, "C");
}

TEST_F(cTimerTest, SuccessiveIntervalsMeasureFromTheSameStart)
{
    cTimer timer = Calibrated(2);
    os.QueueCounts({100, 150, 400});
    timer.Reset();
    // 150 - 100 - 2 = 48, and then 400 - 100 - 2 = 298: Interval() leaves the start where it was.
    EXPECT_EQ(timer.Interval().Raw(), 48);
    EXPECT_EQ(timer.Interval().Raw(), 298);
}

TEST_F(cTimerTest, IntervalRaisesOverflowWhenTheReadingsLieTooFarApart)
{
    cTimer timer = Calibrated(0);
    os.QueueCounts({0, 5});
    timer.Reset();
    ASSERT_EQ(timer.Interval().Raw(), 5);
    // A start reading far below zero (as a failed read might leave) makes the
    // difference leave the range.
    os.counterReads.push_back({INT64_MIN, 0});
    // Reset() keeps the count even though its flag reports failure, so the start becomes INT64_MIN
    // and INT64_MAX minus it cannot fit in 64 bits.
    timer.Reset();
    os.QueueCounts({INT64_MAX});
    EXPECT_THROW(timer.Interval(), OverflowError);
    // Throwing does not disturb the stored start, so a second attempt fails the same way.
    os.QueueCounts({INT64_MAX});
    EXPECT_THROW(timer.Interval(), OverflowError);
}

TEST_F(cTimerTest, ResetRefreshesTheResolutionAndOverflowsOnAHugeFrequency)
{
    os.frequency = 125;
    cTimer timer = Calibrated(0);
    EXPECT_EQ(timer.Frequence(), u"1/125 seconds");

    os.QueueCounts({10});
    timer.Reset();
    EXPECT_EQ(timer.Frequence(), u"1/125 seconds");

    os.frequency = 3'579'545;
    os.QueueCounts({20});
    timer.Reset();
    EXPECT_EQ(timer.Frequence(), u"1/3579545 seconds");

    // The largest frequency that still fits once multiplied by 10,000: 9,223,372,036,854,770,000
    // is just below the 64-bit maximum. One more, as used next, exceeds it.
    os.frequency = 922'337'203'685'477;
    os.QueueCounts({30});
    timer.Reset();
    EXPECT_EQ(timer.Frequence(), u"1/922337203685477 seconds");

    os.frequency = 922'337'203'685'478;
    os.QueueCounts({40});
    EXPECT_THROW(timer.Reset(), OverflowError);
    // The text from the last successful Reset() survives the overflow.
    EXPECT_EQ(timer.Frequence(), u"1/922337203685477 seconds");
}

TEST_F(cTimerTest, ResetAfterAFailedReadRecoversWhenTheCounterAnswersAgain)
{
    cTimer timer = Calibrated(0);
    os.counterReads.push_back({0, 0});
    timer.Reset();
    // HighResolution() follows the latest counter read, not just the one made at construction.
    EXPECT_EQ(timer.HighResolution(), timercheck::platform::False);
    os.QueueCounts({10});
    timer.Reset();
    EXPECT_EQ(timer.HighResolution(), timercheck::platform::True);
}

TEST_F(cTimerTest, TickModeMeasuresWholeMillisecondsWithoutOverhead)
{
    // Ticks are taken as signed 32-bit values and their difference must fit the same range.
    // 0xFFFFFFF0 is -16, so 16 - (-16) = 32. 0x7FFFFFF6 to 0x8000000A goes from 2147483638 to
    // -2147483638, and that difference does not fit.
    const struct {
        std::uint32_t start;
        std::uint32_t now;
        bool overflows;
        std::int32_t expected;
    } cases[] = {
        {500, 750, false, 250},
        {0xFFFFFFF0u, 16, false, 32},         // across the unsigned wrap
        {0x7FFFFFF6u, 0x8000000Au, true, 0},  // 10 ms before 2^31, read 20 ms later
        {0x80000000u, 0x7FFFFFFFu, true, 0},
        {0x80000000u, 0x80000001u, false, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.start << " -> " << c.now);
        fake::ResetOs();
        // A nonzero overhead makes it visible if tick mode ever subtracted it.
        cTimer timer = Calibrated(7);
        timer.High(timercheck::platform::False);
        os.calls.clear();
        os.ticks = {c.start, c.now};
        timer.Reset();
        if (c.overflows) {
            EXPECT_THROW(timer.Interval(), OverflowError);
        } else {
            EXPECT_EQ(timer.Interval().Raw(), Currency::FromInt32(c.expected).Raw());
        }
        EXPECT_EQ(os.calls, "TT") << "tick mode reads nothing but the tick count";
    }
}

TEST_F(cTimerTest, TickModeWithoutATickResetMeasuresFromZero)
{
    cTimer timer = Calibrated(0);
    timer.High(timercheck::platform::False);
    os.ticks = {1'234, 0x80000010u};
    EXPECT_EQ(timer.Interval().Raw(), Currency::FromInt32(1'234).Raw());
    // 0x80000010 read as signed is -2147483632, and the tick start is still zero.
    EXPECT_EQ(timer.Interval().Raw(), Currency::FromInt32(-2'147'483'632).Raw());
}

TEST_F(cTimerTest, ModeSwitchBetweenResetAndIntervalMeasuresFromTheOtherClocksStart)
{
    cTimer timer = Calibrated(1);
    // Counter start at 100, tick start at 5,000.
    os.QueueCounts({100});
    timer.Reset();
    timer.High(timercheck::platform::False);
    os.ticks = {5'000};
    timer.Reset();

    timer.High(timercheck::platform::True);
    os.QueueCounts({160});
    // 160 - 100 - 1 = 59, so the Reset() made in tick mode left the counter start at 100.
    EXPECT_EQ(timer.Interval().Raw(), 59);

    timer.High(timercheck::platform::False);
    os.ticks = {5'040};
    EXPECT_EQ(timer.Interval().Raw(), Currency::FromInt32(40).Raw());
}

TEST_F(cTimerTest, SettersStoreTheirArgumentUnchanged)
{
    cTimer timer = Calibrated(0);
    // Zero, negative and extreme counts are stored without clamping or an error.
    for (std::int32_t n : {0, -5, INT32_MIN, INT32_MAX}) {
        timer.Iteration(n);
        EXPECT_EQ(timer.Iteration(), n);
    }
    // 1 is true but not -1: it selects counter mode and reads back as 1.
    timer.High(1);
    EXPECT_EQ(timer.High(), 1);
    os.QueueCounts({10, 15});
    timer.Reset();
    EXPECT_EQ(timer.Interval().Raw(), 5);
    EXPECT_EQ(os.ticks.size(), 0u);
    EXPECT_EQ(os.calls.find('T'), std::string::npos);
}

}  // namespace
