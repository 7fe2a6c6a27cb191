#include "report/os/platform_system.h"

#include "platform/kernel32.h"

namespace report::os {

std::optional<std::int64_t> ReadComponentCounter()
{
    std::int64_t count = 0;
    if (!timercheck::platform::CounterReadSucceeded(timercheck::platform::QueryPerformanceCounter(&count)))
        return std::nullopt;
    return count;
}

std::optional<std::int64_t> PlatformSystem::ComponentCounter()
{
    return ReadComponentCounter();
}

Interruptions PlatformSystem::InterruptionsSoFar()
{
    return {ContinuesSoFar(), SuspendedNs()};
}

OffCpu PlatformSystem::OffCpuSoFar()
{
    const std::optional<ContextSwitches> switches = ContextSwitchesSoFar();
    OffCpu off = RunQueueSoFar();
    if (switches) {
        off.involuntarySwitches = switches->involuntary;
        off.voluntarySwitches = switches->voluntary;
    }
    return off;
}

System& TheSystem()
{
    static PlatformSystem system;
    return system;
}

}  // namespace report::os
