#pragma once
// The clocks and timers that the report reads beside the counter, and what
// the system says of its time discipline. One source per platform
// (clocks_posix.cpp, clocks_win32.cpp).

#include <cstdint>
#include <optional>
#include <string>

namespace report::os {

// The clock that the counter's rate is held against: one that no time
// service slews (CLOCK_MONOTONIC_RAW on Linux), or the precise system time
// on Windows, which has no such clock.
const char* ReferenceClockName();

// Its reading in nanoseconds; none when the read fails or does not fit.
std::optional<std::int64_t> ReferenceClockNs();

// What the system's time service says: on Linux adjtimex's view of NTP, on
// Windows the system time adjustment. A figure that the system does not
// give is empty.
struct TimeDiscipline {
    std::optional<bool> synchronised;       // Linux: NTP synchronised (no STA_UNSYNC)
    std::optional<double> frequencyPpm;     // Linux: the frequency correction applied now
    std::optional<double> maxErrorUs;       // Linux: the maximum error
    std::optional<double> estErrorUs;       // Linux: the estimated error
    std::optional<double> adjustment100ns;  // Windows: added to the clock at each tick
    std::optional<double> increment100ns;   // Windows: the tick's nominal length
    std::optional<bool> adjustmentDisabled; // Windows: no adjustment is made
};
TimeDiscipline ReadTimeDiscipline();

// The system timer that waits wake on.
struct TimerResolution {
    // Linux: clock_getres of the waits' clock, and whether high-resolution
    // timers are active (a resolution of 1 ns).
    std::string clock;
    std::optional<std::int64_t> resolutionNs;
    std::optional<bool> highResolutionTimers;
    // Windows: the timer interrupt's coarsest, finest and current period
    // (NtQueryTimerResolution) and the multimedia timer's range
    // (timeGetDevCaps), in milliseconds.
    std::optional<double> coarsestMs, finestMs, currentMs;
    std::optional<double> devCapsMinMs, devCapsMaxMs;
};
TimerResolution ReadTimerResolution();

// While it lives, asks for a system timer resolution of `ms` milliseconds
// (timeBeginPeriod; released by timeEndPeriod). Windows only: elsewhere it
// does nothing. Granted() tells whether the system took the request.
class TimerResolutionRequest {
public:
    explicit TimerResolutionRequest(int ms);
    ~TimerResolutionRequest();
    TimerResolutionRequest(const TimerResolutionRequest&) = delete;
    TimerResolutionRequest& operator=(const TimerResolutionRequest&) = delete;
    bool Granted() const { return mGranted; }

private:
    [[maybe_unused]] int mMs;  // released at the end, where the platform has a request
    bool mGranted = false;
};

}  // namespace report::os
