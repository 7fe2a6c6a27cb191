#pragma once
// The machine that a measurement ran on. One source per platform
// (system_info_posix.cpp, system_info_win32.cpp).

#include <string>
#include <vector>

namespace report::os {

struct SystemInfo {
    std::string os;             // "Debian GNU/Linux 12 (bookworm)", "Windows 10.0.19045"
    std::string kernel;         // "Linux 6.1.0-28-amd64", "Windows NT 10.0.19045"
    std::string cpuModel;       // empty where unknown
    unsigned cpuCount = 0;      // logical processors; 0 where unknown
    // The kernel's clock source and the ones it can choose from (Linux
    // only; empty elsewhere).
    std::string clocksource;
    std::vector<std::string> availableClocksources;
};

SystemInfo ReadSystemInfo();

}  // namespace report::os
