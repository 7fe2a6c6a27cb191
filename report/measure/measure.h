#pragma once
// The loop that measures a run's timer periods, over the counter calls of
// platform/kernel32.h, the timing component and the system seam
// (os/system.h), so that tests drive it with the scripted fake counter and
// a fake system.

#include <cstdint>
#include <functional>

#include "report/measure/counter_reads.h"
#include "report/measure/periods.h"
#include "report/os/system.h"
#include "timing/ctimer.h"

namespace report {

// Called after each period that was measured.
using Progress = std::function<void(std::int64_t done, std::int64_t total, double lastDeviationMs)>;
// Raises nothing: an error that ends the periods (a deadline that does not
// fit the counter's 64-bit range, a wait that the system refused, a counter
// that does not answer at the start) ends them partial, with what was
// measured before it and the error in Periods::error.
Periods MeasurePeriods(timercheck::timing::cTimer& timer, const PeriodPlan& plan, std::int64_t frequency,
                       CounterReader& reader, os::System& system, const Progress& progress);

}  // namespace report
