// The component against this platform's real counter calls: no fake, no
// hard-coded frequency.

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/kernel32.h"
#include "platform/text.h"
#include "timing/ctimer.h"

namespace {

TEST(RealCounter, ANewTimerHasAHighResolutionCounterAndMeasuresASleep)
{
    std::int64_t frequency = 0;
    timercheck::platform::QueryPerformanceFrequency(&frequency);
    ASSERT_GT(frequency, 0);

    timercheck::timing::cTimer timer;
    EXPECT_EQ(timer.HighResolution(), timercheck::platform::True);
    EXPECT_EQ(timer.Frequence(), u"1/"
                                     + timercheck::platform::CurrencyToText(
                                         timercheck::timing::Currency::FromRaw(frequency) * std::int16_t{10'000})
                                     + u" seconds");
    EXPECT_GE(timer.APIOverhead().Raw(), 0);

    timer.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Counter-mode intervals are counts / 10,000, so the stored integer is
    // the count of the span less one read.
    EXPECT_GE(timer.Interval().Raw(), frequency / 20);
}

TEST(RealCounter, TickModeMeasuresASleepInMilliseconds)
{
    timercheck::timing::cTimer timer;
    timer.High(timercheck::platform::False);
    timer.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // The tick count may be as coarse as 16 ms on Windows.
    EXPECT_GE(timer.Interval().ToDouble(), 50.0 - 16.0);
}

}  // namespace
