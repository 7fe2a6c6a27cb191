#include "report/os/platform_system.h"

#include <windows.h>
#include <mmsystem.h>

namespace report::os {

namespace {

// A function of a system DLL that older Windows lacks, looked up at run time.
template <typename Function>
Function Lookup(const wchar_t* module, const char* name)
{
    const HMODULE handle = GetModuleHandleW(module);
    return handle != nullptr ? reinterpret_cast<Function>(reinterpret_cast<void (*)()>(GetProcAddress(handle, name)))
                             : nullptr;
}

}  // namespace

const char* PlatformSystem::ReferenceClockName()
{
    return "GetSystemTimePreciseAsFileTime";
}

std::optional<std::int64_t> PlatformSystem::ReferenceClockNs()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t since1601 =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    constexpr std::int64_t k1601To1970 = 116'444'736'000'000'000;  // in 100 ns units
    return (since1601 - k1601To1970) * 100;
}

namespace {

using InterruptTime = VOID(WINAPI*)(PULONGLONG);

// The interrupt time's precise read (Windows 10 and later), where there is
// one; in the API set that KernelBase.dll implements.
InterruptTime PreciseInterruptTime()
{
    static const InterruptTime precise = [] {
        const HMODULE set = LoadLibraryW(L"api-ms-win-core-realtime-l1-1-1.dll");
        const auto found = set != nullptr ? reinterpret_cast<InterruptTime>(
                               reinterpret_cast<void (*)()>(GetProcAddress(set, "QueryInterruptTimePrecise")))
                                          : nullptr;
        return found != nullptr ? found : Lookup<InterruptTime>(L"kernelbase.dll", "QueryInterruptTimePrecise");
    }();
    return precise;
}

}  // namespace

const char* PlatformSystem::IndependentClockName()
{
    return PreciseInterruptTime() != nullptr ? "QueryInterruptTimePrecise" : "QueryUnbiasedInterruptTime";
}

std::optional<std::int64_t> PlatformSystem::IndependentClockNs()
{
    ULONGLONG units = 0;  // of 100 ns
    if (const InterruptTime precise = PreciseInterruptTime()) {
        precise(&units);
    } else if (!QueryUnbiasedInterruptTime(&units)) {
        return std::nullopt;
    }
    return static_cast<std::int64_t>(units) * 100;
}

std::int64_t PlatformSystem::IndependentClockSlackNs()
{
    // The unbiased interrupt time moves once a timer tick, 15.6 ms by
    // default: two ticks cover both ends of a span.
    return PreciseInterruptTime() != nullptr ? 0 : 32'000'000;
}

std::optional<std::int64_t> PlatformSystem::SuspendedNs()
{
    static const auto biased = Lookup<InterruptTime>(L"kernelbase.dll", "QueryInterruptTime");
    ULONGLONG all = 0, unbiased = 0;
    if (biased == nullptr) return std::nullopt;
    biased(&all);
    if (!QueryUnbiasedInterruptTime(&unbiased)) return std::nullopt;
    // Both move once a tick; read one after the other they may differ by
    // one, far below a suspend.
    return all > unbiased ? static_cast<std::int64_t>(all - unbiased) * 100 : 0;
}

TimeDiscipline PlatformSystem::ReadTimeDiscipline()
{
    TimeDiscipline discipline;
    using Precise = BOOL(WINAPI*)(PDWORD64, PDWORD64, PBOOL);
    const auto get = Lookup<Precise>(L"kernel32.dll", "GetSystemTimeAdjustmentPrecise");
    DWORD64 adjustment = 0, increment = 0;
    BOOL disabled = FALSE;
    if (get != nullptr && get(&adjustment, &increment, &disabled)) {
        discipline.adjustment100ns = static_cast<double>(adjustment);
        discipline.increment100ns = static_cast<double>(increment);
        discipline.adjustmentDisabled = disabled != FALSE;
    } else {
        discipline.error = get == nullptr ? "GetSystemTimeAdjustmentPrecise: not in this kernel32"
                                          : "GetSystemTimeAdjustmentPrecise: error " + std::to_string(GetLastError());
    }
    return discipline;
}

TimerResolution PlatformSystem::ReadTimerResolution()
{
    TimerResolution resolution;
    resolution.clock = "QueryPerformanceCounter";
    using Query = LONG(WINAPI*)(PULONG, PULONG, PULONG);
    const auto query = Lookup<Query>(L"ntdll.dll", "NtQueryTimerResolution");
    ULONG coarsest = 0, finest = 0, current = 0;  // in 100 ns units
    if (query != nullptr && query(&coarsest, &finest, &current) == 0) {
        resolution.coarsestMs = coarsest / 1e4;
        resolution.finestMs = finest / 1e4;
        resolution.currentMs = current / 1e4;
    }
    TIMECAPS caps{};
    if (timeGetDevCaps(&caps, sizeof caps) == MMSYSERR_NOERROR) {
        resolution.devCapsMinMs = caps.wPeriodMin;
        resolution.devCapsMaxMs = caps.wPeriodMax;
    }
    constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    if (const HANDLE timer = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS)) {
        CloseHandle(timer);
        resolution.highResolutionWaits = true;
    } else {
        resolution.highResolutionWaits = false;
    }
    return resolution;
}

bool PlatformSystem::BeginTimerResolution(int ms)
{
    return timeBeginPeriod(static_cast<UINT>(ms)) == TIMERR_NOERROR;
}

void PlatformSystem::EndTimerResolution(int ms)
{
    timeEndPeriod(static_cast<UINT>(ms));
}

std::string PlatformSystem::HoldSeen()
{
    return IsDebuggerPresent() ? "a debugger is attached" : "";
}

}  // namespace report::os
