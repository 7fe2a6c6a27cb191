/*
 * Builds the list of clocks that a Linux machine offers, each entry pairing a clock's traits with
 * the function that reads it. Two local helpers fill the entries of the kernel's clocks, asking
 * the kernel for each one's resolution. The CPU's own counter comes last and is listed even when
 * it cannot be read, with a mark that says why.
 */
#include "report/os/platform_system.h"

#include <time.h>

#include "platform/posix/counter.h"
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
    if (clock_gettime(kClock, &now) != 0 || !timercheck::platform::NanosecondsOf(now, &ns)) return std::nullopt;
    return ns;
}

std::optional<double> ResolutionNs(clockid_t clock)
{
    timespec resolution{};
    if (clock_getres(clock, &resolution) != 0) return std::nullopt;
    return static_cast<double>(resolution.tv_sec) * 1e9 + static_cast<double>(resolution.tv_nsec);
}

// Puts the bare counter read into the same optional form as ReadNs, so that it can serve as an
// entry's read function.
std::optional<std::int64_t> ReadCpuCounterReading()
{
    return ReadCpuCounter();
}

}  // namespace

ClockList PlatformSystem::MachineClocks()
{
    // 50 µs. A coarse clock moves only with the kernel's tick, 1 to 10 ms at the usual rates, so
    // 20 or more such spacings fit in one step.
    constexpr std::int64_t kTickSpacingNs = 50'000;
    // Callers leave the resolution empty, as it is filled in from `id`. Nothing checks that `id`
    // and `read` mean the same clock.
    const auto fine = [](ClockTraits traits, clockid_t id, ClockRead read) {
        traits.declaredResolutionNs = ResolutionNs(id);
        ClockSource source;
        source.traits = std::move(traits);
        source.read = read;
        return source;
    };
    const auto coarse = [](const char* name, ClockKind kind, clockid_t id, ClockRead read) {
        ClockSource source;
        source.traits = {name, kind, false, 1, ResolutionNs(id), {}};
        source.read = read;
        source.timed = true;
        source.spacingNs = kTickSpacingNs;
        return source;
    };
    ClockList list;
    // The 0 is the place of CLOCK_MONOTONIC in the list, so that entry must stay the first one
    // pushed.
    list.fine = ReadNs<CLOCK_MONOTONIC>;
    list.fineCostOf = 0;
    list.clocks.push_back(
        fine({"CLOCK_MONOTONIC", ClockKind::Interval, true, 1e9 / timercheck::platform::kNanosecondsPerSecond, {}, {}},
             timercheck::platform::kCounterClock, ReadComponentCounter));
    list.clocks.back().acrossCpus = true;
    list.clocks.push_back(fine({"CLOCK_MONOTONIC_RAW", ClockKind::Interval, false, 1, {}, {}}, CLOCK_MONOTONIC_RAW,
                               ReadNs<CLOCK_MONOTONIC_RAW>));
    list.clocks.push_back(
        coarse("CLOCK_MONOTONIC_COARSE", ClockKind::Coarse, CLOCK_MONOTONIC_COARSE, ReadNs<CLOCK_MONOTONIC_COARSE>));
    list.clocks.push_back(
        fine({"CLOCK_BOOTTIME", ClockKind::Interval, false, 1, {}, {}}, CLOCK_BOOTTIME, ReadNs<CLOCK_BOOTTIME>));
    list.clocks.push_back(
        fine({"CLOCK_REALTIME", ClockKind::Wall, false, 1, {}, {}}, CLOCK_REALTIME, ReadNs<CLOCK_REALTIME>));
    list.clocks.push_back(
        coarse("CLOCK_REALTIME_COARSE", ClockKind::Coarse, CLOCK_REALTIME_COARSE, ReadNs<CLOCK_REALTIME_COARSE>));
    list.clocks.push_back(fine({"CLOCK_TAI", ClockKind::Wall, false, 1, {}, {}}, CLOCK_TAI, ReadNs<CLOCK_TAI>));
    ClockSource cpu;
    cpu.traits = {kCpuCounterName, ClockKind::Interval, false, 1, {}, {}};
    if (HasCpuCounter()) {
        // The frequency that the CPU declares (arm64), or one calibrated
        // against the clock that no time service slews (the TSC).
        const std::optional<double> declared = DeclaredCpuCounterHz();
        // A declared frequency wins; the calibration runs only without one, and may itself give
        // none.
        const std::optional<double> hz =
            declared ? declared : CpuCounterHz([] { return ReadNs<CLOCK_MONOTONIC_RAW>(); });
        if (hz) {
            // A counter of 25 MHz gives 1e9 / 25e6 = 40 ns per unit. One unit is also the
            // resolution, as clock_getres knows nothing of this counter.
            cpu.traits.nsPerUnit = 1e9 / *hz;
            cpu.traits.frequencyHz = *hz;
            cpu.traits.declaredResolutionNs = cpu.traits.nsPerUnit;
            cpu.read = ReadCpuCounterReading;
            cpu.acrossCpus = true;
            cpu.cpuCounter = true;
        } else {
            // The entry keeps no read function, so whoever walks the list must check for one
            // before calling it.
            cpu.calibrationFailed = true;
        }
    } else {
        cpu.missing = kCpuCounterMissing;
    }
    list.clocks.push_back(std::move(cpu));
    return list;
}

}  // namespace report::os
