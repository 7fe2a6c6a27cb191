#include "report/os/files.h"

#include <windows.h>

#include <string>
#include <system_error>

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

}  // namespace

bool ReplaceFileWhole(const std::string& path, const std::string& content, std::string& reason)
{
    const std::wstring target = Wide(path);
    const std::wstring temporary = target + L".tmp" + std::to_wstring(GetCurrentProcessId());
    const HANDLE file = CreateFileW(temporary.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                    FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        reason = Reason(GetLastError());
        return false;
    }
    DWORD written = 0;
    const bool ok = WriteFile(file, content.data(), static_cast<DWORD>(content.size()), &written, nullptr)
                    && written == content.size() && FlushFileBuffers(file);
    const DWORD error = ok ? 0 : GetLastError();
    CloseHandle(file);
    if (!ok || !MoveFileExW(temporary.c_str(), target.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        reason = Reason(ok ? GetLastError() : error);
        DeleteFileW(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace report::os
