#pragma once
// Waits on absolute counter deadlines, and the interrupt that ends them.
// One source per platform (waits_posix.cpp, waits_win32.cpp).

#include <cstdint>

namespace report::os {

// From here on Ctrl-C (SIGINT, or the console's Ctrl-C and Ctrl-Break) no
// longer ends the process: it marks the run as interrupted and ends any
// wait in progress.
void CatchInterrupt();

// Whether Ctrl-C has been pressed since CatchInterrupt.
bool Interrupted();

// Sleeps until QueryPerformanceCounter reaches `deadline` counts, given the
// counter's `frequency`: clock_nanosleep on the counter's clock with an
// absolute time on Linux, a (high-resolution where the system has it)
// waitable timer on Windows. Returns false at once when interrupted.
bool WaitForCount(std::int64_t deadline, std::int64_t frequency);

}  // namespace report::os
