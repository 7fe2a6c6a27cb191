#pragma once
// The measurements' hooks into the system, as the program runs them: the
// waits of the periods and the counter read beside the reference clock.

#include <cstdint>
#include <optional>

#include "report/measure.h"

namespace report::run {

// The periods' waits and sleeps on the system's timers, the thread's time
// off its CPU and the independent clock. A wait that the system refuses
// raises std::system_error.
class SystemWaiter final : public report::Waiter {
public:
    bool WaitUntil(std::int64_t deadline, std::int64_t frequency) override;
    bool SleepFor(std::int64_t ns) override;
    std::int64_t SleepNs(std::int64_t ns) override;
    report::OffCpu OffCpuSoFar() override;
    std::optional<std::int64_t> IndependentNs() override;
    const char* IndependentName() override;
    std::int64_t IndependentSlackNs() override;
    report::Interruptions InterruptionsSoFar() override;
};

// The component's counter beside the reference clock, for the drift.
class SystemClocks final : public report::ClockPair {
public:
    std::optional<std::int64_t> Counter() override;
    std::optional<std::int64_t> ReferenceNs() override;
};

}  // namespace report::run
