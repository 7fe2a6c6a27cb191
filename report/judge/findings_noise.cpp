/*
 * Turns the noise check's shares of lost time into findings and appends them to the caller's list.
 * NoiseFindings takes interrupts, other tasks and kernel throttling in turn, then the time left
 * unexplained, and names one CPU for each kind that it reports. For interrupts and other tasks,
 * WorstBy picks that CPU and counts how many pass the bound, which Where and AndMore put into
 * words. The unexplained part asks UncountedCauses whether some cause went uncounted before it
 * points at the hardware. Nothing is kept between calls; the CPU pointers lead into the Results
 * passed in.
 */
#include "report/judge/findings_noise.h"

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace report {

namespace {

// A cause that takes this share of a busy CPU's time is worth a finding:
// 0.1 %, a millisecond a second.
constexpr double kNoiseShareWorthSaying = 0.001;
// Gaps this long with nothing to account for them are worth one too.
constexpr double kUnexplainedGapWorthSayingNs = 50'000;

// The share is a fraction of one: 0.0123 comes out as "1.23 %". A share below about 0.00005 prints
// as "0.00 %", which the throttling finding can show, as it applies no lower bound.
std::string Percent(double share)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.2f %%", share * 100);
    return text;
}

}  // namespace

std::string UncountedCauses(const NoiseCauses& causes)
{
    std::vector<std::string> uncounted;
    // Either figure is enough to judge other tasks by, so they are uncounted only where both are
    // missing; interrupts follow the same rule with their number and their time. An interrupt
    // count of zero is still a count: presence is tested, not value.
    if (!causes.involuntarySwitches && !causes.runQueueNs)
        uncounted.emplace_back("other tasks (programs or the system)");
    if (!causes.interrupts && !causes.interruptSeconds) uncounted.emplace_back("interrupts");
    if (!causes.stealSeconds) uncounted.emplace_back("a hypervisor's steal");
    std::string text;
    for (std::size_t i = 0; i < uncounted.size(); ++i) {
        // The last item is joined with "or" and those between with commas: three items read "a, b
        // or c", two read "a or b". The test for the first item comes first, so a single item gets
        // no joiner.
        text += (i == 0 ? "" : i + 1 == uncounted.size() ? " or " : ", ") + uncounted[i];
    }
    return text;
}

namespace {

// Rounds to a whole number: 2504 interrupts in 10 seconds give "250 a second". Zero seconds give 0
// instead of a division by zero.
std::string PerSecond(double count, double seconds)
{
    char text[32];
    std::snprintf(text, sizeof text, "%.0f a second", seconds > 0 ? count / seconds : 0.0);
    return text;
}

// The CPU whose `shareNs` is the largest share of its time, and how many
// CPUs pass the bound; none when none does.
struct Worst {
    // Null when no CPU reached the bound, so callers test it before they use Where or the share.
    // It points into the check's own list and must not outlive it.
    const CpuNoise* cpu = nullptr;
    double share = 0;
    // Includes the worst CPU itself, which is why AndMore takes one off.
    int over = 0;
};
Worst WorstBy(const NoiseCheck& check, const std::function<double(const CpuNoise&)>& ns)
{
    Worst worst;
    for (const CpuNoise& c : check.cpus) {
        // A span of zero cannot be divided by, and a CPU without a number could not be named:
        // Where dereferences that number without a test of its own.
        if (c.loop.spanNs <= 0 || !c.cpu) continue;
        const double share = ns(c) / static_cast<double>(c.loop.spanNs);
        if (share < kNoiseShareWorthSaying) continue;
        ++worst.over;
        // The count, already raised for this CPU, is carried into the new value; without it, each
        // new worst CPU would start the count again. Shares of 0.002, 0.005 and 0.003 leave the
        // second CPU as the worst and a count of 3. On a tie the earlier CPU stays.
        if (worst.cpu == nullptr || share > worst.share) worst = {&c, share, worst.over};
    }
    return worst;
}

std::string Where(const Worst& w)
{
    return "CPU " + std::to_string(*w.cpu->cpu);
}

// The other CPUs past the bound, as a clause that ends the sentence: "" for
// none, "; 1 more CPU lost 0.1 % or more" and so on.
std::string AndMore(const Worst& w)
{
    if (w.over <= 1) return "";
    const int more = w.over - 1;
    return "; " + std::to_string(more) + (more == 1 ? " more CPU" : " more CPUs") + " lost "
           + Percent(kNoiseShareWorthSaying) + " or more";
}

// A real-time thread held off its CPU by the kernel's limits on real-time
// tasks: the CPU where they took the most.
void ThrottledFinding(const NoiseCheck& check, std::vector<Finding>& out)
{
    const CpuNoise* worst = nullptr;
    for (const CpuNoise& c : check.cpus) {
        // A single gap is enough for a finding here, whatever its share. Skipping CPUs without
        // gaps also keeps the mean gap below, ns divided by gaps, from dividing by zero.
        if (c.throttled.gaps == 0 || c.loop.spanNs <= 0 || !c.cpu) continue;
        if (worst == nullptr || c.shares.throttleNs > worst->shares.throttleNs) worst = &c;
    }
    if (worst == nullptr) return;
    const CpuNoise& c = *worst;
    const ThrottledGaps& t = c.throttled;
    const auto words = [](std::int64_t ns) { return DurationInWords(Duration::FromNs(static_cast<double>(ns))); };
    const double share = c.shares.throttleNs / static_cast<double>(c.loop.spanNs);
    std::string sentence = "The kernel held the real-time thread off CPU " + std::to_string(*c.cpu) + " for "
                           + words(t.ns / t.gaps) + " at a time, " + std::to_string(t.gaps)
                           + (t.gaps == 1 ? " time (" : " times (") + Percent(share) + " of its time): ";
    // The same two fields read differently by cause. For real-time throttling the window is the
    // part of the period in which the thread may not run: a period of 1,000,000,000 ns with a
    // window of 50,000,000 ns gives 950 ms of running, printed as 950000 of 1000000 us. For the
    // fair server the window is the time kept for other tasks.
    if (t.by == "real-time throttling") {
        sentence += "real-time throttling, which stops real-time tasks for the rest of each " + words(t.periodNs)
                    + " once they have run " + words(t.periodNs - t.windowNs) + " (sched_rt_runtime_us "
                    + std::to_string((t.periodNs - t.windowNs) / 1000) + " of sched_rt_period_us "
                    + std::to_string(t.periodNs / 1000) + ")";
    } else {
        sentence +=
            "the fair server, which keeps " + words(t.windowNs) + " of each " + words(t.periodNs)
            + " for the CPU's other tasks while a real-time task keeps it busy"
            + (t.defaults ? " (the kernel's defaults: its settings are in debugfs, which could not be read)" : "");
    }
    out.push_back({"noise-throttled",
                   Severity::Info,
                   sentence + "; counted apart from the other tasks' share.",
                   {{"throttled share", share, ""}, {"throttled gaps", static_cast<double>(t.gaps), "count"}},
                   "A timer's thread, which sleeps, never meets it: it guards against a real-time task that never "
                   "sleeps. Where a busy real-time thread must keep its CPU, move the other tasks off that CPU "
                   "(isolcpus=, a cpuset); as root, /proc/sys/kernel/sched_rt_runtime_us -1 turns real-time "
                   "throttling off, and /sys/kernel/debug/sched/fair_server/cpuN/runtime sets the fair server's "
                   "time."});
}

}  // namespace

// The order of the blocks is the order of the findings in the list. The unexplained part must stay
// last, because it leaves the function early.
void NoiseFindings(const Results& r, std::vector<Finding>& out)
{
    if (!r.noise) return;
    const NoiseCheck& check = *r.noise;
    if (const Worst w = WorstBy(check, [](const CpuNoise& c) { return c.shares.interruptNs; }); w.cpu) {
        const CpuNoise& c = *w.cpu;
        const double seconds = static_cast<double>(c.loop.spanNs) / 1e9;
        std::string sentence = Where(w) + " loses " + Percent(w.share) + " of a busy thread's time to interrupts";
        // Only the first source is named, so the order of that list decides which one the reader
        // sees. Without sources the total rate is given, and without a total the sentence gives
        // the share alone.
        if (!c.causes.sources.empty()) {
            sentence += ", " + PerSecond(static_cast<double>(c.causes.sources.front().count), seconds) + " from "
                        + c.causes.sources.front().name;
        } else if (c.causes.interrupts) {
            sentence += ", " + PerSecond(static_cast<double>(*c.causes.interrupts), seconds);
        }
        // Interrupt time counted in seconds is taken as the sign of Windows, and it decides which
        // system's remedy is given.
        const bool windows = c.causes.interruptSeconds.has_value();
        out.push_back({"noise-interrupts",
                       Severity::Warning,
                       sentence + AndMore(w) + ".",
                       {{"interrupt share", w.share, ""},
                        {"interrupts", static_cast<double>(c.causes.interrupts.value_or(0)), "count"}},
                       windows
                           ? "Set the devices' interrupt affinity away from the processors that run the "
                             "latency-sensitive code, and keep that code off processor 0, which serves most DPCs."
                           : "Keep the timer tick and device interrupts off the CPUs that run the latency-sensitive "
                             "code: nohz_full= and isolcpus= on the kernel's command line (or a tuned profile such "
                             "as cpu-partitioning), and /proc/irq/N/smp_affinity or irqbalance's banned CPUs for "
                             "devices."});
    }
    if (const Worst w = WorstBy(check, [](const CpuNoise& c) { return c.shares.otherTaskNs; }); w.cpu) {
        const CpuNoise& c = *w.cpu;
        out.push_back({"noise-other-task",
                       Severity::Warning,
                       "Other tasks took " + Percent(w.share) + " of a busy thread's time on " + Where(w) + " ("
                           + std::to_string(c.causes.involuntarySwitches.value_or(0))
                           + (c.causes.involuntarySwitches.value_or(0) == 1 ? " preemption)" : " preemptions)")
                           + AndMore(w) + ".",
                       {{"other tasks' share", w.share, ""},
                        {"preemptions", static_cast<double>(c.causes.involuntarySwitches.value_or(0)), "count"}},
                       "Give the latency-sensitive code CPUs of its own (isolcpus=, a cpuset, systemd's AllowedCPUs= "
                       "for the other services) or a real-time priority above the tasks that share them."});
    }
    ThrottledFinding(check, out);
    // Unexplained: a share worth saying, or long gaps with nothing to
    // account for them.
    const CpuNoise* unexplained = nullptr;
    // Stays 0 where the chosen CPU qualified by its share but has no recorded gap; the sentence
    // then leaves the gap out.
    double longestNs = 0;
    for (const CpuNoise& c : check.cpus) {
        if (c.loop.spanNs <= 0 || !c.cpu || c.shares.unexplainedNs <= 0) continue;
        const auto longest = static_cast<double>(c.loop.longestNotOtherTaskNs);
        // Over a span of 10 s the share bound is 10 ms, so one gap of 60 us passes only by the
        // second test. That test also wants at least 60 us unexplained in all: with 40 us, part of
        // the gap already has a cause.
        const bool worth = c.shares.unexplainedNs / static_cast<double>(c.loop.spanNs) >= kNoiseShareWorthSaying
                           || (longest >= kUnexplainedGapWorthSayingNs && c.shares.unexplainedNs >= longest);
        // Among the CPUs that qualify, the longest gap wins, not the largest share. The null test
        // lets in a first CPU whose longest gap is 0.
        if (worth && (unexplained == nullptr || longest > longestNs)) {
            unexplained = &c;
            longestNs = longest;
        }
    }
    if (unexplained == nullptr) return;
    const CpuNoise& c = *unexplained;
    const double share = c.shares.unexplainedNs / static_cast<double>(c.loop.spanNs);
    std::string lost = "CPU " + std::to_string(*c.cpu) + " lost " + Percent(share) + " of a busy thread's time";
    if (longestNs > 0) lost += ", in gaps of up to " + DurationInWords(Duration::FromNs(longestNs));
    // What this system does not count cannot be ruled out: the time is not
    // attributed, and the hardware is not blamed for it.
    if (const std::string uncounted = UncountedCauses(c.causes); !uncounted.empty()) {
        // One uncounted cause is enough to lower the finding to Info, since the lost time could
        // belong to it.
        out.push_back({"noise-unattributed",
                       Severity::Info,
                       lost + ", that the counts here do not attribute: " + uncounted
                           + ", which this system does not count, may have taken it, or the hardware.",
                       {{"unattributed share", share, ""}, {"longest gap", longestNs, "ns"}},
                       "Run the check again with nothing else busy on that CPU (--cpu N on one that the other "
                       "programs leave alone); where it still loses the time, look at the hardware."});
        // Keeps the two findings exclusive: the warning below claims that no interrupt, steal or
        // other task took the time, which holds only where all three were counted.
        return;
    }
    out.push_back({"noise-unexplained",
                   Severity::Warning,
                   lost
                       + ", that no interrupt, steal or other task accounts for: the hardware, its firmware or the "
                         "hypervisor took it.",
                   {{"unexplained share", share, ""}, {"longest gap", longestNs, "ns"}},
                   "Look at the firmware's power and management settings (system management interrupts, power "
                   "capping); on a virtual machine, give it dedicated physical CPUs."});
}

}  // namespace report
