#pragma once
// What a console program on the timing component asks of the system beyond
// the counter: waits on absolute counter deadlines that Ctrl-C ends, the
// wall clock, and whether standard error is a terminal. One source per
// platform (waits_posix.cpp, waits_win32.cpp).

#include <cstdint>

namespace platform {

// From here on Ctrl-C (SIGINT, or the console's Ctrl-C and Ctrl-Break) no
// longer ends the process: it marks the run as interrupted and ends any
// wait in progress.
void CatchInterrupt();

// Whether Ctrl-C has been pressed since CatchInterrupt.
bool Interrupted();

// Sleeps until QueryPerformanceCounter reaches `deadline` counts, given the
// counter's `frequency`: clock_nanosleep on CLOCK_MONOTONIC with an absolute
// time on Linux, a (high-resolution where the system has it) waitable timer
// on Windows. Returns false at once when interrupted.
bool WaitForCount(std::int64_t deadline, std::int64_t frequency);

// The wall clock in nanoseconds since 1970.
std::int64_t WallClockNanoseconds();

// Whether standard error is a terminal (a console on Windows).
bool StandardErrorIsTerminal();

}  // namespace platform
