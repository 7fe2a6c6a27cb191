#include "report/os/terminal.h"

#include <unistd.h>

namespace report::os {

bool StandardErrorIsTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

}  // namespace report::os
