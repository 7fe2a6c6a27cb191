#include "measure.h"

#include <chrono>
#include <thread>

#include "platform/kernel32.h"
#include "platform/text.h"
#include "timing/ctimer.h"

double MeasureSleepSeconds(int milliseconds)
{
    timing::cTimer timer;
    if (timer.HighResolution() == platform::False) return -1;
    timer.Reset();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    const timing::Currency interval = timer.Interval();
    // Counter-mode intervals are counts / 10,000: their stored integer is
    // the count, and the counts over the frequency are seconds.
    std::int64_t frequency = 0;
    platform::QueryPerformanceFrequency(&frequency);
    return static_cast<double>(interval.Raw()) / static_cast<double>(frequency);
}

std::string CounterResolution()
{
    return platform::ToUtf8(timing::cTimer().Frequence());
}
