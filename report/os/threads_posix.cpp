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

double ProcessCpuSeconds()
{
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

std::optional<std::int64_t> InvoluntarySwitches()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return usage.ru_nivcsw;
}

SystemCounters ReadSystemCounters()
{
    SystemCounters counters;
    std::FILE* stat = std::fopen("/proc/stat", "re");
    if (stat == nullptr) return counters;
    // "cpu  user nice system idle iowait irq softirq steal ...", in clock
    // ticks; later "intr TOTAL ..." and "softirq TOTAL ...".
    unsigned long long user = 0, nice = 0, system = 0, idle = 0, iowait = 0, irq = 0, softirq = 0, steal = 0;
    const long ticks = sysconf(_SC_CLK_TCK);
    if (std::fscanf(stat, "cpu %llu %llu %llu %llu %llu %llu %llu %llu", &user, &nice, &system, &idle, &iowait, &irq,
                    &softirq, &steal) == 8
        && ticks > 0) {
        counters.stealSeconds = static_cast<double>(steal) / static_cast<double>(ticks);
    }
    char line[256];
    while (std::fgets(line, sizeof line, stat) != nullptr) {
        long long total = 0;
        if (std::sscanf(line, "intr %lld", &total) == 1) counters.interrupts = total;
        if (std::sscanf(line, "softirq %lld", &total) == 1) counters.softirqs = total;
        // The rest of a long line (intr lists every interrupt) is read on.
        while (std::strchr(line, '\n') == nullptr && std::fgets(line, sizeof line, stat) != nullptr) {
        }
    }
    std::fclose(stat);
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
