/*
 * Reads and sets what the kernel holds for a thread or for the whole process: CPU affinity,
 * scheduling policy, timer slack, signal mask, locked memory and the limit on CPU wake-up latency.
 * Affinity, policy, slack and mask belong to the calling thread, so the thread concerned must make
 * those calls itself. The latency request lives as long as the descriptor in mPmQosFd, which
 * HoldPmQos opens and the destructor closes. LockMemory reaches further, as its stack size applies
 * to threads started after it.
 */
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

// The calling thread's mask, in ascending order. After PinToCpu it holds just the pinned CPU, so
// the full set must be read before. An empty list means that the call failed.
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
    // Checked before CPU_SET, since the fixed-size set has no bit for such a number.
    if (cpu < 0 || cpu >= CPU_SETSIZE) return Failure(std::generic_category().message(EINVAL));
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    // The pthread calls return the error number itself and do not set errno.
    const int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    if (error != 0) return Failure(std::generic_category().message(error));
    return {};
}

void PlatformSystem::LeaveRealtime()
{
    // SCHED_OTHER accepts no priority but 0, which the zeroed parameters give.
    sched_param parameters{};
    pthread_setschedparam(pthread_self(), SCHED_OTHER, &parameters);
}

// Linux takes priorities 1 to 99 for SCHED_FIFO; another number comes back as a failure with the
// kernel's EINVAL text.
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
    // The device gives the value as four raw bytes, so a shorter read holds no usable number.
    if (!read || value < 0) return std::nullopt;
    return value;
}

// The kernel drops a request when its descriptor closes, so the open descriptor is the request. A
// second call replaces the first, with a brief moment between them when neither holds.
Outcome<> PlatformSystem::HoldPmQos(int us)
{
    if (mPmQosFd >= 0) close(mPmQosFd);
    mPmQosFd = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    // Exactly four bytes: the kernel takes a write of that size as a binary number, and other
    // sizes as text.
    const std::int32_t value = us;
    if (mPmQosFd < 0 || write(mPmQosFd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
        // The message is made before close, which could change errno.
        Failure failure{std::string("/dev/cpu_dma_latency: ") + std::strerror(errno)};
        if (mPmQosFd >= 0) close(mPmQosFd);
        // Keeps the destructor and a later call from closing the same number again, which by then
        // may belong to another file.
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
        // The colon must follow at once, so that a name does not match a longer one that starts
        // with it. Equal first characters mean that line[length] still lies within the text.
        if (std::strncmp(line, name, length) != 0 || line[length] != ':') continue;
        // strtoull skips the blanks and stops at the unit: "    6904 kB" gives 6904.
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
// The bit of CAP_IPC_LOCK in the kernel's capability masks.
constexpr int kCapIpcLock = 14;

}  // namespace

// Locks first, then checks that `moreBytes` still to be mapped will fit under the limit. Without
// this check a later mapping or thread start would fail in the middle of the run.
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
    // The limit does not bind a process with this capability: 1ffffffffff shifted right by 14
    // still ends in a 1 bit.
    if (capabilities && ((*capabilities >> kCapIpcLock) & 1) != 0) return {};
    const auto lockedNow = static_cast<std::int64_t>(StatusField("VmLck", 10).value_or(0) * 1024);
    // With 6904 KiB locked and 2 MiB to come, 7069696 + 2097152 + 262144 = 9428992 bytes, which is
    // over a limit of 8 MiB (8388608).
    const std::int64_t needed = lockedNow + moreBytes + kLockedSpare;
    if (needed <= static_cast<std::int64_t>(limit.rlim_cur)) return {};
    // Also ends MCL_FUTURE, so later mappings no longer count against the limit.
    munlockall();
    // Rounds up: 9428992 bytes read as 9 MiB, not 8.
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
    // Should the call fail, the zeros set above read as SCHED_OTHER with priority 0.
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
    // Zero would restore the thread's default slack instead of setting none, and a negative number
    // would turn into a huge unsigned one.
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

// Unless the thread is pinned, it may have moved by the time the caller uses the answer.
int PlatformSystem::CurrentCpu()
{
    return sched_getcpu();
}

// Blocked here, a signal sent to the process goes to a thread that has not blocked it, so at least
// one must leave these open. Threads started from this one inherit the mask.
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
