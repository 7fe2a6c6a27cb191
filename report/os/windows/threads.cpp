/*
 * Pins threads, raises priorities and reports the scheduling in force, through the Win32 affinity
 * and priority calls. Priority has two parts: RequestRealtime sets the class of the whole process,
 * EnterMeasuringThread the level of the calling thread, and CurrentScheduling reads both back.
 * Several requests that Windows has no counterpart for return a Failure that gives the reason.
 */
#include "report/os/platform_system.h"

#include <windows.h>

#include <cerrno>
#include <system_error>

namespace report::os {

std::vector<int> PlatformSystem::AllowedCpus()
{
    std::vector<int> cpus;
    DWORD_PTR process = 0, system = 0;
    if (!GetProcessAffinityMask(GetCurrentProcess(), &process, &system)) return cpus;
    // Bit n of the mask stands for CPU n, so a mask of 0b101 gives 0 and 2. The width follows the
    // pointer size: 64 bits in a 64-bit build.
    for (int cpu = 0; cpu < static_cast<int>(8 * sizeof process); ++cpu) {
        if ((process >> cpu) & 1) cpus.push_back(cpu);
    }
    return cpus;
}

// Binds the calling thread only; CPU 3 becomes the mask 8. The range is tested before the shift,
// since shifting by the mask's full width or more is undefined. The affinity call returns the
// previous mask, so 0 means that it failed.
Outcome<> PlatformSystem::PinToCpu(int cpu)
{
    // The reason that Linux gives for a CPU that the process may not use.
    if (cpu < 0 || cpu >= static_cast<int>(8 * sizeof(DWORD_PTR))
        || SetThreadAffinityMask(GetCurrentThread(), DWORD_PTR{1} << cpu) == 0) {
        return Failure(std::generic_category().message(EINVAL));
    }
    return {};
}

Outcome<> PlatformSystem::RequestRealtime(int)
{
    // Without the privilege to raise priorities Windows grants the high
    // class instead, which CurrentScheduling reports.
    SetPriorityClass(GetCurrentProcess(), REALTIME_PRIORITY_CLASS);
    return {};
}

Outcome<> PlatformSystem::HoldPmQos(int)
{
    return Failure{"Windows has no request for the CPUs' wake-up latency"};
}

PlatformSystem::~PlatformSystem() = default;

Outcome<> PlatformSystem::LockMemory(std::int64_t)
{
    return Failure{"Windows has no lock of all a process's memory"};
}

void PlatformSystem::LeaveRealtime() {}

// Acts on the calling thread alone, so a measuring thread must call it itself.
void PlatformSystem::EnterMeasuringThread(bool realtime)
{
    if (realtime) SetThreadPriority(GetCurrentThread(), THREAD_PRIORITY_TIME_CRITICAL);
}

Scheduling PlatformSystem::CurrentScheduling(bool realtimeAsked)
{
    Scheduling scheduling;
    switch (GetPriorityClass(GetCurrentProcess())) {
    case REALTIME_PRIORITY_CLASS: scheduling.policy = "realtime"; break;
    case HIGH_PRIORITY_CLASS: scheduling.policy = "high"; break;
    case ABOVE_NORMAL_PRIORITY_CLASS: scheduling.policy = "above normal"; break;
    case BELOW_NORMAL_PRIORITY_CLASS: scheduling.policy = "below normal"; break;
    case IDLE_PRIORITY_CLASS: scheduling.policy = "idle"; break;
    default: scheduling.policy = "normal"; break;
    }
    // The level of the thread that asks, relative to the class: 15 after EnterMeasuringThread
    // raised it, 0 for a thread left at normal.
    scheduling.priority = GetThreadPriority(GetCurrentThread());
    // RequestRealtime returns success whichever class was granted, so a lesser one shows only by
    // this reading back.
    if (realtimeAsked && scheduling.policy != "realtime") {
        scheduling.note = "the real-time class was asked for; Windows granted the " + scheduling.policy
                          + " class (real time needs the privilege to raise scheduling priority)";
    }
    return scheduling;
}

std::optional<std::int64_t> PlatformSystem::TimerSlackNs()
{
    return std::nullopt;
}

bool PlatformSystem::SetTimerSlackNs(std::int64_t)
{
    return false;
}

Outcome<> PlatformSystem::TimerSlackAvailable()
{
    return Failure{"Windows has no timer slack: its waits are not grouped that way"};
}

TunedRequests PlatformSystem::WhatTunedAsks()
{
    return TunedRequests{false, false, false, true};
}

std::optional<std::int64_t> PlatformSystem::PmQosInForceUs()
{
    return std::nullopt;
}

int PlatformSystem::CurrentCpu()
{
    return static_cast<int>(GetCurrentProcessorNumber());
}

void PlatformSystem::LeaveStopSignalsToOthers() {}

}  // namespace report::os
