#include "report/os/clock_list.h"

#include <time.h>

#include "platform/posix_counter.h"
#include "report/os/tsc.h"

namespace report::os {

namespace {

// A clock's reading in nanoseconds; none when the call fails or the
// reading does not fit 64 bits.
template <clockid_t kClock>
std::optional<std::int64_t> ReadNs()
{
    timespec now{};
    std::int64_t ns = 0;
    if (clock_gettime(kClock, &now) != 0 || !platform::NanosecondsOf(now, &ns)) return std::nullopt;
    return ns;
}

std::optional<double> ResolutionNs(clockid_t clock)
{
    timespec resolution{};
    if (clock_getres(clock, &resolution) != 0) return std::nullopt;
    return static_cast<double>(resolution.tv_sec) * 1e9 + static_cast<double>(resolution.tv_nsec);
}

}  // namespace

std::vector<ClockFigures> MeasureClocks(int pairs, int readings)
{
    std::vector<ClockFigures> clocks;
    const auto add = [&](ClockTraits traits, clockid_t id, auto read) {
        traits.declaredResolutionNs = ResolutionNs(id);
        clocks.push_back(MeasureClock(traits, read, pairs, readings));
    };
    add({"CLOCK_MONOTONIC", ClockKind::Interval, true, 1e9 / platform::kNanosecondsPerSecond, {}, {}},
        platform::kCounterClock, ReadComponentCounter);
    const double fineCost = clocks.back().readCostNs.median;
    add({"CLOCK_MONOTONIC_RAW", ClockKind::Interval, false, 1, {}, {}}, CLOCK_MONOTONIC_RAW,
        ReadNs<CLOCK_MONOTONIC_RAW>);
    ClockTraits coarse{"CLOCK_MONOTONIC_COARSE", ClockKind::Coarse, false, 1, ResolutionNs(CLOCK_MONOTONIC_COARSE), {}};
    constexpr std::int64_t kTickSpacingNs = 50'000;
    clocks.push_back(MeasureClockTimed(coarse, ReadNs<CLOCK_MONOTONIC_COARSE>, ReadNs<CLOCK_MONOTONIC>, fineCost,
                                       pairs, readings, kTickSpacingNs));
    add({"CLOCK_BOOTTIME", ClockKind::Interval, false, 1, {}, {}}, CLOCK_BOOTTIME, ReadNs<CLOCK_BOOTTIME>);
    add({"CLOCK_REALTIME", ClockKind::Wall, false, 1, {}, {}}, CLOCK_REALTIME, ReadNs<CLOCK_REALTIME>);
    ClockTraits wallCoarse{"CLOCK_REALTIME_COARSE", ClockKind::Coarse, false, 1, ResolutionNs(CLOCK_REALTIME_COARSE), {}};
    clocks.push_back(MeasureClockTimed(wallCoarse, ReadNs<CLOCK_REALTIME_COARSE>, ReadNs<CLOCK_MONOTONIC>, fineCost,
                                       pairs, readings, kTickSpacingNs));
    add({"CLOCK_TAI", ClockKind::Wall, false, 1, {}, {}}, CLOCK_TAI, ReadNs<CLOCK_TAI>);
    ClockTraits tsc{kTscName, ClockKind::Interval, false, 1, {}, {}};
    if (HasInvariantTsc()) {
        // Calibrated against the clock that no time service slews.
        const std::optional<double> hz = TscHz([] { return ReadNs<CLOCK_MONOTONIC_RAW>(); });
        if (hz) {
            tsc.nsPerUnit = 1e9 / *hz;
            tsc.frequencyHz = *hz;
            tsc.declaredResolutionNs = tsc.nsPerUnit;
            clocks.push_back(MeasureClock(tsc, ReadTsc, pairs, readings));
        } else {
            clocks.push_back(FailedClock(tsc, 1, 2));
        }
    } else {
        clocks.push_back(MissingClock(tsc, "the CPU reports no invariant time-stamp counter"));
    }
    JudgeClocks(clocks);
    return clocks;
}

}  // namespace report::os
