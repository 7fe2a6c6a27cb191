#pragma once

#include <optional>

#include "report/options.h"
#include "report/os/outcome.h"
#include "report/os/threads.h"

namespace report::run {

// What is asked of the system before anything is measured, and held for
// the whole run: real-time scheduling, the CPUs' wake-up latency, locked
// memory; and the --output files checked. Refused, the run does not start.
struct RunRequests {
    std::optional<report::os::PmQosHold> pmQos;
};
// Asks for them; a refusal is the Failure, with its step and its exit
// status, and the run does not start.
Outcome<> RequestForTheRun(const Options& options, RunRequests& held);

// Whether the --status-file, where one is given, can be written (74
// otherwise): checked before anything else is asked for.
Outcome<> StatusFileWritable(const Options& options);

}  // namespace report::run
