#pragma once
// The clocks and timers that the report reads beside the counter, and what
// the system says of its time discipline. One source per platform
// (clocks_posix.cpp, clocks_win32.cpp).

#include <cstdint>
#include <optional>
#include <string>

#include "report/os/readings.h"

namespace report::os {

// The clock that the counter's rate is held against: one that no time
// service slews (CLOCK_MONOTONIC_RAW on Linux), or the precise system time
// on Windows, which has no such clock.
const char* ReferenceClockName();

// Its reading in nanoseconds; none when the read fails or does not fit.
std::optional<std::int64_t> ReferenceClockNs();

// The clock that every period's counter readings are checked against: one
// that shares nothing with the counter's reads (CLOCK_MONOTONIC_RAW on
// Linux; on Windows the interrupt time, precise where the system has it).
// A reading that moves implausibly far from it fails its period.
const char* IndependentClockName();
std::optional<std::int64_t> IndependentClockNs();
// Its granularity, which the bound of a plausible disagreement allows for:
// 0 on Linux, a timer tick or two where Windows has no precise read.
std::int64_t IndependentClockSlackNs();

// The time the machine has spent suspended since it started
// (CLOCK_BOOTTIME less CLOCK_MONOTONIC_RAW on Linux; the interrupt time less
// the unbiased interrupt time on Windows); none where it cannot be read.
std::optional<std::int64_t> SuspendedNs();

// What the system's time service says (machine.h).
using TimeDiscipline = report::TimeDiscipline;
TimeDiscipline ReadTimeDiscipline();

// The system timer that waits wake on (machine.h).
using TimerResolution = report::TimerResolution;
TimerResolution ReadTimerResolution();

// While it lives, asks for a system timer resolution of `ms` milliseconds
// (timeBeginPeriod; released by timeEndPeriod). Windows only: elsewhere it
// does nothing. Granted() tells whether the system took the request.
class TimerResolutionRequest {
public:
    explicit TimerResolutionRequest(int ms);
    // Gives the request back (Windows); nothing elsewhere.
    ~TimerResolutionRequest();  // NOLINT(performance-trivially-destructible): not trivial on Windows
    TimerResolutionRequest(const TimerResolutionRequest&) = delete;
    TimerResolutionRequest& operator=(const TimerResolutionRequest&) = delete;
    bool Granted() const { return mGranted; }

private:
    [[maybe_unused]] int mMs;  // released at the end, where the platform has a request
    bool mGranted = false;
};

}  // namespace report::os
