#pragma once
// The waits of the measuring threads and the stop signals that end them,
// and what a signal that comes while the report is written does.

#include <cstdint>
#include "report/os/outcome.h"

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

// The waits and the stop signals.
class Waits {
public:
    virtual ~Waits() = default;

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
    // Pauses the calling thread for about `ns` (a few milliseconds): the
    // program's own pacing between two looks at something, never a
    // measured wait, which the waits above are.
    virtual void Pause(std::int64_t ns) = 0;
    // The sleep that SleepFor(ns) really asks for: `ns` on Linux; on
    // Windows, whose Sleep counts whole milliseconds, `ns` rounded to them
    // (1 at least).
    virtual std::int64_t RelativeSleepNs(std::int64_t ns) = 0;
    // Sleeps RelativeSleepNs(ns) from now: clock_nanosleep without
    // TIMER_ABSTIME on Linux, Sleep on Windows (as a wait that Ctrl-C also
    // ends).
    virtual Outcome<WaitResult> SleepFor(std::int64_t ns) = 0;
};

}  // namespace report::os
