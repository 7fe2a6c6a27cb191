#pragma once
// The machine's description: its processor, system, CPUs and their power
// management.

#include <vector>

#include "report/os/readings.h"

namespace report::os {

class Machine {
public:
    virtual ~Machine() = default;

    // The machine, with the frequency governors and idle states of `cpus`
    // (CPU 0's where none is given).
    virtual SystemInfo ReadSystemInfo(const std::vector<int>& cpus) = 0;
    // What the kernel lets a busy real-time task take of a CPU.
    virtual RealtimeLimits ReadRealtimeLimits() = 0;
};

}  // namespace report::os
