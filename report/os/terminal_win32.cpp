#include "report/os/terminal.h"

#include <io.h>

#include <cstdio>

namespace report::os {

bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

}  // namespace report::os
