#pragma once
// Whether a clock agrees with itself across CPUs: one pinned thread per
// CPU, each loading the last reading that any thread stored, reading the
// clock, and storing its own where no other thread stored one meanwhile
// (a compare-and-swap), for a fixed time. A reading below the one it
// replaces, and so taken after it, is an inversion.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/measure/clock_figures.h"
#include "report/os/clocks.h"
#include "report/os/system.h"
#include "report/os/threads.h"
#include "report/os/waits.h"

namespace report {

// What the check asks of the system: its threads, pinned, at ordinary
// scheduling; its sleeps and the stop signal; the clocks that time it and
// see holds. A System gives them all.
struct ConsistencySystem {
    ConsistencySystem(os::System& system)  // NOLINT(google-explicit-constructor): a System is all three
        : clocks(system), waits(system), threads(system)
    {}
    ConsistencySystem(os::Clocks& c, os::Waits& w, os::Threads& t) : clocks(c), waits(w), threads(t) {}
    os::Clocks& clocks;
    os::Waits& waits;
    os::Threads& threads;
};

// Runs the check on `cpus` for `seconds` with `read` (the clock's units,
// `nsPerUnit` nanoseconds each; none for a failed read, which is counted
// and compared with nothing). Its threads run at ordinary scheduling, so
// that under real-time scheduling the calling thread can still wake to
// end the check, each started and pinned to its CPU through `system`. A thread that
// cannot be pinned takes no part, and the result names its CPU; with fewer
// than two pinned the check compares nothing. It is timed by the system's
// independent clock (the program's steady clock where that has no reading), and a
// stop signal ends it within some 10 ms. The threads wait for the start
// asleep, and keep their counts apart until the end, so that the check's
// cost does not grow with contention. A thread that cannot be started is
// the Failure, once every thread already started has ended.
Outcome<Consistency> CheckConsistency(ConsistencySystem system, const std::string& clock, double nsPerUnit,
                                      std::optional<std::int64_t> (*read)(), const std::vector<int>& cpus,
                                      double seconds);

// The default check's time for each clock, shared among its pairs.
inline constexpr double kPairedCheckSeconds = 0.08;

// The default check: two CPUs at a time, in turn, the first with each of
// the others and each of those with the next, `seconds` in all shared
// equally among the pairs. Its cost (two threads at once, `seconds` of
// them) does not grow with the CPU count, and a CPU whose clock is offset
// from the rest meets the first CPU and its neighbours. One Consistency
// for all the pairs: the CPUs that took part, the counts added up, the
// largest inversion.
Outcome<Consistency> CheckConsistencyInPairs(ConsistencySystem system, const std::string& clock, double nsPerUnit,
                                             std::optional<std::int64_t> (*read)(), const std::vector<int>& cpus,
                                             double seconds);

}  // namespace report
