#include "report/os/platform_system.h"

#include <windows.h>

#include <chrono>
#include <optional>
#include <string>
#include <system_error>

#include "report/os/retry.h"

namespace report::os {

namespace {

std::wstring Wide(const std::string& utf8)
{
    const int length = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), wide.data(), length);
    return wide;
}

// Windows' words for an error code, from the standard library.
std::string Reason(DWORD error)
{
    return std::system_category().message(static_cast<int>(error));
}

std::wstring FolderOf(const std::wstring& path)
{
    const auto slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) return L".";
    return path.substr(0, slash == 0 ? 1 : slash);
}

// Where the report goes, once links are followed.
struct Target {
    std::wstring path;
    bool inPlace = false;  // a device (NUL, CON) or a pipe: written where it is
};

Outcome<Target> Resolve(const std::wstring& path)
{
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
        return Failure{Reason(ERROR_DIRECTORY)};
    }
    // Opening follows links and reaches devices by their names.
    const HANDLE file = CreateFileW(path.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (error == ERROR_FILE_NOT_FOUND) return Target{path, false};
        return Failure{Reason(error)};
    }
    Target target{path, GetFileType(file) != FILE_TYPE_DISK};
    if (!target.inPlace && attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
        wchar_t final[MAX_PATH * 4];
        const DWORD length = GetFinalPathNameByHandleW(file, final, MAX_PATH * 4, FILE_NAME_NORMALIZED);
        if (length > 0 && length < MAX_PATH * 4) target.path.assign(final, length);
    }
    CloseHandle(file);
    return target;
}

Outcome<> WriteInPlace(const std::wstring& path, const std::string& content)
{
    const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure(Reason(GetLastError()));
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)
                    && written == content.size();
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (!ok) return Failure(Reason(error));
    return {};
}

// A temporary file's name beside `path`: short, so that every name that
// the folder allows works.
std::wstring TemporaryBeside(const std::wstring& path)
{
    return FolderOf(path) + L"\\.timercheck-" + std::to_wstring(GetCurrentProcessId()) + L"-"
           + std::to_wstring(GetCurrentThreadId()) + L".tmp";
}

Outcome<> Replace(const std::wstring& target, const std::string& content)
{
    const std::wstring temporary = TemporaryBeside(target);
    const HANDLE file =
        CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure(Reason(GetLastError()));
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)
                    && written == content.size() && FlushFileBuffers(file);
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    // A reader that holds the old file open without sharing its deletion
    // (an exporter reading it) holds the rename up: tried again for a
    // moment. A read-only target was refused before the run.
    const auto move = [&]() -> unsigned long {
        return MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)
                   ? 0
                   : GetLastError();
    };
    const auto held = [](unsigned long code) { return code == ERROR_SHARING_VIOLATION || code == ERROR_ACCESS_DENIED; };
    const auto wait = [](std::chrono::milliseconds pause) { Sleep(static_cast<DWORD>(pause.count())); };
    const unsigned long moved = ok ? TryWhileHeld(move, held, wait) : 0;
    if (!ok || moved != 0) {
        DeleteFileW(temporary.c_str());
        return Failure(Reason(ok ? moved : error));
    }
    return {};
}

}  // namespace

Outcome<> PlatformSystem::WriteReportFile(const std::string& path, const std::string& content)
{
    const Outcome<Target> target = Resolve(Wide(path));
    if (!target) return target.Failed();
    return target->inPlace ? WriteInPlace(target->path, content) : Replace(target->path, content);
}

Outcome<> PlatformSystem::OutputWritable(const std::string& path)
{
    const Outcome<Target> target = Resolve(Wide(path));
    if (!target) return target.Failed();
    if (target->inPlace) return {};
    // A read-only file cannot be replaced: said before anything is measured.
    const DWORD attributes = GetFileAttributesW(target->path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0) {
        return Failure{"the file is read-only (" + Reason(ERROR_ACCESS_DENIED) + ")"};
    }
    const std::wstring temporary = TemporaryBeside(target->path);
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL | FILE_FLAG_DELETE_ON_CLOSE, nullptr);
    if (file == INVALID_HANDLE_VALUE) return Failure{Reason(GetLastError())};
    CloseHandle(file);
    return {};
}

Outcome<std::string> PlatformSystem::ReadWholeFile(const std::string& path, std::size_t largest)
{
    const bool standardInput = path == "-";
    const HANDLE file = standardInput
                            ? GetStdHandle(STD_INPUT_HANDLE)
                            : CreateFileW(Wide(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                          OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (file == INVALID_HANDLE_VALUE || file == nullptr) return Failure{Reason(GetLastError())};
    std::string content;
    char block[65536];
    std::optional<Failure> failure;
    for (;;) {
        DWORD got = 0;
        if (!ReadFile(file, block, sizeof block, &got, nullptr)) {
            // A pipe whose writer has gone has ended, as a file does.
            if (GetLastError() != ERROR_BROKEN_PIPE) failure = Failure{Reason(GetLastError())};
            break;
        }
        if (got == 0) break;
        if (content.size() + got > largest) {
            failure = Failure{"larger than " + std::to_string(largest >> 20) + " MiB"};
            break;
        }
        content.append(block, got);
    }
    if (!standardInput) CloseHandle(file);
    if (failure) return *failure;
    return content;
}

}  // namespace report::os
