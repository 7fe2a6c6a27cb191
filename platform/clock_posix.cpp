// The local date and time from the POSIX clock and time zone.

#include <time.h>

#include "platform/clock.h"

namespace platform {

DateTime CurrentDateTime()
{
    const time_t now = time(nullptr);
    tm local{};
    localtime_r(&now, &local);
    return {local.tm_year + 1900, local.tm_mon + 1, local.tm_mday,
            local.tm_hour, local.tm_min, local.tm_sec};
}

}  // namespace platform
