// Measures a short sleep with cTimer and prints it.

#include <chrono>
#include <cstdio>
#include <thread>

#include "platform/text.h"
#include "timing/ctimer.h"

int main()
{
    timing::cTimer timer;
    timer.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const timing::Currency interval = timer.Interval();
    std::printf("resolution %s, interval %s\n", platform::ToUtf8(timer.Frequence()).c_str(),
                platform::ToUtf8(platform::CurrencyToText(interval)).c_str());
    return timer.HighResolution() != 0 && interval.Raw() > 0 ? 0 : 1;
}
