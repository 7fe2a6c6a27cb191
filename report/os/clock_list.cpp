#include "report/os/clock_list.h"

#include "platform/kernel32.h"
#include "report/os/tsc.h"

namespace report::os {

std::int64_t ReadComponentCounter()
{
    std::int64_t count = 0;
    platform::QueryPerformanceCounter(&count);
    return count;
}

std::vector<SharedClock> ConsistencyClocks(const std::vector<ClockFigures>& measured)
{
    std::vector<SharedClock> clocks;
    for (const ClockFigures& clock : measured) {
        if (!clock.available) continue;
        if (clock.traits.componentCounter) {
            clocks.push_back({clock.traits.name, clock.traits.nsPerUnit, ReadComponentCounter});
        }
        if (clock.traits.name == kTscName) clocks.push_back({clock.traits.name, clock.traits.nsPerUnit, ReadTsc});
    }
    return clocks;
}

}  // namespace report::os
