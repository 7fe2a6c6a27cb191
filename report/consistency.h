#pragma once
// Whether a clock agrees with itself across CPUs: one pinned thread per
// CPU, each loading the last reading that any thread stored, reading the
// clock, and storing its own where no other thread stored one meanwhile
// (a compare-and-swap), for a fixed time. A reading below the one it
// replaces, and so taken after it, is an inversion.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/clock_table.h"

namespace report {

// What the check needs of the system: a pin of the calling thread to a CPU
// (false, with errno set, when refused) and whether a stop was asked for.
struct ConsistencyHooks {
    std::function<bool(int)> pin;
    std::function<bool()> stopRequested;
    // A clock independent of the ones checked, in nanoseconds, that times
    // the check; where it is empty or has no reading, the steady clock.
    std::function<std::optional<std::int64_t>()> nowNs = {};
};

// Runs the check on `cpus` for `seconds` with `read` (the clock's units,
// `nsPerUnit` nanoseconds each; none for a failed read, which is counted
// and compared with nothing). A thread that cannot be pinned takes no part,
// and the result names its CPU; with fewer than two pinned the check
// compares nothing. A stop request ends it within some 10 ms. The
// threads wait for the start asleep, and keep their counts apart until
// the end, so that the check's cost does not grow with contention. Raises
// std::system_error when a thread cannot be started, once every thread
// already started has ended.
Consistency CheckConsistency(const std::string& clock, double nsPerUnit, std::optional<std::int64_t> (*read)(),
                             const std::vector<int>& cpus, double seconds, const ConsistencyHooks& hooks);

}  // namespace report
