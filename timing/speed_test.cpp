// cTimer::SpeedTest: times a fixed integer loop with the performance counter
// (speed_loop.cpp) and reports the result in a message box.

#include "platform/text.h"
#include "timing/ctimer.h"

namespace timercheck::timing {

double cTimer::SpeedTest()
{
    const double speed = TimeSpeedLoop();

    const String report = u"Is high resolution timer : " + platform::BooleanToText(mHighResolution)
                          + u"\r\nFrequence : " + mFrequence + u"\r\nAPI Overhead :"
                          + platform::CurrencyToText(mAPIOverhead) + u"\r\nSpeed : " + platform::DoubleToText(speed)
                          + u" seconds";
    platform::ShowMessageBox(kReportTitle, report, kReportStyle);
    return speed;
}

}  // namespace timercheck::timing
