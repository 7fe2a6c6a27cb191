#pragma once
// Everything that timercheck-report asks of the operating system, behind
// one interface per concern: the clocks beside the counter (clocks.h), the
// waits and the stop signals (waits.h), the threads and their scheduling
// (threads.h), the scheduler's counters (scheduler_counters.h), files
// (files.h), the terminal (terminal.h) and the machine's description
// (machine.h). Each call returns a plain reading or a Failure (what it
// means is the core's), and every text in one is valid UTF-8. A step takes
// the concerns that it uses; a System is all of them.
//
// TheSystem() is the platform's implementation (platform_system.h, one
// folder of sources per platform: linux/, windows/); the tests give the
// core a fake of it. The counters that a period reads between its
// wake-ups, the component's and the CPU's, are not behind it: they are
// read inline, as the component reads them (cpu_counter.h).

#include "report/os/clocks.h"
#include "report/os/files.h"
#include "report/os/machine.h"
#include "report/os/scheduler_counters.h"
#include "report/os/terminal.h"
#include "report/os/threads.h"
#include "report/os/waits.h"

namespace report::os {

class System : public Clocks,
               public Waits,
               public Threads,
               public SchedulerCounters,
               public Files,
               public Terminal,
               public Machine {};

// The platform's system, one for the process.
System& TheSystem();

}  // namespace report::os
