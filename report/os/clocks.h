#pragma once
// The clocks beside the counter, and the system timer that waits wake on:
// what each reads, what can stop them without the run's part, and what
// the system's time service says.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>
#include "report/os/machine_clocks.h"
#include "report/os/readings.h"

namespace report::os {

// The clocks beside the counter.
class Clocks {
public:
    virtual ~Clocks() = default;

    // The timing component's counter, read through its own counter call;
    // none when the call reports a failure.
    virtual std::optional<std::int64_t> ComponentCounter() = 0;
    // The clock that the counter's rate is held against: one that no time
    // service slews (CLOCK_MONOTONIC_RAW on Linux), or the precise system
    // time on Windows, which has no such clock. Its reading in nanoseconds;
    // none when the read fails or does not fit.
    virtual const char* ReferenceClockName() = 0;
    virtual std::optional<std::int64_t> ReferenceClockNs() = 0;
    // The clock that every period's counter readings are checked against:
    // one that shares nothing with the counter's reads (CLOCK_MONOTONIC_RAW
    // on Linux; on Windows the interrupt time, precise where the system has
    // it). A reading that moves implausibly far from it fails its period.
    virtual const char* IndependentClockName() = 0;
    virtual std::optional<std::int64_t> IndependentClockNs() = 0;
    // Its granularity, which the bound of a plausible disagreement allows
    // for: 0 on Linux, a timer tick or two where Windows has no precise read.
    virtual std::int64_t IndependentClockSlackNs() = 0;
    // The program's own steady clock, in nanoseconds from an arbitrary
    // start: for how long its own steps last (a check's turns, the periods'
    // wall time), never for a measured figure. It never fails: the C++
    // library's steady clock (CLOCK_MONOTONIC on Linux).
    virtual std::int64_t SteadyNs() = 0;
    // What can stop the clocks of a run without the run's part, counted so
    // far: the continues after a stop, and the time the machine spent
    // suspended since it started (CLOCK_BOOTTIME less CLOCK_MONOTONIC_RAW on
    // Linux; the interrupt time less the unbiased interrupt time on Windows).
    virtual Interruptions InterruptionsSoFar() = 0;
    // What the system says of a hold of the process that has just ended (a
    // wake-up far later than a timer can make it, while the thread was
    // neither runnable nor stopped by a signal): "its cgroup was frozen"
    // where the cgroup's events changed since the holds were first asked
    // about or last told, "traced by PID 123 (gdb)" while a tracer is
    // attached, "a debugger is attached" on Windows; empty where it says
    // nothing. Watching starts at the first InterruptionsSoFar.
    virtual std::string HoldSeen() = 0;
    // Every clock of the machine that the Clocks section shows, with its
    // read call; the CPU's counter, where there is one, is calibrated here.
    virtual ClockList MachineClocks() = 0;
    // What the system's time service says.
    virtual TimeDiscipline ReadTimeDiscipline() = 0;
    // The system timer that waits wake on.
    virtual TimerResolution ReadTimerResolution() = 0;
    // Asks for a system timer resolution of `ms` milliseconds until
    // EndTimerResolution(ms) (Windows' timeBeginPeriod and timeEndPeriod);
    // false where the system did not take it, and always elsewhere.
    virtual bool BeginTimerResolution(int ms) = 0;
    virtual void EndTimerResolution(int ms) = 0;
};

}  // namespace report::os
