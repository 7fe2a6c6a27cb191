#pragma once
// Every clock of the machine, read for the Clocks section, and the clocks
// that the consistency check reads across CPUs. One source per platform
// (clock_list_posix.cpp, clock_list_win32.cpp).

#include <cstdint>
#include <string>
#include <vector>

#include "report/clock_table.h"

namespace report::os {

// Each clock read in `pairs` back-to-back pairs and `readings` successive
// readings; a clock that the system lacks is a row that says so. The
// component's counter is read through the component's own counter calls.
std::vector<ClockFigures> MeasureClocks(int pairs, int readings);

// A clock for the consistency check.
struct SharedClock {
    std::string name;
    double nsPerUnit = 1;
    std::int64_t (*read)() = nullptr;
};
// The component's counter and, where the CPU has an invariant one, its
// time-stamp counter (calibrated against a clock that no time service
// slews).
std::vector<SharedClock> ConsistencyClocks();

}  // namespace report::os
