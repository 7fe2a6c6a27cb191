#include "report/os/platform_system.h"

#include <sys/utsname.h>

#include <charconv>
#include <climits>
#include <cstdio>
#include <sstream>
#include <thread>

namespace report::os {

namespace {

// The longest files of the system read here: a line of /sys, an
// os-release file, the head of /proc/cpuinfo (the first CPU's model comes
// within its first lines).
constexpr std::size_t kLongestSysLine = 4096;
constexpr std::size_t kLongestOsRelease = 65536;
constexpr std::size_t kLongestCpuInfoHead = 65536;

// The first line of a file of the system, fit for every output.
std::string FirstLine(const char* path)
{
    const std::string text = PlatformSystem::SystemFileText(path, kLongestSysLine);
    return SystemString(std::string_view(text).substr(0, text.find('\n')));
}

// The value of `key` in an os-release file (KEY="value").
std::string OsReleaseValue(const std::string& key)
{
    for (const char* path : {"/etc/os-release", "/usr/lib/os-release"}) {
        std::istringstream in(PlatformSystem::SystemFileText(path, kLongestOsRelease));
        std::string line;
        while (std::getline(in, line)) {
            if (line.rfind(key + "=", 0) != 0) continue;
            std::string value = line.substr(key.size() + 1);
            if (value.size() >= 2 && value.front() == '"' && value.back() == '"')
                value = value.substr(1, value.size() - 2);
            return SystemString(value);
        }
    }
    return {};
}

std::string CpuModel()
{
    std::istringstream in(PlatformSystem::SystemFileText("/proc/cpuinfo", kLongestCpuInfoHead));
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("model name", 0) != 0) continue;
        const auto colon = line.find(':');
        if (colon == std::string::npos) continue;
        const auto start = line.find_first_not_of(" \t", colon + 1);
        return start == std::string::npos ? std::string() : SystemString(line.substr(start));
    }
    return {};
}

// A CPU's idle states, in the kernel's order (the shallowest first).
std::vector<IdleState> IdleStates(int cpu)
{
    std::vector<IdleState> states;
    for (int i = 0;; ++i) {
        const std::string dir =
            "/sys/devices/system/cpu/cpu" + std::to_string(cpu) + "/cpuidle/state" + std::to_string(i) + "/";
        const std::string name = FirstLine((dir + "name").c_str());
        if (name.empty()) break;
        IdleState state{name, 0, FirstLine((dir + "disable").c_str()) == "1"};
        std::istringstream(FirstLine((dir + "latency").c_str())) >> state.exitLatencyUs;
        states.push_back(state);
    }
    return states;
}

// A whole number from `least` to `most` on the first line of a file of the
// system; none where the file is missing or holds something else.
std::optional<std::int64_t> NumberIn(const char* path, std::int64_t least, std::int64_t most)
{
    const std::string line = FirstLine(path);
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(line.data(), line.data() + line.size(), value);
    if (error != std::errc() || end != line.data() + line.size() || line.empty()) return std::nullopt;
    if (value < least || value > most) return std::nullopt;
    return value;
}

// Whether the running kernel is `major`.`minor` or later.
bool KernelAtLeast(int major, int minor)
{
    utsname names{};
    if (uname(&names) != 0) return false;
    int haveMajor = 0, haveMinor = 0;
    if (std::sscanf(names.release, "%d.%d", &haveMajor, &haveMinor) != 2) return false;
    return haveMajor > major || (haveMajor == major && haveMinor >= minor);
}

}  // namespace

RealtimeLimits PlatformSystem::ReadRealtimeLimits()
{
    RealtimeLimits limits;
    // The ranges that the kernel allows (a runtime of -1 is no throttle), so
    // that the figures made of them cannot overflow.
    constexpr std::int64_t kLongestUs = INT32_MAX;
    constexpr std::int64_t kLongestNs = kLongestUs * 1000;
    limits.throttleRuntimeUs = NumberIn("/proc/sys/kernel/sched_rt_runtime_us", -1, kLongestUs);
    limits.throttlePeriodUs = NumberIn("/proc/sys/kernel/sched_rt_period_us", 1, kLongestUs);
    // The fair server came with Linux 6.12; its settings are in debugfs,
    // which only root reads and few machines mount.
    limits.fairServerRuntimeNs = NumberIn("/sys/kernel/debug/sched/fair_server/cpu0/runtime", 0, kLongestNs);
    limits.fairServerPeriodNs = NumberIn("/sys/kernel/debug/sched/fair_server/cpu0/period", 1, kLongestNs);
    if ((!limits.fairServerRuntimeNs || !limits.fairServerPeriodNs) && KernelAtLeast(6, 12)) {
        limits.fairServerRuntimeNs = 50'000'000;
        limits.fairServerPeriodNs = 1'000'000'000;
        limits.fairServerDefaults = true;
    }
    return limits;
}

SystemInfo PlatformSystem::ReadSystemInfo(const std::vector<int>& cpus)
{
    SystemInfo info;
    info.os = OsReleaseValue("PRETTY_NAME");
    utsname names{};
    if (uname(&names) == 0) {
        info.kernel = SystemString(std::string(names.sysname) + " " + names.release);
        if (info.os.empty()) info.os = SystemString(names.sysname);
    }
    info.cpuModel = CpuModel();
    info.cpuCount = std::thread::hardware_concurrency();
    info.clocksource = FirstLine("/sys/devices/system/clocksource/clocksource0/current_clocksource");
    std::istringstream available(FirstLine("/sys/devices/system/clocksource/clocksource0/available_clocksource"));
    for (std::string name; available >> name;) info.availableClocksources.push_back(name);
    info.powerCpus = cpus.empty() ? std::vector<int>{0} : cpus;
    std::vector<std::string> governors;
    std::vector<std::vector<IdleState>> idleStates;
    for (const int cpu : info.powerCpus) {
        const std::string folder = "/sys/devices/system/cpu/cpu" + std::to_string(cpu);
        governors.push_back(FirstLine((folder + "/cpufreq/scaling_governor").c_str()));
        idleStates.push_back(IdleStates(cpu));
    }
    info.governor = MergedGovernors(governors);
    info.idleStates = MergedIdleStates(idleStates);
    return info;
}

}  // namespace report::os
