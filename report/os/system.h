#pragma once
// Everything that timercheck-report asks of the operating system, behind
// one interface: the clocks beside the counter, the waits and the stop
// signals, the measuring threads and their scheduling, the scheduler's
// and /proc's counters, power management, files, the terminal and the
// system's description. Each call returns a plain reading (what it means
// is the core's), and every text in one is valid UTF-8.
//
// TheSystem() is the platform's implementation (platform_system.h, one
// folder of sources per platform: linux/, windows/); the tests give the
// core a fake of this interface. The counters that a period reads
// between its wake-ups, the component's and the CPU's, are not behind it:
// they are read inline, as the component reads them (cpu_counter.h).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/os/clock_list.h"
#include "report/os/outcome.h"
#include "report/os/readings.h"

namespace report::os {

// How a wait ended; a wait that the system refused is a Failure instead,
// whose reason says why.
enum class WaitResult {
    Reached,  // the counter has reached the deadline
    Stopped,  // a stop signal ended the wait
    // The independent clock passed the wait's bound while the clock that
    // the system sleeps on had not reached the deadline: the counter and
    // that clock disagree.
    Overdue,
};

// A wait's bound on the independent clock (IndependentClockNs) for none.
inline constexpr std::int64_t kNoWaitBound = INT64_MAX;
// How long after its bound a wait that the counter never ends is ended:
// the bound is checked by a watchdog timer that is set again at most this
// often, so that a wait costs no system call of its own for it.
inline constexpr std::int64_t kWaitBoundLagNs = 50'000'000;

// A thread's scheduling: "SCHED_OTHER" or "SCHED_FIFO" and its priority
// on Linux; the process's priority class ("normal", "high", "realtime")
// and the thread's priority on Windows, with a note when the class is not
// the one asked for.
struct Scheduling {
    std::string policy;
    int priority = 0;
    std::string note;
};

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

// The stack that each thread of a run with locked memory gets, so that
// little is locked.
inline constexpr std::int64_t kLockedThreadStackBytes = std::int64_t{256} * 1024;

class System {
public:
    virtual ~System() = default;

    // The clocks beside the counter.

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

    // The waits and the stop signals.

    // From here on the signals that ask a program to stop (SIGINT from
    // Ctrl-C, SIGTERM, SIGHUP, SIGPIPE sent as a signal, SIGXCPU at a soft
    // CPU-time limit; on Windows the
    // console's Ctrl-C and Ctrl-Break, its window's closing, logoff and
    // shutdown) no longer end the process: the first one is recorded and
    // ends any wait in progress, so the run can report what it measured. A
    // write that a signal interrupts goes on where it was (SA_RESTART), so
    // that a finished report reaches a slow reader whole, but for half a
    // second at most once the report is being written (WritingTheReport); the
    // sleeps are still cut short. A file-size limit (SIGXFSZ) makes a
    // write fail (EFBIG) instead of ending the process.
    virtual void CatchStopSignals() = 0;
    // The number of the first stop signal caught since CatchStopSignals, or
    // 0. On Windows the console's events stand for signals: Ctrl-C for
    // SIGINT (2), Ctrl-Break for SIGBREAK (21), the console window's closing
    // for SIGHUP (1), the user's logoff and the system's shutdown for
    // SIGTERM (15).
    virtual int StopSignal() = 0;
    // Its name: "SIGINT", "SIGTERM", "SIGHUP", "SIGPIPE"; on Windows
    // "SIGINT", "SIGBREAK", "CTRL_CLOSE_EVENT", "CTRL_LOGOFF_EVENT",
    // "CTRL_SHUTDOWN_EVENT".
    virtual const char* SignalName(int signal) = 0;
    // Ends every wait in progress (within one interval) and every later one
    // as a stop signal does, without one: for an error that ends the run
    // while other threads still wait.
    virtual void StopWaits() = 0;
    // Says that the report is now being written: from a stop signal on,
    // whether it came before or comes during the writing, the writes get
    // half a second more, then each fails at once (within 0.1 s where one
    // blocks: a FIFO that nobody opens, a pipe whose reader has stopped),
    // so that the program ends on the signal.
    virtual void WritingTheReport() = 0;
    // Whether a stop signal has cut the writing short since then: what was
    // written is not whole. Never on Windows.
    virtual bool WritingCutShort() = 0;
    // Says that the report has been written in full. On Windows, where the
    // system ends the process once the handler of a console's closing, a
    // logoff or a shutdown returns, that handler waits for this (within the
    // time that Windows allows), so that the partial report gets out.
    virtual void ReportWritten() = 0;
    // Ends the program as a write into a pipe whose reader has gone ends a
    // filter: by SIGPIPE (status 141), with nothing more said. Nothing on
    // Windows, which has no such signal; the caller goes on to its status.
    virtual void EndAsBrokenPipe() = 0;
    // Leaves the stop signals to the other threads, so that they wake the
    // measuring thread's wait rather than a helper's (Linux).
    virtual void LeaveStopSignalsToOthers() = 0;
    // Sleeps until QueryPerformanceCounter reaches `deadline` counts, given
    // the counter's positive `frequency`: clock_nanosleep on the counter's
    // clock with an absolute time on Linux, a (high-resolution where the
    // system has it) waitable timer on Windows. Whatever the counter says,
    // the wait ends once the independent clock has passed `notAfterNs`
    // (kNoWaitBound for none), within kWaitBoundLagNs of it, as Overdue:
    // a counter that stepped or carries an offset from the clock that the
    // system sleeps on cannot make a wait last for ever.
    virtual Outcome<WaitResult> WaitForCount(std::int64_t deadline, std::int64_t frequency,
                                             std::int64_t notAfterNs) = 0;
    // The sleep that SleepFor(ns) really asks for: `ns` on Linux; on
    // Windows, whose Sleep counts whole milliseconds, `ns` rounded to them
    // (1 at least).
    virtual std::int64_t RelativeSleepNs(std::int64_t ns) = 0;
    // Sleeps RelativeSleepNs(ns) from now: clock_nanosleep without
    // TIMER_ABSTIME on Linux, Sleep on Windows (as a wait that Ctrl-C also
    // ends).
    virtual Outcome<WaitResult> SleepFor(std::int64_t ns) = 0;

    // The measuring threads. Each call acts on the calling thread unless it
    // says otherwise.

    // The CPUs that the process may run on (its affinity), in order.
    virtual std::vector<int> AllowedCpus() = 0;
    // Pins the calling thread to `cpu`; a Failure that says why when refused.
    virtual Outcome<> PinToCpu(int cpu) = 0;
    // The CPU that the calling thread runs on now; -1 where unknown.
    virtual int CurrentCpu() = 0;
    // Asks for real-time scheduling at `priority` for the calling thread and
    // the threads that it starts from then on: SCHED_FIFO on Linux; the
    // real-time priority class for the process on Windows (which grants the
    // high class instead without the privilege to raise priorities). A
    // Failure when the request is refused outright (Linux).
    virtual Outcome<> RequestRealtime(int priority) = 0;
    // Puts the calling thread at ordinary scheduling (SCHED_OTHER, on
    // Linux), whatever the process asked for: a thread that keeps its CPU
    // busy must not shut out, at the same real-time priority, the thread
    // that will tell it to stop, nor a helper hold up a measuring thread's
    // wake-up. Nothing on Windows, which shares a CPU among threads of one
    // priority.
    virtual void LeaveRealtime() = 0;
    // Called first in each measuring thread: with `realtime`, makes it
    // time-critical where the priority is per thread (Windows).
    virtual void EnterMeasuringThread(bool realtime) = 0;
    virtual Scheduling CurrentScheduling(bool realtimeAsked) = 0;
    // The calling thread's timer slack in nanoseconds (Linux), which the
    // kernel may add to each of its sleeps; none on Windows, which has none.
    virtual std::optional<std::int64_t> TimerSlackNs() = 0;
    // Sets it; false where refused or not supported.
    virtual bool SetTimerSlackNs(std::int64_t ns) = 0;
    // Whether --slack can be had here: Windows has no timer slack.
    virtual Outcome<> TimerSlackAvailable() = 0;
    virtual TunedRequests WhatTunedAsks() = 0;

    // Power management and memory, held for the whole run.

    // The CPUs' wake-up latency in force now, in microseconds, from whatever
    // process holds it: what /dev/cpu_dma_latency reads (Linux, root's, as a
    // rule; kPmQosNoneUs where no one holds it); none where it cannot be read.
    virtual std::optional<std::int64_t> PmQosInForceUs() = 0;
    // Holds the CPUs' wake-up latency at `us` microseconds until the system
    // is destroyed, as latency tools do: /dev/cpu_dma_latency on Linux,
    // which keeps the CPUs out of idle states slower to leave. Windows has
    // no such request.
    virtual Outcome<> HoldPmQos(int us) = 0;
    // Locks the process's memory, now and to come (mlockall on Linux), so
    // that no page fault comes between a wake-up and its reading, with small
    // thread stacks (kLockedThreadStackBytes) and one allocation arena so
    // that little is locked; and checks that `moreBytes` more (what the
    // run's threads and figures will take) fit the locked-memory limit,
    // unless the process may lock without one. A Failure when refused or
    // when they would not fit, the memory then unlocked again; Windows has
    // no such call.
    virtual Outcome<> LockMemory(std::int64_t moreBytes) = 0;

    // The scheduler's counters.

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

    // Files.

    // Writes `content` to `path` (UTF-8), as what `path` names asks:
    // - a regular file, or nothing yet: replaced atomically. A temporary
    //   file in the same folder (a short dot name, which collectors of
    //   *.prom files pass over, so that every name that the folder allows
    //   works) is written, flushed to the disk, made readable by all (0644)
    //   and renamed over `path`: a reader sees the old file or the new one,
    //   never part of one.
    // - a symbolic link (Linux): followed; the file that it names is
    //   replaced so in its own folder, and the link stays a link.
    // - anything else that can be written (a FIFO, a device such as
    //   /dev/null; NUL or CON on Windows): written in place, as a shell's
    //   `>` would, never replaced by a regular file.
    // - a folder, or a link to nothing: refused.
    // On failure a file that was there is left as it was, no temporary file
    // is left, and the Failure says why.
    virtual Outcome<> WriteReportFile(const std::string& path, const std::string& content) = 0;
    // Whether `path` can take the report: checked before anything is
    // measured, by what WriteReportFile would do (a temporary file is
    // created in the target's folder and removed), so that a folder that is
    // missing or cannot be written is found at once.
    virtual Outcome<> OutputWritable(const std::string& path) = 0;
    // The whole content of the file that `path` (UTF-8) names, or a
    // Failure: it cannot be opened or read, it is a folder, or it holds more
    // than `largest` bytes (so that a wrong file cannot take all memory).
    // "-" reads standard input.
    virtual Outcome<std::string> ReadWholeFile(const std::string& path, std::size_t largest) = 0;

    // The terminal and the command line.

    // Whether standard error is a terminal (a console on Windows).
    virtual bool StandardErrorIsTerminal() = 0;
    // The program's arguments in UTF-8, whatever the system's code page: on
    // Windows from the wide command line, elsewhere as they came.
    virtual std::vector<std::string> Utf8Arguments(int argc, char** argv) = 0;
    // On Windows: has the console show the UTF-8 that the program writes,
    // and standard output take the bytes as written, without turning each
    // line break into CR LF. Nothing elsewhere, where both hold already.
    virtual void PrepareConsoleOutput() = 0;
    // Whether the console window closes when the program ends, taking the
    // report with it: on Windows, the program is the only process of its
    // console (started from Explorer, not from a shell) and both standard
    // input and output are that console. Never elsewhere, nor when either is
    // redirected, so that a script never waits.
    virtual bool ConsoleClosesWithTheProgram() = 0;
    // Asks for a key on the console and waits for one (or for the console's
    // input to end).
    virtual void WaitForAKey() = 0;

    // The machine, with the frequency governors and idle states of `cpus`
    // (CPU 0's where none is given).
    virtual SystemInfo ReadSystemInfo(const std::vector<int>& cpus) = 0;
};

// The platform's system, one for the process.
System& TheSystem();

}  // namespace report::os
