#pragma once
// timercheck-report's command line read into Options: the parser, the
// forms that each value takes, --help and --version.

#include <optional>

#include "report/options/options.h"
#include "report/os/system.h"

namespace report::run {

// Reads the command line into `options`; returns the exit status when the
// program ends here (--help, --version, a bad option), else nothing.
std::optional<int> ReadCommandLine(report::os::System& system, int argc, char** argv, Options& options);

}  // namespace report::run
