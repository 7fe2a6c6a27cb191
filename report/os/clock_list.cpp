/*
 * Reads the performance counter through the platform layer and turns a failed call into an empty
 * result.
 */
#include "report/os/clock_list.h"

#include "platform/kernel32.h"

namespace report::os {

std::optional<std::int64_t> ReadComponentCounter()
{
    std::int64_t count = 0;
    if (!timercheck::platform::CounterReadSucceeded(timercheck::platform::QueryPerformanceCounter(&count)))
        return std::nullopt;
    return count;
}

}  // namespace report::os
