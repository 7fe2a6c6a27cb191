#include "report/os/clocks.h"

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

const char* ReferenceClockName()
{
    return "GetSystemTimePreciseAsFileTime";
}

std::optional<std::int64_t> ReferenceClockNs()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t since1601 =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    constexpr std::int64_t k1601To1970 = 116'444'736'000'000'000;  // in 100 ns units
    return (since1601 - k1601To1970) * 100;
}

TimeDiscipline ReadTimeDiscipline()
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

TimerResolution ReadTimerResolution()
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
    return resolution;
}

TimerResolutionRequest::TimerResolutionRequest(int ms) : mMs(ms)
{
    mGranted = timeBeginPeriod(static_cast<UINT>(ms)) == TIMERR_NOERROR;
}

TimerResolutionRequest::~TimerResolutionRequest()
{
    if (mGranted) timeEndPeriod(static_cast<UINT>(mMs));
}

}  // namespace report::os
