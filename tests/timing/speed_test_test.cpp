/*
 * Tests SpeedTest(), which reads the counter, runs a loop of Iteration() passes, reads the counter
 * again, queries the frequency, and shows a report box before returning the speed in seconds. The
 * speed is the count difference less the calibrated overhead, divided by the frequency. Readings
 * come from the scripted system, so the results do not depend on how long the loop really takes.
 * Failures are checked through the call log as well, which shows how far the run got before the
 * error.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "fake_system.h"
#include "platform/text.h"
#include "timing/ctimer.h"

namespace {

using timercheck::timing::cTimer;
using timercheck::timing::FloatingPointError;
using timercheck::timing::OverflowError;

class SpeedTestTest : public testing::Test {
protected:
    void SetUp() override { fake::ResetOs(); }

    // A timer calibrated with an overhead of `overhead` counts.
    cTimer Calibrated(std::int64_t overhead)
    {
        // 0 answers the constructor's probe; the other two counts are the calibration pair.
        os.QueueCounts({0, 100, 100 + overhead});
        cTimer timer;
        // Drops the constructor's calls, so the log that a test checks starts with its own first
        // action.
        os.calls.clear();
        return timer;
    }

    fake::System& os = fake::Os();
};

TEST_F(SpeedTestTest, ReportsTheFourLinesAndReturnsTheSpeedThatLineFourShows)
{
    // Speed is (stop - start - overhead) / frequency. The first row gives (10030 - 5000 - 30) /
    // 1000000000 = 5e-6, and the third gives (9 - 7 - 5) / 100 = -0.03.
    const struct {
        std::int64_t frequency;
        std::int64_t overhead;
        std::int64_t start, stop;
        double speed;
        const char16_t* report;
    } cases[] = {
        {1'000'000'000, 30, 5'000, 10'030, 5e-6,
         u"Is high resolution timer : True\r\nFrequence : 1/1000000000 seconds\r\n"
         u"API Overhead :0.003\r\nSpeed : 5e-06 seconds"},
        {1'000, 1, 0, 2'001, 2.0,
         u"Is high resolution timer : True\r\nFrequence : 1/1000 seconds\r\n"
         u"API Overhead :0.0001\r\nSpeed : 2 seconds"},
        // A coarse counter: the result may be negative and is not clamped.
        {100, 5, 7, 9, -0.0003 / 0.01,  // -0.029999999999999995 in binary
         u"Is high resolution timer : True\r\nFrequence : 1/100 seconds\r\n"
         u"API Overhead :0.0005\r\nSpeed : -0.03 seconds"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        fake::ResetOs();
        // Has to be set before the timer is built, because the constructor already queries the
        // frequency for its resolution text.
        os.frequency = c.frequency;
        cTimer timer = Calibrated(c.overhead);
        os.QueueCounts({c.start, c.stop});

        const double speed = timer.SpeedTest();

        EXPECT_EQ(os.calls, "CCFB");
        ASSERT_EQ(os.boxes.size(), 1u);
        EXPECT_EQ(os.boxes[0].text, c.report);
        EXPECT_EQ(os.boxes[0].style, 64u);
        EXPECT_EQ(os.boxes[0].title, cTimer::kReportTitle);
        EXPECT_DOUBLE_EQ(speed, c.speed);
        const auto& text = os.boxes[0].text;
        // Ties the displayed line to the returned value itself, so the two cannot drift apart even
        // where the table's speed is only matched approximately.
        EXPECT_EQ(text.substr(text.rfind(u"Speed : ")),
                  u"Speed : " + timercheck::platform::DoubleToText(speed) + u" seconds");
    }
}

TEST_F(SpeedTestTest, TheLoopOverflowsOnlyFromPass65536)
{
    // Zero and negative counts are accepted and still produce a report. 65,535 passes complete,
    // and any larger count throws.
    const struct {
        std::int32_t count;
        bool overflows;
    } cases[] = {{0, false},     {-7, false},       {100, false},     {65'535, false},
                 {65'536, true}, {1'000'000, true}, {INT32_MAX, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.count);
        fake::ResetOs();
        os.frequency = 1'000;
        cTimer timer = Calibrated(0);
        timer.Iteration(c.count);
        os.QueueCounts({10, 25});
        if (c.overflows) {
            EXPECT_THROW(timer.SpeedTest(), OverflowError);
            EXPECT_EQ(os.calls, "C") << "no stop reading, frequency query or box after an overflow";
            EXPECT_TRUE(os.boxes.empty());
            // The start reading that the loop began from stays in place.
            os.counterReads.clear();
            // The unused stop reading of 25 was cleared, so Interval() takes 60 and measures from
            // the loop's start of 10, giving 50.
            os.QueueCounts({60});
            EXPECT_EQ(timer.Interval().Raw(), 50);
        } else {
            // (25 - 10) / 1000 for every count, since the scripted readings ignore the number of
            // passes.
            EXPECT_DOUBLE_EQ(timer.SpeedTest(), 0.015);
            EXPECT_EQ(os.boxes.size(), 1u);
        }
    }
}

TEST_F(SpeedTestTest, AFrequencyOfZeroRaisesTheFloatingPointErrorWithoutABox)
{
    // With a frequency of zero, a nonzero span of 10 counts is a division by zero, while an empty
    // span is 0 / 0 and counts as an invalid operation.
    const struct {
        std::int64_t start, stop;
        FloatingPointError::Kind kind;
    } cases[] = {{10, 20, FloatingPointError::Kind::DivisionByZero},
                 {10, 10, FloatingPointError::Kind::InvalidOperation}};
    for (const auto& c : cases) {
        fake::ResetOs();
        cTimer timer = Calibrated(0);
        // Zeroed only after construction, so calibration runs normally and the error comes from
        // SpeedTest()'s own frequency query.
        os.frequency = 0;
        os.QueueCounts({c.start, c.stop});
        // A catch block is used because EXPECT_THROW would check the exception's type but not its
        // kind.
        try {
            timer.SpeedTest();
            ADD_FAILURE() << "no error raised";
        } catch (const FloatingPointError& error) {
            EXPECT_EQ(error.kind(), c.kind);
        }
        EXPECT_EQ(os.calls, "CCF");
        EXPECT_TRUE(os.boxes.empty());
    }
}

TEST_F(SpeedTestTest, TwoCallsShowTwoBoxesWithSeparateMeasurements)
{
    os.frequency = 1'000;
    cTimer timer = Calibrated(0);
    // The first call consumes 0 and 1000, the second 5000 and 7000, giving 1000 / 1000 and 2000 /
    // 1000.
    os.QueueCounts({0, 1'000, 5'000, 7'000});
    EXPECT_DOUBLE_EQ(timer.SpeedTest(), 1.0);
    EXPECT_DOUBLE_EQ(timer.SpeedTest(), 2.0);
    EXPECT_EQ(os.boxes.size(), 2u);
    EXPECT_EQ(os.boxes[0].title, os.boxes[1].title);
}

TEST_F(SpeedTestTest, UsesTheCounterInTickModeToo)
{
    os.frequency = 1'000;
    cTimer timer = Calibrated(0);
    timer.High(timercheck::platform::False);
    os.QueueCounts({0, 500});
    EXPECT_DOUBLE_EQ(timer.SpeedTest(), 0.5);
    EXPECT_EQ(os.calls, "CCFB");
    // Using the counter does not switch the timer's selected mode.
    EXPECT_EQ(timer.High(), timercheck::platform::False);
}

TEST_F(SpeedTestTest, MovesTheCounterStartOfAMeasurementInProgress)
{
    os.frequency = 1'000;
    cTimer timer = Calibrated(0);
    os.QueueCounts({1'000});
    timer.Reset();
    os.QueueCounts({5'000, 5'100});
    timer.SpeedTest();
    os.QueueCounts({6'000});
    // 6000 - 5000 = 1000. Had the start from Reset() survived, the result would be 5000. Callers
    // therefore lose a running counter measurement when they call SpeedTest().
    EXPECT_EQ(timer.Interval().Raw(), 1'000) << "measured from the speed test's first reading";
    EXPECT_EQ(timer.Frequence(), u"1/1000 seconds");
}

TEST_F(SpeedTestTest, TheReportIsCompleteBeforeTheBoxOpens)
{
    os.frequency = 1'000;
    cTimer timer = Calibrated(0);
    os.QueueCounts({0, 250});
    // What runs while the box is open (the window's timers) may move the
    // component's readings, but not what this call shows or returns.
    os.whileBoxOpen = [&] {
        // This Reset() moves the start to 9999 while SpeedTest() is still waiting on the box. The
        // speed must already be fixed at 250 / 1000 = 0.25 by then.
        os.QueueCounts({9'999});
        timer.Reset();
    };
    EXPECT_DOUBLE_EQ(timer.SpeedTest(), 0.25);
    EXPECT_NE(os.boxes.at(0).text.find(u"Speed : 0.25 seconds"), timercheck::platform::String::npos);
}

}  // namespace
