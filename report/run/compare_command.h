#pragma once
// `timercheck-report compare OLD.json NEW.json`: the command line of the
// comparison of two runs, the documents read, the comparison written.

#include <string>
#include <vector>

#include "report/os/system.h"

namespace report::run {

// Whether the program's arguments (UTF-8) ask for the comparison.
bool AsksForCompare(const std::vector<std::string>& arguments);

// Runs it from the program's arguments, "compare" the second; returns the
// exit status.
int RunCompare(report::os::System& system, const std::vector<std::string>& arguments);

}  // namespace report::run
