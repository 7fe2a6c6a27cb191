#pragma once
// The three operating-system counter calls that the timing component makes,
// in the form of their Windows originals. The build links exactly one source
// of them: win32/kernel32.cpp (the real calls), posix/kernel32.cpp (an
// emulation on the POSIX clocks), or a test's fake. The component relies on
// nothing more than what is written here.
//
// What the counter promises on each platform:
// - Linux (the emulation): CLOCK_MONOTONIC in nanoseconds, frequency
//   1,000,000,000. Monotonic: never stepped, though NTP slews its rate by
//   up to 500 ppm. It stops while the system is suspended, so an interval
//   across a suspend leaves the suspend out. A read fails only where the
//   clock does not answer or its reading does not fit 64-bit nanoseconds
//   (after about 292 years).
// - Windows (the real calls): the system's performance counter, whose
//   frequency is fixed at boot (10,000,000 on most machines). Monotonic and
//   consistent across processors on Windows 7 and later; it counts on while
//   the system sleeps or hibernates, so an interval across a suspend
//   includes it. Reads never fail on Windows XP and later.
// The tick count, on both, includes time asleep.

#include <cstdint>

namespace timercheck::platform {

// Writes the current reading of the high-resolution counter into *count and
// returns a success flag; the read counts as successful when the flag's low
// 16 bits are not all zero. On failure *count may hold anything.
std::int32_t QueryPerformanceCounter(std::int64_t* count) noexcept;

// Writes the counter's frequency in counts per second into *frequency and
// returns a success flag. Where no counter exists the frequency is 0.
std::int32_t QueryPerformanceFrequency(std::int64_t* frequency) noexcept;

// Milliseconds since the system started, an unsigned 32-bit count that wraps
// to 0 after 2^32 ms (about 49.7 days). Time asleep counts.
std::uint32_t GetTickCount() noexcept;

// Tests the success flag of QueryPerformanceCounter: only its low 16 bits
// count.
constexpr bool CounterReadSucceeded(std::int32_t flag) noexcept
{
    return (static_cast<std::uint32_t>(flag) & 0xFFFFu) != 0;
}

}  // namespace timercheck::platform
