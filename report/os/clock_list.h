#pragma once
// Every clock of the machine, read for the Clocks section, and the clocks
// that the consistency check reads across CPUs. One source per platform
// (clock_list_posix.cpp, clock_list_win32.cpp) measures the clocks;
// clock_list.cpp holds what is the same on both.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/clock_table.h"

namespace report::os {

// Each clock read in `pairs` back-to-back pairs and `readings` successive
// readings; a clock that the system lacks is a row that says so. The
// component's counter is read through the component's own counter calls.
std::vector<ClockFigures> MeasureClocks(int pairs, int readings);

// The timing component's counter, read through its own counter call; none
// when the call reports a failure.
std::optional<std::int64_t> ReadComponentCounter();

// A clock for the consistency check; `read` gives none when it fails.
struct SharedClock {
    std::string name;
    double nsPerUnit = 1;
    std::optional<std::int64_t> (*read)() = nullptr;
};
// The component's counter and, where `measured` (the rows of
// MeasureClocks) has one, the time-stamp counter at its calibrated rate.
std::vector<SharedClock> ConsistencyClocks(const std::vector<ClockFigures>& measured);

}  // namespace report::os
