// The system half of the fault shim: the services that timercheck-report's
// threads and waits use, faulted as the environment asks, and the events
// that tests key their faults and signals to:
//   TCF_THREAD_FAIL_FROM=N   the process's N-th pthread_create and every
//                            later one fail with EAGAIN, as under a small
//                            pids limit or `ulimit -u`
//   TCF_PIN_FAIL=1           pthread_setaffinity_np refuses every CPU
//                            (EINVAL)
//   TCF_CPUS=N               the process may run on N CPUs, 0 to N - 1, as
//                            sched_getaffinity says; a thread pinned to CPU
//                            k runs on the k % M-th of the M it really may
//                            use: a machine of N CPUs, simulated
//   TCF_WAIT_FAIL_AT=N       the program's N-th sleep on CLOCK_MONOTONIC
//                            fails with EINVAL
//   TCF_SYSTEM_FILE=PATH=SUBSTITUTE
//                            a file of the system opened by PATH
//                            (/etc/os-release, /proc/cpuinfo) is
//                            SUBSTITUTE instead, through fopen, open and
//                            openat
//   TCF_REPORT_WRITE_FAIL=E  a write, or TCF_REPORT_FSYNC_FAIL=E an fsync,
//                            into a report's temporary file (.timercheck-*)
//                            fails with errno E (28 ENOSPC, 5 EIO): a disk
//                            that fills, or fails, as the report is written
//   TCF_REPORT_KILL_AFTER_FSYNC=1
//                            SIGKILL right after the report's temporary file
//                            reached the disk, before it is renamed
//   TCF_EVENTS=FILE          a line for each event, appended as it happens:
//                            "thread N" as thread N is created, "wait N"
//                            as the program's N-th sleep on CLOCK_MONOTONIC
//                            returns; and the steps of writing a report's
//                            file: "report write 0", "report fchmod MODE",
//                            "report fsync 0", "report link 0" (an unnamed
//                            file given its temporary name), "report rename
//                            0", "folder fsync 0" (a folder's entries);
//                            "system file main P" or "system file helper
//                            P" as the main thread or another opens the
//                            TCF_SYSTEM_FILE, P its scheduling policy
//                            (0 SCHED_OTHER, 1 SCHED_FIFO); "timer slack N"
//                            as a thread sets its timer slack to N ns
//   TCF_NO_TMPFILE=1         the file system has no files without a name:
//                            an open with O_TMPFILE fails (EOPNOTSUPP)
// The clock half counts the sleeps to key its own faults to them.

#include <errno.h>
#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <dlfcn.h>

#include "fault_shim.h"

namespace {

std::atomic<std::int64_t> gThreads{0};
std::atomic<std::int64_t> gWaitsBegun{0};
std::atomic<std::int64_t> gWaitsEnded{0};

// Appends one line to TCF_EVENTS, whole, from any thread.
void Event(const char* kind, std::int64_t n)
{
    static const int fd = [] {
        const char* path = std::getenv("TCF_EVENTS");
        return path != nullptr ? open(path, O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644) : -1;
    }();
    if (fd == -1) return;
    char line[64];
    const int length = std::snprintf(line, sizeof line, "%s %lld\n", kind, static_cast<long long>(n));
    if (length > 0) [[maybe_unused]]
        const ssize_t written = write(fd, line, static_cast<std::size_t>(length));
}

}  // namespace

bool BeginWait()
{
    return ++gWaitsBegun == EnvNumber("TCF_WAIT_FAIL_AT", -1);
}

std::int64_t EndWait()
{
    const std::int64_t ended = ++gWaitsEnded;
    Event("wait", ended);
    return ended;
}

std::int64_t WaitsEnded()
{
    return gWaitsEnded;
}

std::int64_t WaitsBegun()
{
    return gWaitsBegun;
}

namespace {

// The file to open instead of `path`, or `path` itself.
const char* Substitute(const char* path)
{
    const char* rule = std::getenv("TCF_SYSTEM_FILE");
    if (rule == nullptr || path == nullptr) return path;
    const char* equals = std::strchr(rule, '=');
    if (equals == nullptr) return path;
    const std::size_t length = static_cast<std::size_t>(equals - rule);
    if (std::strlen(path) != length || std::strncmp(path, rule, length) != 0) return path;
    int policy = -1;
    sched_param parameters{};
    pthread_getschedparam(pthread_self(), &policy, &parameters);
    Event(gettid() == getpid() ? "system file main" : "system file helper", policy);
    return equals + 1;
}

// Whether `fd` is a report's temporary file: one of its name, or a file
// without a name (O_TMPFILE), which the program opens for nothing else.
bool IsReportTemporary(int fd)
{
    char link[64];
    std::snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[4096];
    const ssize_t length = readlink(link, target, sizeof target - 1);
    if (length <= 0) return false;
    target[length] = '\0';
    constexpr char kUnnamed[] = " (deleted)";
    const std::size_t unnamed = sizeof kUnnamed - 1;
    return std::strstr(target, "/.timercheck-") != nullptr
           || (static_cast<std::size_t>(length) > unnamed && std::strcmp(target + length - unnamed, kUnnamed) == 0
               && std::strchr(target, '#') != nullptr);
}

}  // namespace

namespace {

// The CPUs that the process really may use, read once, before any pin.
const cpu_set_t& RealCpus()
{
    static const cpu_set_t cpus = [] {
        cpu_set_t set;
        CPU_ZERO(&set);
        syscall(SYS_sched_getaffinity, 0, sizeof set, &set);
        return set;
    }();
    return cpus;
}

}  // namespace

extern "C" {

ssize_t write(int fd, const void* data, std::size_t size)
{
    static const auto real = reinterpret_cast<ssize_t (*)(int, const void*, std::size_t)>(dlsym(RTLD_NEXT, "write"));
    const bool report = IsReportTemporary(fd);
    if (report) Event("report write", 0);
    if (const std::int64_t error = EnvNumber("TCF_REPORT_WRITE_FAIL", 0); error != 0 && report) {
        errno = static_cast<int>(error);
        return -1;
    }
    return real(fd, data, size);
}

int fchmod(int fd, mode_t mode)
{
    static const auto real = reinterpret_cast<int (*)(int, mode_t)>(dlsym(RTLD_NEXT, "fchmod"));
    if (IsReportTemporary(fd)) Event("report fchmod", static_cast<std::int64_t>(mode));
    return real(fd, mode);
}

int linkat(int fromFolder, const char* from, int toFolder, const char* to, int flags)
{
    static const auto real =
        reinterpret_cast<int (*)(int, const char*, int, const char*, int)>(dlsym(RTLD_NEXT, "linkat"));
    if (std::strstr(to, "/.timercheck-") != nullptr || std::strncmp(to, ".timercheck-", 12) == 0) {
        Event("report link", 0);
    }
    return real(fromFolder, from, toFolder, to, flags);
}

int rename(const char* from, const char* to)
{
    static const auto real = reinterpret_cast<int (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "rename"));
    if (std::strstr(from, "/.timercheck-") != nullptr || std::strncmp(from, ".timercheck-", 12) == 0) {
        Event("report rename", 0);
    }
    return real(from, to);
}

int fsync(int fd)
{
    static const auto real = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "fsync"));
    const bool report = IsReportTemporary(fd);
    struct stat info {};
    if (report) {
        Event("report fsync", 0);
    } else if (fstat(fd, &info) == 0 && S_ISDIR(info.st_mode)) {
        Event("folder fsync", 0);
    }
    if (const std::int64_t error = EnvNumber("TCF_REPORT_FSYNC_FAIL", 0); error != 0 && report) {
        errno = static_cast<int>(error);
        return -1;
    }
    const int result = real(fd);
    if (EnvNumber("TCF_REPORT_KILL_AFTER_FSYNC", 0) != 0 && IsReportTemporary(fd)) raise(SIGKILL);
    return result;
}

FILE* fopen(const char* path, const char* mode)
{
    static const auto real = reinterpret_cast<FILE* (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "fopen"));
    return real(Substitute(path), mode);
}

FILE* fopen64(const char* path, const char* mode)
{
    static const auto real = reinterpret_cast<FILE* (*)(const char*, const char*)>(dlsym(RTLD_NEXT, "fopen64"));
    return real(Substitute(path), mode);
}

// Whether an open asks for a file without a name where TCF_NO_TMPFILE
// says the file system has none.
bool RefusedUnnamed(int flags)
{
    return (flags & O_TMPFILE) == O_TMPFILE && EnvNumber("TCF_NO_TMPFILE", 0) != 0;
}

int open(const char* path, int flags, ...)
{
    static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open"));
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (RefusedUnnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(Substitute(path), flags, mode);
}

int open64(const char* path, int flags, ...)
{
    static const auto real = reinterpret_cast<int (*)(const char*, int, ...)>(dlsym(RTLD_NEXT, "open64"));
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    if (RefusedUnnamed(flags)) {
        errno = EOPNOTSUPP;
        return -1;
    }
    return real(Substitute(path), flags, mode);
}

// Called by the sanitizers' runtime while it starts, before its shadow
// memory is there: left uninstrumented, and the system call itself rather
// than the next library's prctl, which dlsym could not yet find safely.
__attribute__((no_sanitize("address", "undefined"))) int prctl(int option, ...)
{
    va_list args;
    va_start(args, option);
    const unsigned long a = va_arg(args, unsigned long);
    const unsigned long b = va_arg(args, unsigned long);
    const unsigned long c = va_arg(args, unsigned long);
    const unsigned long d = va_arg(args, unsigned long);
    va_end(args);
    if (option == PR_SET_TIMERSLACK) Event("timer slack", static_cast<std::int64_t>(a));
    return static_cast<int>(syscall(SYS_prctl, option, a, b, c, d));
}

int openat(int folder, const char* path, int flags, ...)
{
    static const auto real = reinterpret_cast<int (*)(int, const char*, int, ...)>(dlsym(RTLD_NEXT, "openat"));
    va_list args;
    va_start(args, flags);
    const auto mode = static_cast<mode_t>(va_arg(args, int));
    va_end(args);
    return real(folder, Substitute(path), flags, mode);
}

int pthread_create(pthread_t* thread, const pthread_attr_t* attributes, void* (*start)(void*), void* argument)
{
    static const auto real = reinterpret_cast<int (*)(pthread_t*, const pthread_attr_t*, void* (*)(void*), void*)>(
        dlsym(RTLD_NEXT, "pthread_create"));
    const std::int64_t n = ++gThreads;
    if (n >= EnvNumber("TCF_THREAD_FAIL_FROM", INT64_MAX)) return EAGAIN;
    const int result = real(thread, attributes, start, argument);
    if (result == 0) Event("thread", n);
    return result;
}

int sched_getaffinity(pid_t pid, std::size_t size, cpu_set_t* set)
{
    static const auto real =
        reinterpret_cast<int (*)(pid_t, std::size_t, cpu_set_t*)>(dlsym(RTLD_NEXT, "sched_getaffinity"));
    const std::int64_t simulated = EnvNumber("TCF_CPUS", 0);
    if (simulated <= 0 || pid != 0 || size < sizeof(cpu_set_t)) return real(pid, size, set);
    RealCpus();
    CPU_ZERO_S(size, set);
    for (std::int64_t cpu = 0; cpu < simulated && cpu < CPU_SETSIZE; ++cpu) CPU_SET_S(static_cast<int>(cpu), size, set);
    return 0;
}

int pthread_setaffinity_np(pthread_t thread, std::size_t size, const cpu_set_t* set)
{
    static const auto real =
        reinterpret_cast<int (*)(pthread_t, std::size_t, const cpu_set_t*)>(dlsym(RTLD_NEXT, "pthread_setaffinity_np"));
    if (EnvNumber("TCF_PIN_FAIL", 0) != 0) return EINVAL;
    if (EnvNumber("TCF_CPUS", 0) > 0 && size >= sizeof(cpu_set_t) && CPU_COUNT_S(size, set) == 1) {
        int asked = 0;
        while (!CPU_ISSET_S(asked, size, set)) ++asked;
        std::vector<int> real_cpus;
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
            if (CPU_ISSET(cpu, &RealCpus())) real_cpus.push_back(cpu);
        }
        if (!real_cpus.empty()) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(real_cpus[static_cast<std::size_t>(asked) % real_cpus.size()], &one);
            return real(thread, sizeof one, &one);
        }
    }
    return real(thread, size, set);
}

}  // extern "C"
