#pragma once
// Whether a clock agrees with itself across CPUs: one pinned thread per
// CPU, each taking a shared lock, reading the clock, comparing the reading
// with the last one that any thread stored, storing its own and releasing
// the lock, for a fixed time. A reading below the one before it, taken
// later in the lock's order, is an inversion.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "report/clock_table.h"

namespace report {

// Runs the check on `cpus` for `seconds` with `read` (the clock's units,
// `nsPerUnit` nanoseconds each); `pin` pins the calling thread to a CPU.
Consistency CheckConsistency(const std::string& clock, double nsPerUnit, std::int64_t (*read)(),
                             const std::vector<int>& cpus, double seconds, const std::function<bool(int)>& pin);

}  // namespace report
