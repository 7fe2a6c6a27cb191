// The local date and time from the POSIX clock and time zone.

#include <time.h>

#include "platform/clock.h"

namespace timercheck::platform {

DateTime CurrentDateTime()
{
    const time_t now = time(nullptr);
    tm fields{};
    // Where the local time cannot be worked out (no usable zone, a time
    // outside its tables), the time in UTC is still the current time.
    if (localtime_r(&now, &fields) == nullptr && gmtime_r(&now, &fields) == nullptr) return {};
    return {fields.tm_year + 1900, fields.tm_mon + 1, fields.tm_mday, fields.tm_hour, fields.tm_min, fields.tm_sec};
}

}  // namespace timercheck::platform
