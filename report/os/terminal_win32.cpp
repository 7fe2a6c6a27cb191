#include "report/os/terminal.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>

#include "platform/text.h"

namespace report::os {

bool StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

std::vector<std::string> Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(timercheck::platform::ToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
    LocalFree(wide);
    return arguments;
}

void PrepareConsoleOutput()
{
    SetConsoleOutputCP(CP_UTF8);
    _setmode(_fileno(stdout), _O_BINARY);
}

}  // namespace report::os
