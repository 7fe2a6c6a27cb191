#include "report/run/noise_run.h"

#include <thread>

#include "report/os/cpu_counter.h"
#include "report/os/machine_clocks.h"

namespace report {

namespace {

// The loop's counter: the CPU's where it has one, else the component's.
class InlineCounter final : public NoiseCounter {
public:
    explicit InlineCounter(bool cpuCounter) : mCpuCounter(cpuCounter) {}
    std::int64_t Count() override
    {
        if (mCpuCounter) return os::ReadCpuCounter();
        // A failed read repeats the last: no gap, and the stretch's check
        // against the independent clock still holds.
        if (const std::optional<std::int64_t> count = os::ReadComponentCounter()) mLast = *count;
        return mLast;
    }

private:
    const bool mCpuCounter;
    std::int64_t mLast = 0;
};

// What the system counted for the CPU and this thread, at one moment.
struct Counted {
    os::CpuServed served;
    OffCpu thread;
};
Counted CountedNow(os::System& system, int cpu)
{
    return {system.ReadCpuServed(cpu), system.OffCpuSoFar()};
}

template <typename T>
std::optional<T> Grown(const std::optional<T>& before, const std::optional<T>& after)
{
    if (!before || !after) return std::nullopt;
    return *after - *before;
}

NoiseCauses CausesBetween(const Counted& before, const Counted& after)
{
    NoiseCauses causes;
    causes.interrupts = Grown(before.served.interrupts, after.served.interrupts);
    causes.softirqs = Grown(before.served.softirqs, after.served.softirqs);
    causes.sources = GrownByName(before.served.sources, after.served.sources);
    causes.interruptSeconds = Grown(before.served.interruptSeconds, after.served.interruptSeconds);
    causes.stealSeconds = Grown(before.served.stealSeconds, after.served.stealSeconds);
    causes.involuntarySwitches = Grown(before.thread.involuntarySwitches, after.thread.involuntarySwitches);
    causes.runQueueNs = Grown(before.thread.runQueueNs, after.thread.runQueueNs);
    return causes;
}

void CheckOneCpu(os::System& system, std::optional<int> pin, const NoisePlan& plan, double countsPerNs, bool cpuCounter,
                 const std::optional<RealtimeLimits>& realtime, CpuNoise& out)
{
    system.LeaveStopSignalsToOthers();
    // Any CPU: the one the thread started on, where it then stays, so that
    // what that CPU served is what the loop saw.
    const int cpu = pin ? *pin : system.CurrentCpu();
    out.cpu = cpu;
    if (cpu < 0) {
        out.cpu.reset();
        out.error = "the thread's CPU is unknown";
        return;
    }
    if (Outcome<> pin = system.PinToCpu(cpu); !pin) {
        out.error = "pinning to CPU " + std::to_string(cpu) + ": " + pin.Failed().reason;
        return;
    }
    InlineCounter counter(cpuCounter);
    const Counted before = CountedNow(system, cpu);
    out.loop = RunNoiseLoop(counter, system, countsPerNs, plan);
    const Counted after = CountedNow(system, cpu);
    out.causes = CausesBetween(before, after);
    if (realtime) out.throttled = FindThrottledGaps(out.loop, *realtime);
    out.shares = ShareNoise(out.loop, out.causes, out.throttled);
}

}  // namespace

NoiseCheck RunNoiseCheck(os::System& system, const std::vector<int>& cpus, const NoisePlan& plan,
                         std::int64_t frequency, bool realtime)
{
    // Only a real-time thread meets the kernel's limits on real-time tasks.
    const std::optional<RealtimeLimits> limits = realtime ? std::optional(system.ReadRealtimeLimits()) : std::nullopt;
    NoiseCheck check;
    check.lengthNs = plan.lengthNs;
    check.thresholdNs = plan.thresholdNs;
    // The CPU's own counter, calibrated against the component's, where it
    // has one: the cheapest read, so the finest gap seen.
    std::optional<double> hz;
    if (os::HasCpuCounter()) {
        hz = os::DeclaredCpuCounterHz();
        if (!hz) {
            hz = os::CpuCounterHz([frequency]() -> std::optional<std::int64_t> {
                const std::optional<std::int64_t> count = os::ReadComponentCounter();
                if (!count) return std::nullopt;
                return static_cast<std::int64_t>(static_cast<long double>(*count) * 1e9L
                                                 / static_cast<long double>(frequency));
            });
        }
    }
    const bool cpuCounter = hz.has_value();
    check.counter = cpuCounter ? os::kCpuCounterName : "the component's counter";
    const double countsPerNs = cpuCounter ? *hz / 1e9 : static_cast<double>(frequency) / 1e9;
    std::vector<std::optional<int>> pins;
    pins.reserve(cpus.size() + 1);
    for (const int cpu : cpus) pins.emplace_back(cpu);
    if (pins.empty()) pins.emplace_back(std::nullopt);
    check.cpus.resize(pins.size());
    {
        std::vector<std::jthread> threads;
        for (std::size_t i = 0; i < pins.size(); ++i) {
            Outcome<std::jthread> thread = system.StartThread([&, i](const std::stop_token&) {
                CheckOneCpu(system, pins[i], plan, countsPerNs, cpuCounter, limits, check.cpus[i]);
            });
            if (thread) {
                threads.push_back(std::move(*thread));
            } else {
                check.cpus[i].cpu = pins[i];
                check.cpus[i].error = "cannot start its thread: " + thread.Failed().reason;
            }
        }
    }
    return check;
}

}  // namespace report
