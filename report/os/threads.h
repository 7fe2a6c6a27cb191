#pragma once
// The measuring threads: the CPUs they may run on, their scheduling and
// their timer slack. One source per platform (threads_posix.cpp,
// threads_win32.cpp). Each call acts on the calling thread unless it says
// otherwise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/os/outcome.h"
#include "report/os/proc_text.h"

namespace report::os {

// The CPUs that the process may run on (its affinity), in order.
std::vector<int> AllowedCpus();

// Pins the calling thread to `cpu`; false with errno set when refused.
bool PinToCpu(int cpu);

// Asks for real-time scheduling at `priority` for the calling thread and
// the threads that it starts from then on: SCHED_FIFO on Linux; the
// real-time priority class for the process on Windows (which grants the
// high class instead without the privilege to raise priorities). Returns
// the reason when the request is refused outright (Linux).
Outcome<> RequestRealtime(int priority);

// The CPUs' wake-up latency in force now, in microseconds, from whatever
// process holds it: what /dev/cpu_dma_latency reads (Linux, root's, as a
// rule; kPmQosNoneUs where no one holds it); none where it cannot be read.
std::optional<std::int64_t> PmQosInForceUs();

// Holds the CPUs' wake-up latency at `us` microseconds while it lives, as
// latency tools do: /dev/cpu_dma_latency on Linux (root's, as a rule),
// which keeps the CPUs out of idle states slower to leave. Windows has no
// such request. Held() says why it is not held, where it is not.
class PmQosHold {
public:
    explicit PmQosHold(int us);
    ~PmQosHold();
    PmQosHold(const PmQosHold&) = delete;
    PmQosHold& operator=(const PmQosHold&) = delete;
    const Outcome<>& Held() const { return mHeld; }

private:
    [[maybe_unused]] int mFd = -1;
    Outcome<> mHeld;
};

// Locks the process's memory, now and to come (mlockall on Linux), so that
// no page fault comes between a wake-up and its reading, with small
// thread stacks (kLockedThreadStackBytes) and one allocation arena so that
// little is locked; and checks that `moreBytes` more (what the run's
// threads and figures will take) fit the locked-memory limit, unless the
// process may lock without one. Returns the reason when refused or when
// they would not fit, the memory then unlocked again; Windows has no such
// call.
Outcome<> LockMemory(std::int64_t moreBytes);
inline constexpr std::int64_t kLockedThreadStackBytes = std::int64_t{256} * 1024;

// Puts the calling thread at ordinary scheduling (SCHED_OTHER, on Linux),
// whatever the process asked for: a thread that keeps its CPU busy must
// not shut out, at the same real-time priority, the thread that will tell
// it to stop, which SCHED_FIFO would never let run on a CPU that it holds.
// Nothing on Windows, which shares a CPU among threads of one priority.
void LeaveRealtime();

// Called first in each measuring thread: with `realtime`, makes it
// time-critical where the priority is per thread (Windows).
void EnterMeasuringThread(bool realtime);

// The calling thread's scheduling: "SCHED_OTHER" or "SCHED_FIFO" and its
// priority on Linux; the process's priority class ("normal", "high",
// "realtime") and the thread's priority on Windows, with a note when the
// class is not the one asked for.
struct Scheduling {
    std::string policy;
    int priority = 0;
    std::string note;
};
Scheduling CurrentScheduling(bool realtimeAsked);

// The calling thread's timer slack in nanoseconds (Linux), which the kernel
// may add to each of its sleeps; none on Windows, which has none.
std::optional<std::int64_t> TimerSlackNs();
// Sets it; false where refused or not supported.
bool SetTimerSlackNs(std::int64_t ns);
// Whether --slack can be had here: Windows has no timer slack.
Outcome<> TimerSlackAvailable();

// What a measurement tuned as latency tools tune theirs (--tuned) asks
// for here, besides real-time scheduling: on Linux locked memory, the CPUs'
// wake-up latency held at 0 and a timer slack of 1 ns; on Windows a 1 ms
// system timer, the others having no meaning there.
struct TunedRequests {
    bool lockMemory = false;
    bool holdPmQos = false;
    bool slack = false;
    bool timerResolution = false;
};
TunedRequests WhatTunedAsks();

// The CPU time (user and system) that the process has used so far, in
// seconds, all its threads together.
double ProcessCpuSeconds();

// The calling thread's context switches so far (getrusage RUSAGE_THREAD on
// Linux; none on Windows, which does not count them): involuntary, the
// times the system took its CPU away while it could run, and voluntary,
// the times it gave the CPU up to wait (each sleep among them).
struct ContextSwitches {
    std::int64_t involuntary = 0, voluntary = 0;
};
std::optional<ContextSwitches> ContextSwitchesSoFar();

// The time that the calling thread has spent runnable but waiting for a
// CPU so far, in nanoseconds: the kernel's run delay
// (/proc/thread-self/schedstat, kept open per thread so that each read is
// one pread); none where the kernel does not keep it, and on Windows.
std::optional<std::int64_t> RunQueueWaitNs();

// What one CPU has served since boot, source by source, for the noise
// check: on Linux its interrupts and soft interrupts (/proc/interrupts,
// /proc/softirqs, its column of each, by line) and its steal time
// (/proc/stat); on Windows its interrupt and DPC time and its interrupts
// (the processor performance information that any user may read). A
// figure that the system does not give is empty.
struct CpuServed {
    std::optional<std::int64_t> interrupts, softirqs;
    std::vector<NamedCount> sources;  // hard interrupts by line, then "softirq NAME"
    std::optional<double> interruptSeconds;
    std::optional<double> stealSeconds;
};
CpuServed ReadCpuServed(int cpu);

// What the CPUs have served since boot (/proc/stat, /proc/interrupts,
// /proc/softirqs on Linux; none elsewhere): all of them together, and
// `cpus`, the ones that a measurement runs on.
SystemCounters ReadSystemCounters(const std::vector<int>& cpus);
// The same from /proc/stat alone (steal time and the total interrupts),
// cheap enough to sample a few times a second.
SystemCounters ReadStealTime(const std::vector<int>& cpus);

// The CPU that the calling thread runs on now; -1 where unknown.
int CurrentCpu();

// Leaves the stop signals (SIGINT, SIGTERM, SIGHUP) to the other threads,
// so that they wake the measuring thread's wait rather than a helper's;
// Windows has no such signals, and it does nothing there.
void LeaveStopSignalsToOthers();

}  // namespace report::os
