// The Clocks section's read costs beside a plain loop of the same call,
// side by side in one run: for each clock, the median cost that
// timercheck-report reports and the mean cost of a million calls in a
// loop written here. Then the consistency check's read rate on every CPU
// that the process may use.
// Usage: build/default/bench/timercheck_clock_table_bench

#include <time.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <string>

#include "report/measure/clock_figures.h"
#include "report/measure/consistency.h"
#include "report/os/cpu_counter.h"
#include "report/os/machine_clocks.h"
#include "report/os/system.h"

namespace {

constexpr int kCalls = 1'000'000;

// Two steady_clock reads bracket the whole loop, so their own cost is spread over all the calls,
// while the loop step and the store to sink stay in the figure. A loop that took 25,000,000 ns
// gives 25,000,000 / 1,000,000 = 25 ns a call.
template <typename Call>
double PlainLoopNs(Call call)
{
    // Volatile makes the compiler store every result, so it cannot drop a call whose value is
    // otherwise unused.
    volatile std::int64_t sink = 0;
    const auto began = std::chrono::steady_clock::now();
    for (int i = 0; i < kCalls; ++i) sink = call();
    const std::chrono::duration<double, std::nano> took = std::chrono::steady_clock::now() - began;
    (void)sink;
    return took.count() / kCalls;
}

// The clock is a template argument, so each instantiation takes no parameters and fits
// PlainLoopNs. Only the nanosecond field is returned, which starts again each second: enough to
// consume, not a time to subtract.
template <clockid_t kClock>
std::int64_t Read()
{
    timespec now{};
    clock_gettime(kClock, &now);
    return now.tv_nsec;
}

}  // namespace

int main()
{
    // Each key must equal a clock's traits.name exactly, since the table below looks its loop
    // figure up by that name.
    const std::map<std::string, double> plain = {
        {"CLOCK_MONOTONIC", PlainLoopNs(Read<CLOCK_MONOTONIC>)},
        {"CLOCK_MONOTONIC_RAW", PlainLoopNs(Read<CLOCK_MONOTONIC_RAW>)},
        {"CLOCK_MONOTONIC_COARSE", PlainLoopNs(Read<CLOCK_MONOTONIC_COARSE>)},
        {"CLOCK_BOOTTIME", PlainLoopNs(Read<CLOCK_BOOTTIME>)},
        {"CLOCK_REALTIME", PlainLoopNs(Read<CLOCK_REALTIME>)},
        {"CLOCK_REALTIME_COARSE", PlainLoopNs(Read<CLOCK_REALTIME_COARSE>)},
        {"CLOCK_TAI", PlainLoopNs(Read<CLOCK_TAI>)},
        {"TSC (rdtscp)", PlainLoopNs(report::os::ReadCpuCounter)},
    };
    std::printf("| clock | ours: median of 10,000 pairs (ns) | plain loop of %d calls (ns) | ratio |\n", kCalls);
    std::printf("|---|---|---|---|\n");
    report::os::System& system = report::os::TheSystem();
    const report::os::ClockList list = system.MachineClocks();
    // The table heading spells out 10,000 by hand, so a change of the counts here must be carried
    // there.
    const std::vector<report::ClockFigures> clocks = report::MeasureClocks(
        list, 10'000, 10'000, {[&system] { return system.IndependentClockNs(); }, system.IndependentClockSlackNs()});
    for (const report::ClockFigures& clock : clocks) {
        const auto found = plain.find(clock.traits.name);
        // A clock lacking either figure gets no row; the test also guards the use of found below.
        if (!clock.Measured() || found == plain.end()) continue;
        // A ratio above 1 means the median exceeds the loop's mean: 30.0 against 25.0 prints 1.20.
        std::printf("| %s | %.1f | %.1f | %.2f |\n", clock.traits.name.c_str(), clock.readCostNs.median, found->second,
                    clock.readCostNs.median / found->second);
    }
    const std::vector<int> cpus = system.AllowedCpus();
    std::printf("\nconsistency check on %zu CPUs:\n", cpus.size());
    for (const report::SharedClock& clock : report::ConsistencyClocks(list, clocks)) {
        const report::Outcome<report::Consistency> checked =
            report::CheckConsistency(system, clock.name, clock.nsPerUnit, clock.read, cpus, 1.0);
        // A failed check prints its reason and the next clock still runs.
        if (!checked) {
            std::printf("  %s: %s\n", clock.name.c_str(), checked.Failed().reason.c_str());
            continue;
        }
        const report::Consistency& check = *checked;
        // For example, 50,000,000 reads in 2 seconds print as 25.00.
        std::printf("  %s: %.2f million reads per second, %lld inversions\n", clock.name.c_str(),
                    static_cast<double>(check.reads) / check.seconds / 1e6, static_cast<long long>(check.inversions));
    }
}
