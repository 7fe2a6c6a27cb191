#include "report/os/clock_list.h"

#include <windows.h>
#include <mmsystem.h>

#include "platform/kernel32.h"
#include "report/os/clocks.h"
#include "report/os/cpu_counter.h"

namespace report::os {

namespace {

std::int64_t CounterFrequency()
{
    std::int64_t frequency = 0;
    platform::QueryPerformanceFrequency(&frequency);
    return frequency;
}

std::int64_t FileTimeOf(const FILETIME& time)
{
    return static_cast<std::int64_t>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime);
}

std::int64_t ReadPreciseSystemTime()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    return FileTimeOf(now);
}

std::int64_t ReadSystemTime()
{
    FILETIME now{};
    GetSystemTimeAsFileTime(&now);
    return FileTimeOf(now);
}

std::int64_t ReadTickCount64()
{
    return static_cast<std::int64_t>(GetTickCount64());
}

std::int64_t ReadTimeGetTime()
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
        if (const auto found = reinterpret_cast<InterruptTime>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)))) {
            return found;
        }
    }
    return nullptr;
}
InterruptTime gInterruptTime = nullptr;
InterruptTime gUnbiasedInterruptTime = nullptr;

std::int64_t ReadInterruptTime()
{
    ULONGLONG now = 0;
    gInterruptTime(&now);
    return static_cast<std::int64_t>(now);
}

std::int64_t ReadUnbiasedInterruptTime()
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

}  // namespace

std::vector<ClockFigures> MeasureClocks(int pairs, int readings)
{
    std::vector<ClockFigures> clocks;
    const IndependentClock independent{IndependentClockNs, IndependentClockSlackNs()};
    const double counterNs = 1e9 / static_cast<double>(CounterFrequency());
    ClockTraits tsc{kCpuCounterName, ClockKind::Interval, false, 1, {}, {}};
    std::optional<ClockFigures> tscRow;
    Timer fine{0, counterNs};
    if (HasCpuCounter()) {
        // Calibrated against the counter: Windows has no unslewed clock.
        const std::optional<double> hz = CpuCounterHz([counterNs] { return Timer::CounterNs(counterNs); });
        if (hz) {
            tsc.nsPerUnit = fine.tscNs = 1e9 / *hz;
            tsc.frequencyHz = *hz;
            tsc.declaredResolutionNs = tsc.nsPerUnit;
            tscRow = MeasureClock(tsc, ReadCpuCounter, pairs, readings, independent);
        } else {
            tscRow = FailedClock(tsc, 1, 2);
        }
    }
    const double fineCost = tscRow && tscRow->Measured() ? tscRow->readCostNs.median : 0;
    // The tick-driven clocks step at the system timer's current period.
    const std::optional<double> currentMs = ReadTimerResolution().currentMs;
    const std::optional<double> tickNs = currentMs ? std::optional<double>(*currentMs * 1e6) : std::nullopt;
    constexpr std::int64_t kTickSpacingNs = 50'000;

    clocks.push_back(MeasureClockTimed({"QueryPerformanceCounter", ClockKind::Interval, true, counterNs, counterNs, {}},
                                       ReadComponentCounter, fine, fineCost, pairs, readings, 0, independent));
    gInterruptTime = Lookup("QueryInterruptTimePrecise");
    gUnbiasedInterruptTime = Lookup("QueryUnbiasedInterruptTimePrecise");
    const ClockTraits interrupt{"QueryInterruptTimePrecise", ClockKind::Interval, false, 100, 100, {}};
    clocks.push_back(gInterruptTime != nullptr
                         ? MeasureClockTimed(interrupt, ReadInterruptTime, fine, fineCost, pairs, readings, 0, independent)
                         : MissingClock(interrupt, "this Windows has no such function"));
    const ClockTraits unbiased{"QueryUnbiasedInterruptTimePrecise", ClockKind::Interval, false, 100, 100, {}};
    clocks.push_back(gUnbiasedInterruptTime != nullptr
                         ? MeasureClockTimed(unbiased, ReadUnbiasedInterruptTime, fine, fineCost, pairs, readings, 0, independent)
                         : MissingClock(unbiased, "this Windows has no such function"));
    clocks.push_back(MeasureClockTimed({"GetSystemTimePreciseAsFileTime", ClockKind::Wall, false, 100, 100, {}},
                                       ReadPreciseSystemTime, fine, fineCost, pairs, readings, 0, independent));
    clocks.push_back(MeasureClockTimed({"GetSystemTimeAsFileTime", ClockKind::Coarse, false, 100, tickNs, {}},
                                       ReadSystemTime, fine, fineCost, pairs, readings, kTickSpacingNs, independent));
    clocks.push_back(MeasureClockTimed({"GetTickCount64", ClockKind::Coarse, false, 1e6, tickNs, {}},
                                       ReadTickCount64, fine, fineCost, pairs, readings, kTickSpacingNs, independent));
    clocks.push_back(MeasureClockTimed({"timeGetTime", ClockKind::Coarse, false, 1e6, tickNs, {}}, ReadTimeGetTime,
                                       fine, fineCost, pairs, readings, kTickSpacingNs, independent));
    clocks.push_back(tscRow ? *tscRow : MissingClock(tsc, kCpuCounterMissing));
    JudgeClocks(clocks);
    return clocks;
}

}  // namespace report::os
