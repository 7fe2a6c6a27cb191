// The local date and time from the Windows clock.

#include <windows.h>

#include "platform/clock.h"

namespace timercheck::platform {

DateTime CurrentDateTime()
{
    SYSTEMTIME local;
    GetLocalTime(&local);
    return {local.wYear, local.wMonth, local.wDay, local.wHour, local.wMinute, local.wSecond};
}

}  // namespace timercheck::platform
