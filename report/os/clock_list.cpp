#include "report/os/clock_list.h"

#include "platform/kernel32.h"
#include "report/os/cpu_counter.h"

namespace report::os {

std::optional<std::int64_t> ReadComponentCounter()
{
    std::int64_t count = 0;
    if (!platform::CounterReadSucceeded(platform::QueryPerformanceCounter(&count))) return std::nullopt;
    return count;
}

namespace {

std::optional<std::int64_t> ReadCpuCounterReading()
{
    return ReadCpuCounter();
}

}  // namespace

std::vector<SharedClock> ConsistencyClocks(const std::vector<ClockFigures>& measured)
{
    std::vector<SharedClock> clocks;
    for (const ClockFigures& clock : measured) {
        if (!clock.Measured()) continue;
        if (clock.traits.componentCounter) {
            clocks.push_back({clock.traits.name, clock.traits.nsPerUnit, ReadComponentCounter});
        }
        if (clock.traits.name == kCpuCounterName) clocks.push_back({clock.traits.name, clock.traits.nsPerUnit, ReadCpuCounterReading});
    }
    return clocks;
}

}  // namespace report::os
