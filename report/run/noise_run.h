#pragma once
// The noise check as the program runs it: one thread per measured CPU,
// pinned to it, that reads the CPU's own counter in a tight loop for the
// check's length, with what the system counted for that CPU and thread
// around it.

#include <cstdint>
#include <vector>

#include "report/measure/noise.h"
#include "report/os/system.h"

namespace report {

// Runs the check on each of `cpus` at once (the CPU that the calling
// thread is on, when `cpus` is empty), with the component's counter at
// `frequency` where the CPU has no counter of its own. Stops within a
// poll when a stop signal comes. With `realtime` (the threads run at a
// real-time priority), the gaps that the kernel's limits on real-time tasks
// explain are found and counted apart.
NoiseCheck RunNoiseCheck(os::System& system, const std::vector<int>& cpus, const NoisePlan& plan,
                         std::int64_t frequency, bool realtime);

}  // namespace report
