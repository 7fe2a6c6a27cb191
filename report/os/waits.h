#pragma once
// Waits on absolute counter deadlines, and the stop signals that end them.
// One source per platform (waits_posix.cpp, waits_win32.cpp).

#include <cstdint>

namespace report::os {

// From here on the signals that ask a program to stop (SIGINT from Ctrl-C,
// SIGTERM, SIGHUP; on Windows the console's Ctrl-C and Ctrl-Break) no
// longer end the process: the first one is recorded and ends any wait in
// progress, so the run can report what it measured.
void CatchStopSignals();

// The number of the first stop signal caught since CatchStopSignals (2 for
// SIGINT, also for Ctrl-C and Ctrl-Break on Windows), or 0.
int StopSignal();

// Its name ("SIGINT", "SIGTERM", "SIGHUP").
const char* SignalName(int signal);

enum class WaitResult {
    Reached,   // the counter has reached the deadline
    Stopped,   // a stop signal ended the wait
    Failed,    // the system refused the wait; errno says why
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
