#pragma once
// The clocks that the report reads beside the counter. One source per
// platform (clocks_posix.cpp, clocks_win32.cpp).

#include <cstdint>

namespace report::os {

// The wall clock in nanoseconds since 1970.
std::int64_t WallClockNanoseconds();

}  // namespace report::os
