#include "report/os/platform_system.h"
#include "report/os/proc_text.h"

#include <errno.h>
#include <fcntl.h>
#include <malloc.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <time.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <system_error>

namespace report::os {

std::vector<int> PlatformSystem::AllowedCpus()
{
    std::vector<int> cpus;
    cpu_set_t set;
    CPU_ZERO(&set);
    if (sched_getaffinity(0, sizeof set, &set) != 0) return cpus;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
        if (CPU_ISSET(cpu, &set)) cpus.push_back(cpu);
    }
    return cpus;
}

Outcome<> PlatformSystem::PinToCpu(int cpu)
{
    if (cpu < 0 || cpu >= CPU_SETSIZE) return Failure(std::generic_category().message(EINVAL));
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    const int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (error != 0) return Failure(std::generic_category().message(error));
    return {};
}

void PlatformSystem::LeaveRealtime()
{
    sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
}

Outcome<> PlatformSystem::RequestRealtime(int priority)
{
    sched_param parameters{};
    parameters.sched_priority = priority;
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    if (error == 0) return {};
    return Failure{std::string(std::strerror(error))
                   + (error == EPERM ? " (it needs CAP_SYS_NICE or a real-time priority limit, ulimit -r)" : "")};
}

std::optional<std::int64_t> PlatformSystem::PmQosInForceUs()
{
    // Opened for reading it adds no request of its own.
    const int fd = open("/dev/cpu_dma_latency", O_RDONLY | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    std::int32_t value = 0;
    const bool read = ::read(fd, &value, sizeof value) == static_cast<ssize_t>(sizeof value);
    close(fd);
    if (!read || value < 0) return std::nullopt;
    return value;
}

Outcome<> PlatformSystem::HoldPmQos(int us)
{
    if (mPmQosFd >= 0) close(mPmQosFd);
    mPmQosFd = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    const std::int32_t value = us;
    if (mPmQosFd < 0 || write(mPmQosFd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
        Failure failure{std::string("/dev/cpu_dma_latency: ") + std::strerror(errno)};
        if (mPmQosFd >= 0) close(mPmQosFd);
        mPmQosFd = -1;
        return failure;
    }
    return {};
}

PlatformSystem::~PlatformSystem()
{
    // Closing it ends the request.
    if (mPmQosFd >= 0) close(mPmQosFd);
}

namespace {

// A field of /proc/self/status ("VmLck:    6904 kB" in KiB, "CapEff:
// 000001ffffffffff" in hexadecimal); none where it is missing.
std::optional<std::uint64_t> StatusField(const char* name, int base)
{
    std::FILE* file = std::fopen("/proc/self/status", "re");
    if (file == nullptr) return std::nullopt;
    char line[256];
    std::optional<std::uint64_t> value;
    const std::size_t length = std::strlen(name);
    while (std::fgets(line, sizeof line, file) != nullptr) {
        if (std::strncmp(line, name, length) != 0 || line[length] != ':') continue;
        value = std::strtoull(line + length + 1, nullptr, base);
        break;
    }
    std::fclose(file);
    return value;
}

// Room for the report's own growth besides its threads: the results, the
// documents the writers make.
constexpr std::int64_t kMiB = std::int64_t{1024} * 1024;
constexpr std::int64_t kLockedSpare = kMiB / 4;
constexpr int kCapIpcLock = 14;

}  // namespace

Outcome<> PlatformSystem::LockMemory(std::int64_t moreBytes)
{
    // Everything mapped from now on is locked and counts against the
    // locked-memory limit as it is mapped: the threads get small stacks
    // (the default is the 8 MiB of the stack limit), and allocations share
    // one arena instead of reserving 64 MiB for each thread.
    pthread_attr_t small;
    if (pthread_attr_init(&small) == 0) {
        pthread_attr_setstacksize(&small, static_cast<std::size_t>(kLockedThreadStackBytes));
        pthread_setattr_default_np(&small);
        pthread_attr_destroy(&small);
    }
    mallopt(M_ARENA_MAX, 1);
    if (mlockall(MCL_CURRENT | MCL_FUTURE) != 0) {
        return Failure{std::string("mlockall: ") + std::strerror(errno)
                       + (errno == ENOMEM || errno == EPERM
                              ? " (it needs CAP_IPC_LOCK or a locked-memory limit, ulimit -l)"
                              : "")};
    }
    rlimit limit{};
    if (getrlimit(RLIMIT_MEMLOCK, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return {};
    const std::optional<std::uint64_t> capabilities = StatusField("CapEff", 16);
    if (capabilities && ((*capabilities >> kCapIpcLock) & 1) != 0) return {};
    const auto lockedNow = static_cast<std::int64_t>(StatusField("VmLck", 10).value_or(0) * 1024);
    const std::int64_t needed = lockedNow + moreBytes + kLockedSpare;
    if (needed <= static_cast<std::int64_t>(limit.rlim_cur)) return {};
    munlockall();
    const auto mib = [](std::int64_t bytes) { return std::to_string((bytes + kMiB - 1) / kMiB); };
    return Failure{"the run needs about " + mib(needed) + " MiB of locked memory (" + mib(lockedNow)
                   + " MiB now, and its threads and figures), above the locked-memory limit of "
                   + std::to_string(limit.rlim_cur / 1024)
                   + " KiB (ulimit -l); raise the limit, or run without --mlock"};
}

void PlatformSystem::EnterMeasuringThread(bool) {}

Scheduling PlatformSystem::CurrentScheduling(bool)
{
    Scheduling scheduling;
    int policy = 0;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    switch (policy) {
    case SCHED_FIFO: scheduling.policy = "SCHED_FIFO"; break;
    case SCHED_RR: scheduling.policy = "SCHED_RR"; break;
    case SCHED_BATCH: scheduling.policy = "SCHED_BATCH"; break;
    case SCHED_IDLE: scheduling.policy = "SCHED_IDLE"; break;
    default: scheduling.policy = "SCHED_OTHER"; break;
    }
    scheduling.priority = parameters.sched_priority;
    return scheduling;
}

std::optional<std::int64_t> PlatformSystem::TimerSlackNs()
{
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack < 0) return std::nullopt;
    return slack;
}

bool PlatformSystem::SetTimerSlackNs(std::int64_t ns)
{
    return ns > 0 && prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(ns), 0, 0, 0) == 0;
}

Outcome<> PlatformSystem::TimerSlackAvailable()
{
    return {};
}

TunedRequests PlatformSystem::WhatTunedAsks()
{
    return TunedRequests{true, true, true, false};
}

double PlatformSystem::ProcessCpuSeconds()
{
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

std::optional<PlatformSystem::ContextSwitches> PlatformSystem::ContextSwitchesSoFar()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return ContextSwitches{usage.ru_nivcsw, usage.ru_nvcsw};
}

namespace {

// The most of /proc/interrupts, /proc/softirqs or /proc/stat that is read:
// far more than a machine of thousands of CPUs writes there.
constexpr std::size_t kLongestProcCounts = std::size_t{16} << 20;

// A /proc file kept open by the thread that reads it, so that each read is
// a pread into the same buffer, with no open, close or allocation; closed
// when the thread ends.
class KeptProcFile {
public:
    KeptProcFile(const char* path, std::size_t size) : mFd(open(path, O_RDONLY | O_CLOEXEC)), mText(size, '\0') {}
    ~KeptProcFile()
    {
        if (mFd >= 0) close(mFd);
    }
    KeptProcFile(const KeptProcFile&) = delete;
    KeptProcFile& operator=(const KeptProcFile&) = delete;

    // The file's whole text; empty where it cannot be read. /proc gives in
    // one read all that fits: a read that leaves room is the end.
    std::string_view Text()
    {
        if (mFd < 0) return {};
        std::size_t length = 0;
        for (;;) {
            const ssize_t got = pread(mFd, mText.data() + length, mText.size() - length, static_cast<off_t>(length));
            if (got < 0) return {};
            length += static_cast<std::size_t>(got);
            if (length < mText.size() || mText.size() >= kLongestProcCounts) break;
            mText.resize(std::min(2 * mText.size(), kLongestProcCounts));
        }
        return {mText.data(), length};
    }

private:
    int mFd;
    std::string mText;
};

// The run delay and the arrivals of a schedstat text, "time-on-CPU
// run-delay timeslices" (the last counts each time the thread came onto a
// CPU); none for a kernel that does not keep them ("0 0 0").
struct RunDelay {
    std::int64_t ns = 0, arrivals = 0;
};
std::optional<RunDelay> RunDelayOf(std::string_view text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    std::uint64_t fields[3] = {};
    for (std::uint64_t& field : fields) {
        while (at != end && *at == ' ') ++at;
        const auto [next, error] = std::from_chars(at, end, field);
        if (error != std::errc()) return std::nullopt;
        at = next;
    }
    if (fields[2] == 0) return std::nullopt;
    return RunDelay{static_cast<std::int64_t>(fields[1]), static_cast<std::int64_t>(fields[2])};
}

}  // namespace

OffCpu PlatformSystem::RunQueueSoFar()
{
    thread_local KeptProcFile schedstat("/proc/thread-self/schedstat", 128);
    OffCpu off;
    if (const std::optional<RunDelay> delay = RunDelayOf(schedstat.Text())) {
        off.runQueueNs = delay->ns;
        off.arrivals = delay->arrivals;
    }
    off.cpu = CurrentCpu();
    return off;
}

namespace {

// The whole text of a /proc file; empty where it cannot be read.
std::string ProcText(const char* path)
{
    return PlatformSystem::SystemFileText(path, kLongestProcCounts);
}

}  // namespace

SystemCounters PlatformSystem::ReadStealTime(const std::vector<int>& cpus)
{
    // Kept open by the thread that samples it, up to ten times a second.
    thread_local KeptProcFile stat("/proc/stat", 16384);
    SystemCounters counters;
    ReadProcStat(stat.Text(), cpus, sysconf(_SC_CLK_TCK), counters);
    return counters;
}

int PlatformSystem::CurrentCpu()
{
    return sched_getcpu();
}

SystemCounters PlatformSystem::ReadSystemCounters(const std::vector<int>& cpus)
{
    SystemCounters counters = ReadStealTime(cpus);
    counters.measured.interrupts = SumOfCpuColumns(ProcText("/proc/interrupts"), cpus);
    counters.measured.softirqs = SumOfCpuColumns(ProcText("/proc/softirqs"), cpus);
    return counters;
}

CpuServed PlatformSystem::ReadCpuServed(int cpu)
{
    CpuServed served;
    const std::string interrupts = ProcText("/proc/interrupts");
    const std::string softirqs = ProcText("/proc/softirqs");
    served.interrupts = SumOfCpuColumns(interrupts, {cpu});
    served.softirqs = SumOfCpuColumns(softirqs, {cpu});
    // A device's name is the driver's: fit for output only once made so.
    for (NamedCount& hard : CpuColumnByName(interrupts, cpu)) {
        served.sources.push_back({SystemString(hard.name), hard.count});
    }
    for (NamedCount& soft : CpuColumnByName(softirqs, cpu)) {
        served.sources.push_back({"softirq " + SystemString(soft.name), soft.count});
    }
    SystemCounters stat;
    ReadProcStat(ProcText("/proc/stat"), {cpu}, sysconf(_SC_CLK_TCK), stat);
    if (!stat.stealByCpu.empty()) served.stealSeconds = stat.stealByCpu.front();
    return served;
}

void PlatformSystem::LeaveStopSignalsToOthers()
{
    sigset_t signals;
    sigemptyset(&signals);
    // The bound on the writing too: it must interrupt the writing thread.
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU}) sigaddset(&signals, signal);
    sigaddset(&signals, SIGALRM);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace report::os
