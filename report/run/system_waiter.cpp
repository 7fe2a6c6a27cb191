#include "report/run/system_waiter.h"

#include <cerrno>
#include <system_error>

#include "report/os/clock_list.h"
#include "report/os/clocks.h"
#include "report/os/threads.h"
#include "report/os/waits.h"

namespace report::run {

namespace {

// True when the wait ended on time, false on a stop signal; a wait that
// the system refused is an error.
bool Reached(report::os::WaitResult result, const char* what)
{
    if (result == report::os::WaitResult::Failed) throw std::system_error(errno, std::generic_category(), what);
    return result == report::os::WaitResult::Reached;
}

}  // namespace

bool SystemWaiter::WaitUntil(std::int64_t deadline, std::int64_t frequency)
{
    return Reached(report::os::WaitForCount(deadline, frequency), "the wait for a deadline");
}

bool SystemWaiter::SleepFor(std::int64_t ns)
{
    return Reached(report::os::SleepFor(ns), "a sleep");
}

std::int64_t SystemWaiter::SleepNs(std::int64_t ns)
{
    return report::os::RelativeSleepNs(ns);
}

report::OffCpu SystemWaiter::OffCpuSoFar()
{
    const auto switches = report::os::ContextSwitchesSoFar();
    return {switches ? std::optional(switches->involuntary) : std::nullopt, report::os::RunQueueWaitNs(),
            report::os::CurrentCpu(), switches ? std::optional(switches->voluntary) : std::nullopt};
}

std::optional<std::int64_t> SystemWaiter::IndependentNs()
{
    return report::os::IndependentClockNs();
}

const char* SystemWaiter::IndependentName()
{
    return report::os::IndependentClockName();
}

std::int64_t SystemWaiter::IndependentSlackNs()
{
    return report::os::IndependentClockSlackNs();
}

report::Interruptions SystemWaiter::InterruptionsSoFar()
{
    return {report::os::ContinuesSoFar(), report::os::SuspendedNs()};
}

std::optional<std::int64_t> SystemClocks::Counter()
{
    return report::os::ReadComponentCounter();
}

std::optional<std::int64_t> SystemClocks::ReferenceNs()
{
    return report::os::ReferenceClockNs();
}

}  // namespace report::run
