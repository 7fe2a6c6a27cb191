#pragma once
// What the scheduler and the CPUs have counted: the process's CPU time, a
// thread's time away from its CPU, and what each CPU has served besides.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "report/os/readings.h"

namespace report::os {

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

// The scheduler's counters.
class SchedulerCounters {
public:
    virtual ~SchedulerCounters() = default;

    // The CPU time (user and system) that the process has used so far, in
    // seconds, all its threads together.
    virtual double ProcessCpuSeconds() = 0;
    // What the system has counted so far of the calling thread's time away
    // from its CPU: its context switches (getrusage RUSAGE_THREAD), and its
    // run delay and arrivals (/proc/thread-self/schedstat, kept open per
    // thread so that each read is one pread) on Linux; none on Windows,
    // which counts neither.
    virtual OffCpu OffCpuSoFar() = 0;
    // The same less the context switches, for a system call less: the run
    // delay (the time that the thread has spent runnable but waiting for a
    // CPU, in nanoseconds), the arrivals and the CPU; none where the kernel
    // does not keep them, and on Windows.
    virtual OffCpu RunQueueSoFar() = 0;
    // What one CPU has served since boot, for the noise check.
    virtual CpuServed ReadCpuServed(int cpu) = 0;
    // What the CPUs have served since boot (/proc/stat, /proc/interrupts,
    // /proc/softirqs on Linux; none elsewhere): all of them together, and
    // `cpus`, the ones that a measurement runs on.
    virtual SystemCounters ReadSystemCounters(const std::vector<int>& cpus) = 0;
    // The same from /proc/stat alone (steal time and the total interrupts),
    // cheap enough to sample a few times a second.
    virtual SystemCounters ReadStealTime(const std::vector<int>& cpus) = 0;
};

}  // namespace report::os
