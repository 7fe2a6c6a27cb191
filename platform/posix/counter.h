#pragma once
// The POSIX emulation of the high-resolution counter: the clock it reads and
// the conversion of a reading to its count of nanoseconds. Everything that
// must agree with the counter (the counter calls, and waits on counter
// deadlines) takes the clock from here. The conversion is kept apart from
// the clock call so that its range can be tested at the edges that no real
// clock reaches.

#include <time.h>

#include <cstdint>

namespace timercheck::platform {

// The clock that the counter reads: monotonic, slewed by NTP like the wall
// clock but never stepped, and stopped while the system is suspended.
inline constexpr clockid_t kCounterClock = CLOCK_MONOTONIC;

// The counter's frequency: it counts nanoseconds.
inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// Writes the reading as whole nanoseconds into *count and returns true when
// they fit in an int64_t; otherwise returns false and writes nothing.
constexpr bool NanosecondsOf(const timespec& reading, std::int64_t* count) noexcept
{
    // A negative reading with a fraction is taken as (seconds + 1) less
    // (1 s - fraction), so that the product alone cannot overflow where the
    // sum would fit.
    std::int64_t seconds = reading.tv_sec;
    std::int64_t fraction = reading.tv_nsec;
    if (seconds < 0 && fraction > 0) {
        seconds += 1;
        fraction -= kNanosecondsPerSecond;
    }
    std::int64_t nanoseconds = 0;
    if (__builtin_mul_overflow(seconds, kNanosecondsPerSecond, &nanoseconds)
        || __builtin_add_overflow(nanoseconds, fraction, &nanoseconds)) {
        return false;
    }
    *count = nanoseconds;
    return true;
}

}  // namespace timercheck::platform
