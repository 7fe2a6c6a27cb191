// cTimer::SpeedTest: times a fixed integer loop with the performance counter
// and reports the result in a message box.

#include "platform/kernel32.h"
#include "platform/text.h"
#include "timing/checked.h"
#include "timing/ctimer.h"

namespace timing {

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

double cTimer::SpeedTest()
{
    platform::QueryPerformanceCounter(mStartCount.RawStorage());
    RunSpeedLoop(mIteration);
    platform::QueryPerformanceCounter(mStopCount.RawStorage());
    platform::QueryPerformanceFrequency(mFrequency.RawStorage());

    const Currency elapsed = (mStopCount - mStartCount) - mAPIOverhead;
    const double speed = CheckedDivide(elapsed.ToDouble(), mFrequency.ToDouble());

    const String report = u"Is high resolution timer : " + platform::BooleanToText(mHighResolution)
                          + u"\r\nFrequence : " + mFrequence
                          + u"\r\nAPI Overhead :" + platform::CurrencyToText(mAPIOverhead)
                          + u"\r\nSpeed : " + platform::DoubleToText(speed) + u" seconds";
    platform::ShowMessageBox(kReportTitle, report, kReportStyle);
    return speed;
}

}  // namespace timing
