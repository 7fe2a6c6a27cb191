#include "report/os/threads.h"

#include <errno.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>
#include <time.h>

#include <cstdio>
#include <cstring>

namespace report::os {

std::vector<int> AllowedCpus()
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

bool PinToCpu(int cpu)
{
    if (cpu < 0 || cpu >= CPU_SETSIZE) {
        errno = EINVAL;
        return false;
    }
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    const int error = pthread_setaffinity_np(pthread_self(), sizeof set, &set);
    errno = error;
    return error == 0;
}

std::optional<std::string> RequestRealtime(int priority)
{
    sched_param parameters{};
    parameters.sched_priority = priority;
    const int error = pthread_setschedparam(pthread_self(), SCHED_FIFO, &parameters);
    if (error == 0) return std::nullopt;
    return std::string(std::strerror(error))
           + (error == EPERM ? " (it needs CAP_SYS_NICE or a real-time priority limit, ulimit -r)" : "");
}

std::optional<std::int64_t> PmQosInForceUs()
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

PmQosHold::PmQosHold(int us)
{
    mFd = open("/dev/cpu_dma_latency", O_WRONLY | O_CLOEXEC);
    const std::int32_t value = us;
    if (mFd < 0 || write(mFd, &value, sizeof value) != static_cast<ssize_t>(sizeof value)) {
        mProblem = std::string("/dev/cpu_dma_latency: ") + std::strerror(errno);
        if (mFd >= 0) close(mFd);
        mFd = -1;
    }
}

PmQosHold::~PmQosHold()
{
    // Closing it ends the request.
    if (mFd >= 0) close(mFd);
}

std::optional<std::string> LockMemory()
{
    if (mlockall(MCL_CURRENT | MCL_FUTURE) == 0) return std::nullopt;
    return std::string("mlockall: ") + std::strerror(errno)
           + (errno == ENOMEM || errno == EPERM ? " (it needs CAP_IPC_LOCK or a locked-memory limit, ulimit -l)" : "");
}

void EnterMeasuringThread(bool) {}

Scheduling CurrentScheduling(bool)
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

std::optional<std::int64_t> TimerSlackNs()
{
    const int slack = prctl(PR_GET_TIMERSLACK, 0, 0, 0, 0);
    if (slack < 0) return std::nullopt;
    return slack;
}

bool SetTimerSlackNs(std::int64_t ns)
{
    return ns > 0 && prctl(PR_SET_TIMERSLACK, static_cast<unsigned long>(ns), 0, 0, 0) == 0;
}

std::optional<std::string> TimerSlackUnavailable()
{
    return std::nullopt;
}

double ProcessCpuSeconds()
{
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

std::optional<ContextSwitches> ContextSwitchesSoFar()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return ContextSwitches{usage.ru_nivcsw, usage.ru_nvcsw};
}

namespace {

// The calling thread's schedstat file, opened on its first read and closed
// when the thread ends.
class ThreadSchedstat {
public:
    ThreadSchedstat() : mFd(open("/proc/thread-self/schedstat", O_RDONLY | O_CLOEXEC)) {}
    ~ThreadSchedstat()
    {
        if (mFd >= 0) close(mFd);
    }
    ThreadSchedstat(const ThreadSchedstat&) = delete;
    ThreadSchedstat& operator=(const ThreadSchedstat&) = delete;

    // "time-on-CPU run-delay timeslices", in nanoseconds; a kernel that
    // does not keep them writes "0 0 0".
    std::optional<std::int64_t> RunDelayNs() const
    {
        if (mFd < 0) return std::nullopt;
        char text[96];
        const ssize_t length = pread(mFd, text, sizeof text - 1, 0);
        if (length <= 0) return std::nullopt;
        text[length] = '\0';
        unsigned long long onCpu = 0, runDelay = 0, slices = 0;
        if (std::sscanf(text, "%llu %llu %llu", &onCpu, &runDelay, &slices) != 3 || slices == 0) return std::nullopt;
        return static_cast<std::int64_t>(runDelay);
    }

private:
    int mFd;
};

}  // namespace

std::optional<std::int64_t> RunQueueWaitNs()
{
    thread_local const ThreadSchedstat schedstat;
    return schedstat.RunDelayNs();
}

namespace {

// The whole text of a /proc file; empty where it cannot be read.
std::string ProcText(const char* path)
{
    std::string text;
    std::FILE* file = std::fopen(path, "re");
    if (file == nullptr) return text;
    char chunk[4096];
    std::size_t length = 0;
    while ((length = std::fread(chunk, 1, sizeof chunk, file)) > 0) text.append(chunk, length);
    std::fclose(file);
    return text;
}

}  // namespace

SystemCounters ReadStealTime(const std::vector<int>& cpus)
{
    SystemCounters counters;
    ReadProcStat(ProcText("/proc/stat"), cpus, sysconf(_SC_CLK_TCK), counters);
    return counters;
}

int CurrentCpu()
{
    return sched_getcpu();
}

SystemCounters ReadSystemCounters(const std::vector<int>& cpus)
{
    SystemCounters counters = ReadStealTime(cpus);
    counters.measured.interrupts = SumOfCpuColumns(ProcText("/proc/interrupts"), cpus);
    counters.measured.softirqs = SumOfCpuColumns(ProcText("/proc/softirqs"), cpus);
    return counters;
}

void LeaveStopSignalsToOthers()
{
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

}  // namespace report::os
