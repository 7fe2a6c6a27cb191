/*
 * Only the terminal check asks the system; the other console calls have fixed answers or do
 * nothing.
 */
#include "report/os/platform_system.h"

#include <unistd.h>

namespace report::os {

bool PlatformSystem::StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

std::vector<std::string> PlatformSystem::Utf8Arguments(int argc, char** argv)
{
    // Stops before argv's closing null pointer.
    return {argv, argv + argc};
}

void PlatformSystem::PrepareConsoleOutput() {}

bool PlatformSystem::ConsoleClosesWithTheProgram()
{
    return false;
}

void PlatformSystem::WaitForAKey() {}

}  // namespace report::os
