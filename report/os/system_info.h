#pragma once
// The machine that a measurement ran on. One source per platform
// (system_info_posix.cpp, system_info_win32.cpp).

#include <string>
#include <vector>

#include "report/os/readings.h"

namespace report::os {

using SystemInfo = report::SystemInfo;

// The machine, with the frequency governors and idle states of `cpus`
// (CPU 0's where none is given).
SystemInfo ReadSystemInfo(const std::vector<int>& cpus);

}  // namespace report::os
