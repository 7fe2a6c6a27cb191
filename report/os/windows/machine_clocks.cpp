#include "report/os/platform_system.h"

#include <windows.h>
#include <mmsystem.h>

#include "platform/kernel32.h"
#include "report/os/cpu_counter.h"

namespace report::os {

namespace {

std::int64_t CounterFrequency()
{
    std::int64_t frequency = 0;
    timercheck::platform::QueryPerformanceFrequency(&frequency);
    return frequency;
}

std::int64_t FileTimeOf(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

std::optional<std::int64_t> ReadPreciseSystemTime()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return FileTimeOf(now);
}

std::optional<std::int64_t> ReadSystemTime()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return FileTimeOf(now);
}

std::optional<std::int64_t> ReadTickCount64()
{
    return static_cast<std::int64_t>(GetTickCount64());
}

std::optional<std::int64_t> ReadTimeGetTime()
{
    // A 32-bit count of milliseconds; its wrap lies 49.7 days off.
    return static_cast<std::int64_t>(timeGetTime());
}

// Functions that only newer Windows has, looked up at run time.
using InterruptTime = void(WINAPI*)(PULONGLONG);
InterruptTime Lookup(const char* name)
{
    for (const wchar_t* module : {L"kernel32.dll", L"kernelbase.dll"}) {
        const HMODULE handle = GetModuleHandleW(module);
        if (handle == nullptr) continue;
        if (const auto found =
                reinterpret_cast<InterruptTime>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)))) {
            return found;
        }
    }
    return nullptr;
}
InterruptTime gInterruptTime = nullptr;
InterruptTime gUnbiasedInterruptTime = nullptr;

std::optional<std::int64_t> ReadInterruptTime()
{
    ULONGLONG now = 0;
    gInterruptTime(&now);
    return static_cast<std::int64_t>(now);
}

std::optional<std::int64_t> ReadUnbiasedInterruptTime()
{
    ULONGLONG now = 0;
    gUnbiasedInterruptTime(&now);
    return static_cast<std::int64_t>(now);
}

// The clock that times the others' reads: the time-stamp counter where it
// is invariant, in nanoseconds, since the counter's 100 ns units would
// show as the cost of every read; else the counter.
struct Timer {
    double tscNs = 0;
    double counterNs = 0;
    std::optional<std::int64_t> operator()() const
    {
        if (tscNs != 0) return static_cast<std::int64_t>(static_cast<double>(ReadCpuCounter()) * tscNs);
        return CounterNs(counterNs);
    }
    // The component's counter in nanoseconds, none when the read fails.
    static std::optional<std::int64_t> CounterNs(double nsPerCount)
    {
        const std::optional<std::int64_t> count = ReadComponentCounter();
        if (!count) return std::nullopt;
        return static_cast<std::int64_t>(static_cast<double>(*count) * nsPerCount);
    }
};

std::optional<std::int64_t> ReadCpuCounterReading()
{
    return ReadCpuCounter();
}

}  // namespace

ClockList PlatformSystem::MachineClocks()
{
    constexpr std::int64_t kTickSpacingNs = 50'000;
    const double counterNs = 1e9 / static_cast<double>(CounterFrequency());
    ClockSource tsc;
    tsc.traits = {kCpuCounterName, ClockKind::Interval, false, 1, {}, {}};
    Timer fine{0, counterNs};
    if (HasCpuCounter()) {
        // Calibrated against the counter: Windows has no unslewed clock.
        const std::optional<double> hz = CpuCounterHz([counterNs] { return Timer::CounterNs(counterNs); });
        if (hz) {
            tsc.traits.nsPerUnit = fine.tscNs = 1e9 / *hz;
            tsc.traits.frequencyHz = *hz;
            tsc.traits.declaredResolutionNs = tsc.traits.nsPerUnit;
            tsc.read = ReadCpuCounterReading;
            tsc.acrossCpus = true;
            tsc.cpuCounter = true;
        } else {
            tsc.calibrationFailed = true;
        }
    } else {
        tsc.missing = kCpuCounterMissing;
    }
    // The tick-driven clocks step at the system timer's current period.
    const std::optional<double> currentMs = ReadTimerResolution().currentMs;
    const std::optional<double> tickNs = currentMs ? std::optional<double>(*currentMs * 1e6) : std::nullopt;
    // Every clock but the TSC is timed in batches by `fine`.
    const auto timed = [](ClockTraits traits, ClockRead read, std::int64_t spacingNs = 0) {
        ClockSource source;
        source.traits = std::move(traits);
        source.read = read;
        source.timed = true;
        source.spacingNs = spacingNs;
        return source;
    };
    const auto lookedUp = [&timed](ClockTraits traits, ClockRead read, bool found) {
        ClockSource source = timed(std::move(traits), read);
        if (!found) source.missing = "this Windows has no such function";
        return source;
    };
    gInterruptTime = Lookup("QueryInterruptTimePrecise");
    gUnbiasedInterruptTime = Lookup("QueryUnbiasedInterruptTimePrecise");

    ClockList list;
    list.clocks.push_back(
        timed({"QueryPerformanceCounter", ClockKind::Interval, true, counterNs, counterNs, {}}, ReadComponentCounter));
    list.clocks.back().acrossCpus = true;
    list.clocks.push_back(lookedUp({"QueryInterruptTimePrecise", ClockKind::Interval, false, 100, 100, {}},
                                   ReadInterruptTime, gInterruptTime != nullptr));
    list.clocks.push_back(lookedUp({"QueryUnbiasedInterruptTimePrecise", ClockKind::Interval, false, 100, 100, {}},
                                   ReadUnbiasedInterruptTime, gUnbiasedInterruptTime != nullptr));
    list.clocks.push_back(
        timed({"GetSystemTimePreciseAsFileTime", ClockKind::Wall, false, 100, 100, {}}, ReadPreciseSystemTime));
    list.clocks.push_back(
        timed({"GetSystemTimeAsFileTime", ClockKind::Coarse, false, 100, tickNs, {}}, ReadSystemTime, kTickSpacingNs));
    list.clocks.push_back(
        timed({"GetTickCount64", ClockKind::Coarse, false, 1e6, tickNs, {}}, ReadTickCount64, kTickSpacingNs));
    list.clocks.push_back(
        timed({"timeGetTime", ClockKind::Coarse, false, 1e6, tickNs, {}}, ReadTimeGetTime, kTickSpacingNs));
    // The TSC times the others, so it is measured first; it is shown last.
    list.clocks.push_back(std::move(tsc));
    list.fineCostOf = list.clocks.size() - 1;
    list.fine = fine;
    return list;
}

}  // namespace report::os
