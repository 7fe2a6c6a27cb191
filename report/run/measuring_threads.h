#pragma once
// The threads that measure the periods: set up as the options ask
// (pinned, their timer slack, their priority), what the system granted
// them recorded, and the progress line on a terminal.

#include <functional>

#include "report/figures/results.h"
#include "report/measure/measure.h"
#include "report/options/options.h"
#include "report/os/system.h"
#include "timing/ctimer.h"

namespace report::run {

// The periods with one pinned measuring thread per CPU that the process
// may use, all at once. Each CPU's rows are kept, with its error; the
// first error (a thread that could not start, a CPU's failed wait) is the
// run's. `allStarted` is called once every thread has started.
void MeasureEveryCpu(report::os::System& system, const Options& options, const report::PeriodPlan& plan,
                     report::Results& results, const std::function<void()>& allStarted);

// The periods on this thread, with the progress line on a terminal; the
// reader, which has counted the run from its first read cost on, gives
// the run's failed reads and backward steps. A thread that cannot be
// pinned as asked is the Failure, and nothing is measured.
Outcome<> MeasureHere(report::os::System& system, const Options& options, const report::PeriodPlan& plan,
                      timercheck::timing::cTimer& timer, report::CounterReader& reader, report::Results& results);

}  // namespace report::run
