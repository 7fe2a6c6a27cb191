#include "report/run/standard_output.h"

#include "report/run/exit_status.h"

namespace report::run {

void Say(report::os::Terminal& terminal, std::string_view line)
{
    terminal.WriteStandardError(line);
    terminal.WriteStandardError("\n");
}

int CannotWrite(report::os::Terminal& terminal, const std::string& what, const Failure& failure)
{
    Say(terminal, "timercheck-report: cannot write " + what + ": " + failure.reason);
    return kExitIoError;
}

int WriteOut(report::os::Terminal& terminal, std::string_view text, const std::string& what)
{
    const Outcome<> written = terminal.WriteStandardOutput(text);
    return written ? 0 : CannotWrite(terminal, what, written.Failed());
}

}  // namespace report::run
