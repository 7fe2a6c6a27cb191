#include "report/os/clocks.h"

#include <time.h>

#include "platform/posix_counter.h"

namespace report::os {

std::int64_t WallClockNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    std::int64_t nanoseconds = 0;
    platform::NanosecondsOf(now, &nanoseconds);
    return nanoseconds;
}

}  // namespace report::os
