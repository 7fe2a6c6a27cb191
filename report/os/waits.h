#pragma once
// Waits on absolute counter deadlines, and the stop signals that end them.
// One source per platform (waits_posix.cpp, waits_win32.cpp).

#include <cstdint>

namespace report::os {

// From here on the signals that ask a program to stop (SIGINT from Ctrl-C,
// SIGTERM, SIGHUP; on Windows the console's Ctrl-C and Ctrl-Break, its
// window's closing, logoff and shutdown) no longer end the process: the
// first one is recorded and ends any wait in progress, so the run can
// report what it measured. A write that a signal interrupts goes on where
// it was (SA_RESTART), so that a finished report reaches a slow reader
// whole; the sleeps are still cut short.
void CatchStopSignals();

// The times the process has been continued after a stop (SIGCONT, from job
// control, a debugger or `kill -STOP`) since CatchStopSignals; always 0 on
// Windows, which does not stop a process that way.
std::int64_t ContinuesSoFar();

// The number of the first stop signal caught since CatchStopSignals, or 0.
// On Windows the console's events stand for signals: Ctrl-C for SIGINT (2),
// Ctrl-Break for SIGBREAK (21), the console window's closing for SIGHUP (1),
// the user's logoff and the system's shutdown for SIGTERM (15).
int StopSignal();

// The name of what StopSignal() gave: "SIGINT", "SIGTERM", "SIGHUP",
// "SIGPIPE" (sent as a signal: a closed pipe is a failed write); on
// Windows "SIGINT", "SIGBREAK", "CTRL_CLOSE_EVENT", "CTRL_LOGOFF_EVENT",
// "CTRL_SHUTDOWN_EVENT".
const char* SignalName(int signal);

// Ends every wait in progress (within one interval) and every later one as
// a stop signal does, without one: for an error that ends the run while
// other threads still wait.
void StopWaits();

// Says that the report has been written in full. On Windows, where the
// system ends the process once the handler of a console's closing, a
// logoff or a shutdown returns, that handler waits for this (within the
// time that Windows allows), so that the partial report gets out; elsewhere
// it does nothing.
void ReportWritten();

// Ends the program as a write into a pipe whose reader has gone ends a
// filter: by SIGPIPE (status 141), with nothing more said. Nothing on
// Windows, which has no such signal; the caller goes on to its status.
void EndAsBrokenPipe();

enum class WaitResult {
    Reached,  // the counter has reached the deadline
    Stopped,  // a stop signal ended the wait
    Failed,   // the system refused the wait; errno says why
};

// Sleeps until QueryPerformanceCounter reaches `deadline` counts, given the
// counter's positive `frequency`: clock_nanosleep on the counter's clock
// with an absolute time on Linux, a (high-resolution where the system has
// it) waitable timer on Windows.
WaitResult WaitForCount(std::int64_t deadline, std::int64_t frequency);

// The sleep that SleepFor(ns) really asks for: `ns` on Linux; on Windows,
// whose Sleep counts whole milliseconds, `ns` rounded to them (1 at least).
std::int64_t RelativeSleepNs(std::int64_t ns);

// Sleeps RelativeSleepNs(ns) from now: clock_nanosleep on the counter's
// clock without TIMER_ABSTIME on Linux, Sleep on Windows (as a wait that
// Ctrl-C also ends).
WaitResult SleepFor(std::int64_t ns);

}  // namespace report::os
