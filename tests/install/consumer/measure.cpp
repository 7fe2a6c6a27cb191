#include "measure.h"

#include <chrono>
#include <thread>

// The consumer's own headers of the same names as the library's.
#include "platform/types.h"
#include "timing/ctimer.h"

#include <timercheck/platform/text.h>
#include <timercheck/timing/ctimer.h>
#include <timercheck/timing/stopwatch.h>

static_assert(TIMERCHECK_CONSUMER_OWN_PLATFORM_TYPES == 1, "the consumer's own platform/types.h");

double MeasureSleepSeconds(int milliseconds)
{
    if (consumer_timing::OwnTimer() != 7) return -1;
    timercheck::Stopwatch watch;
    if (!watch.HighResolution()) return -1;
    watch.Restart();
    std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
    return std::chrono::duration<double>(watch.Elapsed()).count();
}

double SpeedTestSeconds()
{
    const timercheck::SpeedTestFigures figures = timercheck::Stopwatch().SpeedTest(1000);
    return figures.highResolution && figures.passes == 1000 ? figures.loop.count() : -1;
}

std::string CounterResolution()
{
    // The component's own face: Boolean's true is -1, so it is held
    // against False, never compared with true.
    timercheck::timing::cTimer timer;
    if (timer.HighResolution() == timercheck::platform::False) return "none";
    return timercheck::platform::ToUtf8(timer.Frequence());
}
