// The counter calls emulated on the POSIX clocks: the counter is
// kCounterClock (CLOCK_MONOTONIC) in nanoseconds, so its frequency is one
// billion; the tick count is CLOCK_BOOTTIME in milliseconds, which like its
// Windows original includes time asleep.

#include <time.h>

#include "platform/kernel32.h"
#include "platform/posix/counter.h"

namespace timercheck::platform {

std::int32_t QueryPerformanceCounter(std::int64_t* count) noexcept
{
    timespec now;
    // A reading beyond 64-bit nanoseconds fails as a failed read does.
    if (clock_gettime(kCounterClock, &now) != 0 || !NanosecondsOf(now, count)) return 0;
    return 1;
}

std::int32_t QueryPerformanceFrequency(std::int64_t* frequency) noexcept
{
    *frequency = kNanosecondsPerSecond;
    return 1;
}

std::uint32_t GetTickCount() noexcept
{
    timespec now;
    if (clock_gettime(CLOCK_BOOTTIME, &now) != 0) return 0;
    // Unsigned arithmetic wraps modulo 2^32, as the Windows count does.
    return static_cast<std::uint32_t>(now.tv_sec) * 1000u + static_cast<std::uint32_t>(now.tv_nsec / 1'000'000);
}

}  // namespace timercheck::platform
