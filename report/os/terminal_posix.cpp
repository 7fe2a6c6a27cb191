#include "report/os/terminal.h"

#include <unistd.h>

namespace report::os {

bool StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    return {argv, argv + argc};
}

void PrepareConsoleOutput() {}

bool ConsoleClosesWithTheProgram()
{
    return false;
}

void WaitForAKey() {}

}  // namespace report::os
