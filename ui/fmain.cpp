/*
 * Drives four labels from one load step and two timer steps. Loading creates the cTimer that each
 * Timer1 tick reads and restarts. Timer2 needs no cTimer: its count lives only in Label2's text.
 */
#include "ui/fmain.h"

#include "platform/clock.h"
#include "platform/text.h"
#include "timing/checked.h"

namespace ui {

fMain::fMain(Label& label1, Label& label2, Label& label3, Label& label4)
    : Label1(label1), Label2(label2), Label3(label3), Label4(label4)
{}

void fMain::Form_Load()
{
    mTimer = std::make_unique<timercheck::timing::cTimer>();
    const double seconds = mTimer->SpeedTest();
    Label3.SetCaption(timercheck::platform::DoubleToText(seconds));
    // Keeps the time the report box stayed open out of the first interval.
    mTimer->Reset();
}

void fMain::Timer1_Timer()
{
    if (!mTimer) throw NoTimerError();
    const timercheck::timing::Currency interval = mTimer->Interval();
    Label4.SetCaption(timercheck::platform::CurrencyToText(interval));
    Label1.SetCaption(timercheck::platform::DateTimeToText(timercheck::platform::CurrentDateTime()));
    // Restarted last, so the label updates above fall outside both intervals.
    mTimer->Reset();
}

void fMain::Timer2_Timer()
{
    const double count = timercheck::timing::CheckedFloat(timercheck::platform::TextToNumber(Label2.Caption()) + 1.0);
    Label2.SetCaption(timercheck::platform::DoubleToText(count));
}

}  // namespace ui
