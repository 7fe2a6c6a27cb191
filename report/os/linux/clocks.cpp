#include "report/os/platform_system.h"

#include <fcntl.h>
#include <sys/inotify.h>
#include <sys/timex.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <time.h>

#include "platform/posix/counter.h"

namespace report::os {

const char* PlatformSystem::ReferenceClockName()
{
    return "CLOCK_MONOTONIC_RAW";
}

std::optional<std::int64_t> PlatformSystem::ReferenceClockNs()
{
    timespec now{};
    std::int64_t nanoseconds = 0;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &now) != 0 || !timercheck::platform::NanosecondsOf(now, &nanoseconds)) {
        return std::nullopt;
    }
    return nanoseconds;
}

const char* PlatformSystem::IndependentClockName()
{
    return "CLOCK_MONOTONIC_RAW";
}

std::optional<std::int64_t> PlatformSystem::IndependentClockNs()
{
    return ReferenceClockNs();
}

std::int64_t PlatformSystem::IndependentClockSlackNs()
{
    return 0;
}

namespace {

// Where the cgroup v2 hierarchy is mounted: /sys/fs/cgroup, or
// /sys/fs/cgroup/unified beside the v1 hierarchies; empty where it is not.
std::string Cgroup2Root()
{
    const std::string mounts = PlatformSystem::SystemFileText("/proc/self/mounts", 1 << 20);
    for (std::size_t at = 0; at < mounts.size();) {
        const std::size_t end = std::min(mounts.find('\n', at), mounts.size());
        const std::string_view line(mounts.data() + at, end - at);
        at = end + 1;
        // "cgroup2 /sys/fs/cgroup cgroup2 rw,..."
        const std::size_t point = line.find(' ');
        const std::size_t type = point == std::string_view::npos ? point : line.find(' ', point + 1);
        if (type == std::string_view::npos || line.substr(type + 1, 8) != "cgroup2 ") continue;
        const std::string_view root = line.substr(point + 1, type - point - 1);
        if (root.find('\\') == std::string_view::npos) return std::string(root);
    }
    return {};
}

// The process's cgroup's events (cgroup v2), watched from the start of the
// periods, so that a freeze and the thaw that follows it leave a change
// to find once the process runs again. None where there is no such file.
class CgroupEvents {
public:
    CgroupEvents()
    {
        // "0::/user.slice/..." is the process's cgroup in the v2 hierarchy.
        const std::string own = PlatformSystem::SystemFileText("/proc/self/cgroup", 4096);
        const std::size_t line = own.rfind("0::/", std::string::npos);
        if (line == std::string::npos || (line != 0 && own[line - 1] != '\n')) return;
        const std::size_t from = line + 3;
        const std::string path = Cgroup2Root() + own.substr(from, own.find('\n', from) - from) + "/cgroup.events";
        if (path.front() != '/' || path.find("/..") != std::string::npos) return;
        mFd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        if (mFd != -1 && inotify_add_watch(mFd, path.c_str(), IN_MODIFY) == -1) {
            close(mFd);
            mFd = -1;
        }
    }
    ~CgroupEvents()
    {
        if (mFd != -1) close(mFd);
    }
    CgroupEvents(const CgroupEvents&) = delete;
    CgroupEvents& operator=(const CgroupEvents&) = delete;
    // Whether the events changed since the last call; reads them all.
    bool Changed()
    {
        bool changed = false;
        alignas(inotify_event) char events[4096];
        while (mFd != -1 && read(mFd, events, sizeof events) > 0) changed = true;
        return changed;
    }

private:
    int mFd = -1;
};

CgroupEvents& TheCgroupEvents()
{
    static CgroupEvents events;
    return events;
}

}  // namespace

std::string PlatformSystem::HoldSeen()
{
    if (TheCgroupEvents().Changed()) return "its cgroup was frozen";
    const std::string status = SystemFileText("/proc/self/status", 16384);
    const std::size_t at = status.find("\nTracerPid:\t");
    if (at == std::string::npos) return {};
    const long tracer = std::strtol(status.c_str() + at + 12, nullptr, 10);
    if (tracer <= 0) return {};
    std::string comm = SystemFileText(("/proc/" + std::to_string(tracer) + "/comm").c_str(), 64);
    while (!comm.empty() && comm.back() == '\n') comm.pop_back();
    return "traced by PID " + std::to_string(tracer) + (comm.empty() ? "" : " (" + SystemString(comm) + ")");
}

std::optional<std::int64_t> PlatformSystem::SuspendedNs()
{
    // The holds are watched for from the first of these reads on.
    TheCgroupEvents();
    // Against the raw clock, which stops in a suspend as CLOCK_MONOTONIC does
    // and is not the counter's clock: a time service's slew of at most
    // 500 ppm makes the two differ by under 0.5 ms a second, below what a
    // period counts as suspended.
    timespec boot{}, raw{};
    std::int64_t bootNs = 0, rawNs = 0;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &raw) != 0 || clock_gettime(CLOCK_BOOTTIME, &boot) != 0
        || !timercheck::platform::NanosecondsOf(boot, &bootNs) || !timercheck::platform::NanosecondsOf(raw, &rawNs)) {
        return std::nullopt;
    }
    return bootNs - rawNs;
}

TimeDiscipline PlatformSystem::ReadTimeDiscipline()
{
    TimeDiscipline discipline;
    timex state{};  // modes 0: read only
    const int result = adjtimex(&state);
    if (result == -1) {
        discipline.error = std::string("adjtimex: ") + std::strerror(errno);
        return discipline;
    }
    discipline.synchronised = result != TIME_ERROR && (state.status & STA_UNSYNC) == 0;
    // The frequency is in ppm with a 16-bit binary fraction.
    discipline.frequencyPpm = static_cast<double>(state.freq) / 65536.0;
    discipline.maxErrorUs = static_cast<double>(state.maxerror);
    discipline.estErrorUs = static_cast<double>(state.esterror);
    return discipline;
}

TimerResolution PlatformSystem::ReadTimerResolution()
{
    TimerResolution resolution;
    resolution.clock = "CLOCK_MONOTONIC";
    timespec res{};
    if (clock_getres(timercheck::platform::kCounterClock, &res) == 0) {
        std::int64_t ns = 0;
        timercheck::platform::NanosecondsOf(res, &ns);
        resolution.resolutionNs = ns;
        resolution.highResolutionTimers = ns == 1;
    }
    return resolution;
}

bool PlatformSystem::BeginTimerResolution(int)
{
    return false;
}

void PlatformSystem::EndTimerResolution(int) {}

}  // namespace report::os
