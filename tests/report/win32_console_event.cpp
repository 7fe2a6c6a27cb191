// Raises a console control event in a running program as Windows does when
// the console window is closed, the user logs off or the system shuts down
// (or Ctrl-Break is pressed): with a thread in that program that runs
// kernel32's CtrlRoutine, which calls the program's own handlers.
//
//   win32_console_event EVENT OUT PROGRAM [ARGS...]
//
// runs PROGRAM with ARGS, its standard output into the file OUT; once OUT
// holds the line of the long speed test (the program then measures its
// periods) raises EVENT (close, logoff, shutdown or break) and prints the
// program's exit code.

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>

namespace {

std::wstring Wide(const char* text)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, text, -1, nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text, -1, wide.data(), length);
    wide.resize(static_cast<std::size_t>(length) - 1);
    return wide;
}

bool Holds(const char* path, const char* text)
{
    std::ifstream file(path, std::ios::binary);
    std::stringstream content;
    content << file.rdbuf();
    return content.str().find(text) != std::string::npos;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 4) {
        std::fprintf(stderr, "usage: win32_console_event close|logoff|shutdown|break OUT PROGRAM [ARGS...]\n");
        return 2;
    }
    DWORD event = 0;
    if (std::strcmp(argv[1], "close") == 0) {
        event = CTRL_CLOSE_EVENT;
    } else if (std::strcmp(argv[1], "logoff") == 0) {
        event = CTRL_LOGOFF_EVENT;
    } else if (std::strcmp(argv[1], "shutdown") == 0) {
        event = CTRL_SHUTDOWN_EVENT;
    } else if (std::strcmp(argv[1], "break") == 0) {
        event = CTRL_BREAK_EVENT;
    } else {
        std::fprintf(stderr, "win32_console_event: no event '%s'\n", argv[1]);
        return 2;
    }
    std::wstring command = L"\"" + Wide(argv[3]) + L"\"";
    for (int i = 4; i < argc; ++i) command += L" " + Wide(argv[i]);
    SECURITY_ATTRIBUTES inheritable{sizeof inheritable, nullptr, TRUE};
    const HANDLE out = CreateFileW(Wide(argv[2]).c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                   &inheritable, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (out == INVALID_HANDLE_VALUE) return 3;
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
    startup.hStdOutput = out;
    startup.hStdError = GetStdHandle(STD_ERROR_HANDLE);
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup, &process)) {
        std::fprintf(stderr, "win32_console_event: cannot start the program (%lu)\n", GetLastError());
        return 3;
    }
    CloseHandle(out);
    bool measuring = false;
    for (int i = 0; i < 1200 && !measuring; ++i) {
        measuring = Holds(argv[2], "65535 passes");
        if (!measuring) Sleep(50);
    }
    if (!measuring) {
        std::fprintf(stderr, "win32_console_event: the program never reached its periods\n");
        TerminateProcess(process.hProcess, 99);
        return 4;
    }
    const auto routine = reinterpret_cast<LPTHREAD_START_ROUTINE>(
        reinterpret_cast<void (*)()>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "CtrlRoutine")));
    if (routine == nullptr) return 5;
    const HANDLE thread = CreateRemoteThread(process.hProcess, nullptr, 0, routine,
                                             reinterpret_cast<void*>(static_cast<DWORD_PTR>(event)), 0, nullptr);
    if (thread == nullptr) {
        std::fprintf(stderr, "win32_console_event: cannot raise the event (%lu)\n", GetLastError());
        TerminateProcess(process.hProcess, 99);
        return 5;
    }
    CloseHandle(thread);
    if (WaitForSingleObject(process.hProcess, 60'000) != WAIT_OBJECT_0) {
        std::fprintf(stderr, "win32_console_event: the program did not end after the event\n");
        TerminateProcess(process.hProcess, 99);
        return 6;
    }
    DWORD code = 0;
    GetExitCodeProcess(process.hProcess, &code);
    std::printf("%lu\n", code);
    return 0;
}
