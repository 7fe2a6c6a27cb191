#include "timing/stopwatch.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>

#include "fake_system.h"

namespace {

using namespace std::chrono_literals;
using timercheck::Stopwatch;

class StopwatchTest : public testing::Test {
protected:
    void SetUp() override { fake::ResetOs(); }
    void TearDown() override { EXPECT_TRUE(os.counterReads.empty()) << "scripted counter reads left unused"; }

    // A stopwatch calibrated to a read cost of `overhead` counts and
    // started at `start`.
    Stopwatch Started(std::int64_t overhead, std::int64_t start)
    {
        os.QueueCounts({0, 0, overhead, start});
        return Stopwatch();
    }

    fake::System& os = fake::Os();
};

// Counts become nanoseconds at the counter's own frequency, less one
// read's cost, exactly and without overflow for spans of days.
TEST_F(StopwatchTest, ElapsedIsTheSpanInNanosecondsLessOneReadsCost)
{
    const struct {
        std::int64_t frequency, overhead, span;
        std::chrono::nanoseconds elapsed, readCost;
    } cases[] = {
        {1'000'000'000, 40, 1'000'000'040, 1s, 40ns},
        {10'000'000, 3, 10'000'003, 1s, 300ns},
        // Three days of a 10 MHz counter: span * 1e9 alone would not fit.
        {10'000'000, 0, 3 * 86'400 * 10'000'000LL + 1, 72h + 100ns, 0ns},
        // A 3 GHz counter: a third of a nanosecond per count, truncated.
        {3'000'000'000, 0, 4, 1ns, 0ns},
        // Shorter than one read's cost: a little below zero, not clamped.
        {1'000'000'000, 40, 30, -10ns, 40ns},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frequency);
        fake::ResetOs();
        os.frequency = c.frequency;
        Stopwatch watch = Started(c.overhead, 1'000);
        EXPECT_TRUE(watch.HighResolution());
        EXPECT_EQ(watch.CountsPerSecond(), c.frequency);
        EXPECT_EQ(watch.ReadCost(), c.readCost);
        os.QueueCounts({1'000 + c.span});
        EXPECT_EQ(watch.Elapsed(), c.elapsed);
    }
}

TEST_F(StopwatchTest, ACounterThatDoesNotAnswerGivesFalseAndNoTime)
{
    os.counterReads = {{0, 0}, {0, 0}};
    Stopwatch watch;
    EXPECT_FALSE(watch.HighResolution()) << "a plain bool, never the component's -1";
    EXPECT_EQ(watch.CountsPerSecond(), 0);
    EXPECT_EQ(watch.Elapsed(), 0ns);
}

// The speed test's figures come back; no box is shown, and the loop is
// timed by the two reads around it.
TEST_F(StopwatchTest, TheSpeedTestGivesItsFiguresAndShowsNoBox)
{
    os.frequency = 1'000'000;
    Stopwatch watch = Started(2, 100);
    os.QueueCounts({1'000, 1'502});
    const timercheck::SpeedTestFigures figures = watch.SpeedTest(1'000);
    EXPECT_TRUE(figures.highResolution);
    EXPECT_EQ(figures.countsPerSecond, 1'000'000);
    EXPECT_EQ(figures.readCost, 2us);
    EXPECT_EQ(figures.passes, 1'000);
    EXPECT_DOUBLE_EQ(figures.loop.count(), 500e-6);
    EXPECT_TRUE(os.boxes.empty());
}

// The speed test takes its whole range and refuses one pass more before it
// reads the counter; DoNotOptimize takes values of any kind, read or
// written, and leaves them as they were.
TEST_F(StopwatchTest, TheSpeedTestSaysItsRangeAndDoNotOptimizeKeepsValues)
{
    os.frequency = 1'000'000;
    Stopwatch watch = Started(0, 100);
    EXPECT_THROW(watch.SpeedTest(Stopwatch::kMostSpeedTestPasses + 1), timercheck::timing::OverflowError);
    os.QueueCounts({1'000, 1'100});
    EXPECT_EQ(watch.SpeedTest(Stopwatch::kMostSpeedTestPasses).passes, 65'535);

    struct Wide {
        std::int64_t parts[4];
    };
    int counter = 41;
    Wide wide{{1, 2, 3, 4}};
    const double fixed = 2.5;
    timercheck::DoNotOptimize(++counter);
    timercheck::DoNotOptimize(wide);
    timercheck::DoNotOptimize(fixed);
    const Wide constant{{5, 6, 7, 8}};
    timercheck::DoNotOptimize(constant);
    timercheck::DoNotOptimize(counter * 2);
    EXPECT_EQ(counter, 42);
    EXPECT_EQ(wide.parts[3], 4);
    EXPECT_EQ(constant.parts[0], 5);
}

}  // namespace
