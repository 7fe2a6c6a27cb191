#pragma once
// What the program says on its standard streams, checked: a report that
// did not get out is never taken for one that did, and every line of its
// own on standard error goes out one way.

#include <string>
#include <string_view>

#include "report/os/outcome.h"
#include "report/os/terminal.h"

namespace report::run {

// Says `line` on standard error, as a line of its own ("timercheck-report:
// ..." as the caller words it).
void Say(report::os::Terminal& terminal, std::string_view line);

// Says on standard error that `what` could not be written and why;
// returns the status for it (74).
int CannotWrite(report::os::Terminal& terminal, const std::string& what, const Failure& failure);

// Writes `text` to standard output: 0, or where not all of it got out,
// CannotWrite's status. Into a pipe whose reader has gone, the program
// ends here, as filters end, by SIGPIPE.
int WriteOut(report::os::Terminal& terminal, std::string_view text, const std::string& what);

}  // namespace report::run
