#pragma once
// What the program writes to standard output, checked: a report that
// did not get out is never taken for one that did.

#include <string>

#include "report/os/system.h"

namespace report::run {

// Flushes standard output and tells whether everything written to it so
// far has gone out; `reason` says why not. The reason is errno's as the
// failed write left it: a caller whose writes may have failed before this
// (a document larger than the stream's buffer) clears errno first. Into a
// pipe whose reader has gone, the program ends here, as filters end, by
// SIGPIPE.
bool OutputWritten(report::os::System& system, std::string& reason);

// Says on standard error that `what` could not be written and why;
// returns the status for it (74).
int CannotWrite(const std::string& what, const std::string& reason);

}  // namespace report::run
