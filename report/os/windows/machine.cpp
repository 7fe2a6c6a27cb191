/*
 * Fills in the report's description of the machine: the Windows version from ntdll, the
 * processor's name from the registry and the CPU count from the C++ library. ReadSystemInfo calls
 * the two helpers, which return an empty string when their source cannot be read, so neither
 * failure stops the rest.
 */
#include "report/os/platform_system.h"

#include <windows.h>

#include <thread>

#include "platform/text.h"

namespace report::os {

namespace {

// The true version: GetVersionEx reports what the manifest claims.
std::string WindowsVersion()
{
    struct VersionInfo {
        ULONG size, major, minor, build, platform;
        WCHAR servicePack[128];
    } version{};
    // RtlGetVersion needs the structure's size set before the call, and returns 0 on success.
    version.size = sizeof version;
    using RtlGetVersion = LONG(WINAPI*)(VersionInfo*);
    const HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
    const auto get =
        ntdll != nullptr
            ? reinterpret_cast<RtlGetVersion>(reinterpret_cast<void (*)()>(GetProcAddress(ntdll, "RtlGetVersion")))
            : nullptr;
    if (get == nullptr || get(&version) != 0) return {};
    return std::to_string(version.major) + "." + std::to_string(version.minor) + "." + std::to_string(version.build);
}

std::string CpuModel()
{
    wchar_t name[256] = {};
    // A size in bytes, 512 here, not in characters; RegGetValueW ends the text it returns with a
    // null.
    DWORD size = sizeof name;
    if (RegGetValueW(HKEY_LOCAL_MACHINE, L"HARDWARE\\DESCRIPTION\\System\\CentralProcessor\\0", L"ProcessorNameString",
                     RRF_RT_REG_SZ, nullptr, name, &size)
        != ERROR_SUCCESS) {
        return {};
    }
    std::string model = timercheck::platform::ToUtf8(reinterpret_cast<const char16_t*>(name));
    // Leading blanks are dropped: "  CPU" becomes "CPU", and a name of blanks alone becomes empty.
    const auto start = model.find_first_not_of(' ');
    return start == std::string::npos ? std::string() : SystemString(model.substr(start));
}

}  // namespace

RealtimeLimits PlatformSystem::ReadRealtimeLimits()
{
    // Windows keeps no share of a CPU from a time-critical thread.
    return {};
}

SystemInfo PlatformSystem::ReadSystemInfo(const std::vector<int>&)
{
    SystemInfo info;
    const std::string version = WindowsVersion();
    info.os = "Windows " + version;
    info.kernel = "Windows NT " + version;
    info.cpuModel = CpuModel();
    // 0 where the library cannot tell the count.
    info.cpuCount = std::thread::hardware_concurrency();
    return info;
}

}  // namespace report::os
