#include "report/os/platform_system.h"

#include <windows.h>

#include <cstdint>
#include <vector>

// The scheduler's counters that Windows gives: the process's CPU time and
// each CPU's interrupt and DPC time; a thread's time away from its CPU is
// not counted here.

namespace report::os {

double PlatformSystem::ProcessCpuSeconds()
{
    FILETIME created{}, exited{}, kernel{}, user{};
    if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return 0;
    const auto seconds = [](const FILETIME& time) {
        return static_cast<double>((static_cast<std::uint64_t>(time.dwHighDateTime) << 32) | time.dwLowDateTime) / 1e7;
    };
    return seconds(kernel) + seconds(user);
}

std::optional<PlatformSystem::ContextSwitches> PlatformSystem::ContextSwitchesSoFar()
{
    return std::nullopt;
}

OffCpu PlatformSystem::RunQueueSoFar()
{
    return {std::nullopt, std::nullopt, CurrentCpu()};
}

SystemCounters PlatformSystem::ReadSystemCounters(const std::vector<int>&)
{
    return {};
}

SystemCounters PlatformSystem::ReadStealTime(const std::vector<int>&)
{
    return {};
}

namespace {

// SystemProcessorPerformanceInformation, one record per processor, times
// in 100 ns: the layout that ntdll has kept since Windows 2000.
struct ProcessorPerformance {
    LARGE_INTEGER idleTime, kernelTime, userTime, dpcTime, interruptTime;
    ULONG interruptCount;
};
constexpr ULONG kSystemProcessorPerformanceInformation = 8;
using QuerySystemInformation = LONG(WINAPI*)(ULONG, PVOID, ULONG, PULONG);

}  // namespace

CpuServed PlatformSystem::ReadCpuServed(int cpu)
{
    CpuServed served;
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    if (ntdll == nullptr || cpu < 0) return served;
    const auto query = reinterpret_cast<QuerySystemInformation>(
        reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "NtQuerySystemInformation")));
    if (query == nullptr) return served;
    std::vector<ProcessorPerformance> records(static_cast<std::size_t>(cpu) + 64);
    ULONG length = 0;
    if (query(kSystemProcessorPerformanceInformation, records.data(),
              static_cast<ULONG>(records.size() * sizeof(ProcessorPerformance)), &length)
        < 0) {
        return served;
    }
    if (static_cast<std::size_t>(cpu) >= length / sizeof(ProcessorPerformance)) return served;
    const ProcessorPerformance& record = records[static_cast<std::size_t>(cpu)];
    served.interrupts = record.interruptCount;
    served.interruptSeconds = static_cast<double>(record.interruptTime.QuadPart + record.dpcTime.QuadPart) / 1e7;
    return served;
}

}  // namespace report::os
