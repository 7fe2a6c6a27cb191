#include "report/os/platform_system.h"

#include <sys/timex.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <time.h>

#include "platform/posix_counter.h"

namespace report::os {

const char* PlatformSystem::ReferenceClockName()
{
    return "CLOCK_MONOTONIC_RAW";
}

std::optional<std::int64_t> PlatformSystem::ReferenceClockNs()
{
    timespec now{};
    std::int64_t nanoseconds = 0;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0 || !timercheck::platform::NanosecondsOf(now, &nanoseconds)) {
        return std::nullopt;
    }
    return nanoseconds;
}

const char* PlatformSystem::IndependentClockName()
{
    return "CLOCK_MONOTONIC_RAW";
}

std::optional<std::int64_t> PlatformSystem::IndependentClockNs()
{
    return ReferenceClockNs();
}

std::int64_t PlatformSystem::IndependentClockSlackNs()
{
    return 0;
}

std::optional<std::int64_t> PlatformSystem::SuspendedNs()
{
    // Against the raw clock, which stops in a suspend as CLOCK_MONOTONIC does
    // and is not the counter's clock: a time service's slew of at most
    // 500 ppm makes the two differ by under 0.5 ms a second, below what a
    // period counts as suspended.
    timespec boot{}, raw{};
    std::int64_t bootNs = 0, rawNs = 0;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &raw) != 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0
        || !timercheck::platform::NanosecondsOf(boot, &bootNs) || !timercheck::platform::NanosecondsOf(raw, &rawNs)) {
        return std::nullopt;
    }
    return bootNs - rawNs;
}

TimeDiscipline PlatformSystem::ReadTimeDiscipline()
{
    TimeDiscipline discipline;
    timex state{};  // modes 0: read only
    const int result = adjtimex(&state);
    if (result == -1) {
        discipline.error = std::string("adjtimex: ") + std::strerror(errno);
        return discipline;
    }
    discipline.synchronised = result != TIME_ERROR && (state.status & STA_UNSYNC) == 0;
    // The frequency is in ppm with a 16-bit binary fraction.
    discipline.frequencyPpm = static_cast<double>(state.freq) / 65536.0;
    discipline.maxErrorUs = static_cast<double>(state.maxerror);
    discipline.estErrorUs = static_cast<double>(state.esterror);
    return discipline;
}

TimerResolution PlatformSystem::ReadTimerResolution()
{
    TimerResolution resolution;
    resolution.clock = "CLOCK_MONOTONIC";
    timespec res{};
    if (clock_getres(timercheck::platform::kCounterClock, &res) == 0) {
        std::int64_t ns = 0;
        timercheck::platform::NanosecondsOf(res, &ns);
        resolution.resolutionNs = ns;
        resolution.highResolutionTimers = ns == 1;
    }
    return resolution;
}

bool PlatformSystem::BeginTimerResolution(int)
{
    return false;
}

void PlatformSystem::EndTimerResolution(int) {}

}  // namespace report::os
