// The speed test's measurement: a fixed integer loop timed with the
// performance counter. Apart from the report box (speed_test.cpp), so
// that a program that measures without a box links none.

#include "platform/kernel32.h"
#include "timing/checked.h"
#include "timing/ctimer.h"

namespace timercheck::timing {

namespace {

// The timed work: passes 1 to `count` each add the pass number to a running
// sum, both additions checked. The empty asm makes the compiler treat the
// sum as read and rewritten after every pass, so it can neither fold the
// loop into a formula nor vectorise or drop it; the loop costs what its
// additions cost. Inlined, so no call stands between the counter reads.
[[gnu::always_inline]] inline void RunSpeedLoop(std::int32_t count)
{
    std::int32_t sum = 0;
    for (std::int32_t i = 1; i <= count; i = CheckedAdd(i, 1)) {
        sum = CheckedAdd(sum, i);
        asm volatile("" : "+r"(sum));
    }
}

}  // namespace

double cTimer::TimeSpeedLoop()
{
    platform::QueryPerformanceCounter(mStartCount.RawStorage());
    RunSpeedLoop(mIteration);
    platform::QueryPerformanceCounter(mStopCount.RawStorage());
    platform::QueryPerformanceFrequency(mFrequency.RawStorage());

    const Currency elapsed = (mStopCount - mStartCount) - mAPIOverhead;
    return CheckedDivide(elapsed.ToDouble(), mFrequency.ToDouble());
}

}  // namespace timercheck::timing
