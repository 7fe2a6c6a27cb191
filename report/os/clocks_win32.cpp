#include "report/os/clocks.h"

#include <windows.h>

namespace report::os {

std::int64_t WallClockNanoseconds()
{
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    const std::int64_t since1601 =
        static_cast<std::int64_t>((static_cast<std::uint64_t>(now.dwHighDateTime) << 32) | now.dwLowDateTime);
    constexpr std::int64_t k1601To1970 = 116'444'736'000'000'000;  // in 100 ns units
    return (since1601 - k1601To1970) * 100;
}

}  // namespace report::os
