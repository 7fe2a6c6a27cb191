#pragma once
// What the system seam gives: plain readings of what the system says of
// itself (its time discipline, the timer that waits wake on, what the CPUs
// served, the machine) and the description of each clock it can read.
// The calls that take them are System's (system.h); what they mean is the
// core's.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

// What the system's time service says: on Linux adjtimex's view of NTP, on
// Windows the system time adjustment. A figure that the system does not
// give is empty.
struct TimeDiscipline {
    std::optional<bool> synchronised;        // Linux: NTP synchronised (no STA_UNSYNC)
    std::optional<double> frequencyPpm;      // Linux: the frequency correction applied now
    std::optional<double> maxErrorUs;        // Linux: the maximum error
    std::optional<double> estErrorUs;        // Linux: the estimated error
    std::optional<double> adjustment100ns;   // Windows: added to the clock at each tick
    std::optional<double> increment100ns;    // Windows: the tick's nominal length
    std::optional<bool> adjustmentDisabled;  // Windows: no adjustment is made
    // Why the system's account could not be read ("adjtimex: Operation not
    // permitted"), when it could not: then every figure above is empty.
    std::string error;
};

// The system timer that waits wake on.
struct TimerResolution {
    // Linux: clock_getres of the waits' clock, and whether high-resolution
    // timers are active (a resolution of 1 ns).
    std::string clock;
    std::optional<std::int64_t> resolutionNs;
    std::optional<bool> highResolutionTimers;
    // Windows: the timer interrupt's coarsest, finest and current period
    // (NtQueryTimerResolution) and the multimedia timer's range
    // (timeGetDevCaps), in milliseconds.
    std::optional<double> coarsestMs, finestMs, currentMs;
    // The current period before the run's own request (--timer-resolution)
    // and after it was given back: another program's request shows in them.
    std::optional<double> beforeMs, afterMs;
    std::optional<double> devCapsMinMs, devCapsMaxMs;
    // Windows: whether the deadline waits use a high-resolution waitable
    // timer (Windows 10 1803 and later), which does not wait for the
    // system timer's next tick as Sleep and a plain waitable timer do.
    std::optional<bool> highResolutionWaits;
};

// A count of one source, by its name ("LOC: Local timer interrupts").
struct NamedCount {
    std::string name;
    std::int64_t count = 0;
};

// What /dev/cpu_dma_latency reads where no process holds the CPUs'
// wake-up latency.
constexpr std::int64_t kPmQosNoneUs = 2'000'000'000;

// What CPUs served besides the measurement over a span of time (Linux's
// /proc/stat, /proc/interrupts and /proc/softirqs); a figure that the
// system does not give is empty.
struct CpuCounters {
    std::optional<double> stealSeconds;                // CPU time that a hypervisor gave other guests
    std::optional<std::int64_t> interrupts, softirqs;  // hardware and soft interrupts served

    // What was counted from `before` to this.
    CpuCounters Since(const CpuCounters& before) const
    {
        CpuCounters grown;
        if (stealSeconds && before.stealSeconds) grown.stealSeconds = *stealSeconds - *before.stealSeconds;
        if (interrupts && before.interrupts) grown.interrupts = *interrupts - *before.interrupts;
        if (softirqs && before.softirqs) grown.softirqs = *softirqs - *before.softirqs;
        return grown;
    }
};

// An idle state that the kernel may put a CPU into between wake-ups
// (Linux's cpuidle), and how long leaving it takes.
struct IdleState {
    std::string name;  // "C1", "C6"
    double exitLatencyUs = 0;
    bool disabled = false;
};

// The machine that a measurement ran on.
struct SystemInfo {
    std::string os;         // "Debian GNU/Linux 12 (bookworm)", "Windows 10.0.19045"
    std::string kernel;     // "Linux 6.1.0-28-amd64", "Windows NT 10.0.19045"
    std::string cpuModel;   // empty where unknown
    unsigned cpuCount = 0;  // logical processors; 0 where unknown
    // The kernel's clock source and the ones it can choose from (Linux
    // only; empty elsewhere).
    std::string clocksource;
    std::vector<std::string> availableClocksources;
    // The frequency governor and idle states of `powerCpus`, the measured
    // CPUs (those pinned to, else every CPU allowed), as MergedGovernors
    // and MergedIdleStates give them from each CPU's (Linux, where the
    // kernel has them; empty elsewhere and on machines without them).
    std::string governor;
    std::vector<IdleState> idleStates;
    std::vector<int> powerCpus;

    // `name` is the governor of one of powerCpus at least.
    bool HasGovernor(std::string_view name) const;
};

// What the kernel lets a real-time task that keeps a CPU busy take of it
// (Linux): the real-time throttle's runtime of each period
// (/proc/sys/kernel/sched_rt_runtime_us of sched_rt_period_us; -1 for no
// throttle), and the fair server's, the time that a kernel from 6.12 on
// keeps for the CPU's other tasks in each of its periods (from debugfs
// where it can be read, else the kernel's defaults of 50 ms a second).
// None where not known, as on Windows.
struct RealtimeLimits {
    std::optional<std::int64_t> throttleRuntimeUs, throttlePeriodUs;
    std::optional<std::int64_t> fairServerRuntimeNs, fairServerPeriodNs;
    bool fairServerDefaults = false;  // the kernel's defaults, not read
};

// Each governor once, in the CPUs' order, ", " between ("performance,
// powersave"); none where no CPU has one.
std::string MergedGovernors(const std::vector<std::string>& perCpu);
// Each idle state once, by name, in the order in which the CPUs list them,
// with the slowest exit that any CPU gives it, and disabled only where
// every CPU that has it has it disabled: what a wake-up on any of them can
// meet.
std::vector<IdleState> MergedIdleStates(const std::vector<std::vector<IdleState>>& perCpu);

// What the CPUs served, as /proc/stat and the interrupt tables count it.
struct SystemCounters {
    CpuCounters all;       // every CPU together
    CpuCounters measured;  // the CPUs asked for
    // The steal time of each CPU asked for, in their order; empty for one
    // that /proc/stat does not list (offline).
    std::vector<std::optional<double>> stealByCpu;
    // The CPUs asked for are every CPU that /proc/stat lists.
    bool everyCpu = false;
};

// What a clock is meant for, which its verdict weighs.
enum class ClockKind {
    Interval,  // monotonic: for measuring spans
    Wall,      // the time of day
    Coarse,    // a tick-driven clock, cheap to read
};

// A clock as the platform names it: its kind, the length of one of its
// units and its declared resolution.
struct ClockTraits {
    std::string name;
    ClockKind kind = ClockKind::Interval;
    bool componentCounter = false;  // the timing component's counter
    double nsPerUnit = 1;
    std::optional<double> declaredResolutionNs;
    std::optional<double> frequencyHz;  // for a calibrated clock (the TSC)
};

// What the system has counted of a thread's time away from its CPU so
// far; each is empty where the system does not count it.
struct OffCpu {
    // The times the system took its CPU away while it could run.
    std::optional<std::int64_t> involuntarySwitches;
    // The time it spent runnable on a run queue, waiting for a CPU: after a
    // timer woke it, until it ran.
    std::optional<std::int64_t> runQueueNs;
    // The CPU that it runs on now; -1 where unknown.
    int cpu = -1;
    // The times it gave its CPU up to wait: each sleep, and any other.
    std::optional<std::int64_t> voluntarySwitches = std::nullopt;
    // The times it came onto a CPU: after each wait that slept and after
    // each preemption, so that it grows by one a period while nothing took
    // the thread's CPU away.
    std::optional<std::int64_t> arrivals = std::nullopt;
};

// What can stop the clocks of a run without the run's part: the process
// stopped and continued (SIGSTOP and SIGCONT, a debugger, a shell's job
// control), and the machine suspended. Both counted so far.
struct Interruptions {
    std::int64_t continues = 0;
    // The time the machine spent suspended since it started; none where
    // the system does not say.
    std::optional<std::int64_t> suspendedNs;
};

}  // namespace report
