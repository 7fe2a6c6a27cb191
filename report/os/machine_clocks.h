#pragma once
// Every clock of the machine that the Clocks section shows, as the
// platform reads it: its description and its read call. Each platform's
// machine_clocks.cpp lists them (System::MachineClocks). Measuring them and
// judging what each is good for is the core's (measure/clock_figures.h).

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "report/os/readings.h"

namespace report::os {

// A clock's reading in its own units; none when the read fails.
using ClockRead = std::optional<std::int64_t> (*)();

// One clock of the machine.
struct ClockSource {
    ClockTraits traits;
    ClockRead read = nullptr;
    // Why the system lacks the clock; then there is nothing to read.
    std::string missing;
    // The clock is there, but its frequency could not be calibrated.
    bool calibrationFailed = false;
    // Its units are coarser than a read's cost: batches of reads are timed
    // with the list's fine clock, and its successive readings are taken
    // `spacingNs` apart where that is not 0 (a tick-driven clock).
    bool timed = false;
    std::int64_t spacingNs = 0;
    // The consistency check reads it across CPUs.
    bool acrossCpus = false;
    // It is the CPU's own counter (cpu_counter.h), which the core reads
    // inline rather than through `read`: a call through a pointer would
    // be much of what a read of it costs.
    bool cpuCounter = false;
};

struct ClockList {
    // In the order that the Clocks section shows them.
    std::vector<ClockSource> clocks;
    // A clock in nanoseconds that times the `timed` clocks' batches.
    std::function<std::optional<std::int64_t>()> fine;
    // The clock whose read cost is `fine`'s own, measured before the
    // others; none where `fine` has no row of its own.
    std::optional<std::size_t> fineCostOf;
};

// The timing component's counter, read through its own counter call; none
// when the call reports a failure.
std::optional<std::int64_t> ReadComponentCounter();

}  // namespace report::os
