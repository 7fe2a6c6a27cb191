#include "report/run/standard_output.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iostream>

#include "report/run/exit_status.h"

namespace report::run {

bool OutputWritten(report::os::System& system, std::string& reason)
{
    std::cout.flush();
    if (std::cout && std::fflush(stdout) == 0 && std::ferror(stdout) == 0) return true;
    if (errno == EPIPE) system.EndAsBrokenPipe();
    reason = errno != 0 ? std::strerror(errno) : "write error";
    return false;
}

int CannotWrite(const std::string& what, const std::string& reason)
{
    std::cerr << "timercheck-report: cannot write " << what << ": " << reason << '\n';
    return kExitIoError;
}

}  // namespace report::run
