/*
 * Handles the console side of the program: arguments as UTF-8, output mode, and a pause before a
 * window that would vanish with the program. ConsoleClosesWithTheProgram tells whether the pause
 * makes sense, and WaitForAKey performs it.
 */
#include "report/os/platform_system.h"

#include <windows.h>
#include <fcntl.h>
#include <io.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <cstdio>
#include <iterator>

#include "platform/text.h"

namespace report::os {

bool PlatformSystem::StandardErrorIsTerminal()
{
    return _isatty(_fileno(stderr)) != 0;
}

std::vector<std::string> PlatformSystem::Utf8Arguments(int argc, char** argv)
{
    int count = 0;
    wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
    if (wide == nullptr) return {argv, argv + argc};
    std::vector<std::string> arguments;
    arguments.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i)
        arguments.push_back(timercheck::platform::ToUtf8(reinterpret_cast<const char16_t*>(wide[i])));
    LocalFree(wide);
    return arguments;
}

void PlatformSystem::PrepareConsoleOutput()
{
    SetConsoleOutputCP(CP_UTF8);
    // Binary mode keeps each \n as one byte instead of turning it into \r\n.
    _setmode(_fileno(stdout), _O_BINARY);
}

bool PlatformSystem::ConsoleClosesWithTheProgram()
{
    DWORD processes[2];
    // A count of 1 means that no shell shares the console, so the window goes when this process
    // ends. With more processes than slots the call returns the number needed, which is not 1
    // either.
    if (GetConsoleProcessList(processes, 2) != 1) return false;
    DWORD mode = 0;
    // GetConsoleMode fails on a redirected handle, so both ends must be a real console.
    return GetConsoleMode(GetStdHandle(STD_INPUT_HANDLE), &mode) != 0
           && GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) != 0;
}

void PlatformSystem::WaitForAKey()
{
    const HANDLE input = GetStdHandle(STD_INPUT_HANDLE);
    static const wchar_t kAsk[] = L"\r\nPress a key to close this window.\r\n";
    DWORD written = 0;
    WriteConsoleW(GetStdHandle(STD_OUTPUT_HANDLE), kAsk, static_cast<DWORD>(std::size(kAsk) - 1), &written, nullptr);
    // Keys pressed while the report ran do not count.
    FlushConsoleInputBuffer(input);
    for (;;) {
        INPUT_RECORD record{};
        DWORD read = 0;
        // A failed read ends the wait, which would otherwise loop forever.
        if (!ReadConsoleInputW(input, &record, 1, &read) || read == 0) return;
        if (record.EventType == KEY_EVENT && record.Event.KeyEvent.bKeyDown) return;
    }
}

}  // namespace report::os
