#include "report/os/clock_list.h"

#include <time.h>

#include "platform/posix_counter.h"
#include "report/os/clocks.h"
#include "report/os/cpu_counter.h"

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
    const IndependentClock independent{IndependentClockNs, IndependentClockSlackNs()};
    const auto add = [&](ClockTraits traits, clockid_t id, auto read) {
        traits.declaredResolutionNs = ResolutionNs(id);
        clocks.push_back(MeasureClock(traits, read, pairs, readings, independent));
    };
    add({"CLOCK_MONOTONIC", ClockKind::Interval, true, 1e9 / platform::kNanosecondsPerSecond, {}, {}},
        platform::kCounterClock, ReadComponentCounter);
    const double fineCost = clocks.back().readCostNs.median;
    add({"CLOCK_MONOTONIC_RAW", ClockKind::Interval, false, 1, {}, {}}, CLOCK_MONOTONIC_RAW,
        ReadNs<CLOCK_MONOTONIC_RAW>);
    ClockTraits coarse{"CLOCK_MONOTONIC_COARSE", ClockKind::Coarse, false, 1, ResolutionNs(CLOCK_MONOTONIC_COARSE), {}};
    constexpr std::int64_t kTickSpacingNs = 50'000;
    clocks.push_back(MeasureClockTimed(coarse, ReadNs<CLOCK_MONOTONIC_COARSE>, ReadNs<CLOCK_MONOTONIC>, fineCost,
                                       pairs, readings, kTickSpacingNs, independent));
    add({"CLOCK_BOOTTIME", ClockKind::Interval, false, 1, {}, {}}, CLOCK_BOOTTIME, ReadNs<CLOCK_BOOTTIME>);
    add({"CLOCK_REALTIME", ClockKind::Wall, false, 1, {}, {}}, CLOCK_REALTIME, ReadNs<CLOCK_REALTIME>);
    ClockTraits wallCoarse{"CLOCK_REALTIME_COARSE", ClockKind::Coarse, false, 1, ResolutionNs(CLOCK_REALTIME_COARSE), {}};
    clocks.push_back(MeasureClockTimed(wallCoarse, ReadNs<CLOCK_REALTIME_COARSE>, ReadNs<CLOCK_MONOTONIC>, fineCost,
                                       pairs, readings, kTickSpacingNs, independent));
    add({"CLOCK_TAI", ClockKind::Wall, false, 1, {}, {}}, CLOCK_TAI, ReadNs<CLOCK_TAI>);
    ClockTraits cpu{kCpuCounterName, ClockKind::Interval, false, 1, {}, {}};
    if (HasCpuCounter()) {
        // The frequency that the CPU declares (arm64), or one calibrated
        // against the clock that no time service slews (the TSC).
        const std::optional<double> declared = DeclaredCpuCounterHz();
        const std::optional<double> hz = declared ? declared : CpuCounterHz([] { return ReadNs<CLOCK_MONOTONIC_RAW>(); });
        if (hz) {
            cpu.nsPerUnit = 1e9 / *hz;
            cpu.frequencyHz = *hz;
            cpu.declaredResolutionNs = cpu.nsPerUnit;
            clocks.push_back(MeasureClock(cpu, ReadCpuCounter, pairs, readings, independent));
        } else {
            clocks.push_back(FailedClock(cpu, 1, 2));
        }
    } else {
        clocks.push_back(MissingClock(cpu, kCpuCounterMissing));
    }
    JudgeClocks(clocks);
    return clocks;
}

}  // namespace report::os
