#pragma once

#include "report/options/options.h"
#include "report/os/outcome.h"
#include "report/os/system.h"

namespace report::run {

// What is asked of the system before anything is measured, and held for
// the whole run (as long as `system` lives): real-time scheduling, the
// CPUs' wake-up latency, locked memory; and the --output files checked. A
// refusal is the Failure, with its step and its exit status, and the run
// does not start.
Outcome<> RequestForTheRun(report::os::System& system, const Options& options);

// Whether the --status-file, where one is given, can be written (74
// otherwise): checked before anything else is asked for.
Outcome<> StatusFileWritable(report::os::System& system, const Options& options);

}  // namespace report::run
