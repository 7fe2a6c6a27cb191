// The text report's noise check section.

#include <string>

#include "report/judge/findings_noise.h"
#include "report/output/text.h"
#include "report/output/text_rows.h"

namespace report {

using text::Printf;
using text::Row;

namespace {

std::string Share(double ns, std::int64_t spanNs)
{
    return Printf("%.3f %%", spanNs > 0 ? 100 * ns / static_cast<double>(spanNs) : 0.0);
}

std::string Gap(const NoiseGap& gap)
{
    std::string text = DurationInWords(Duration::FromNs(static_cast<double>(gap.ns))) + " at "
                       + Printf("%.3f s", static_cast<double>(gap.atNs) / 1e9);
    if (gap.otherTask) text += *gap.otherTask ? " (another task)" : "";
    return text;
}

void WriteCpu(std::ostream& out, const CpuNoise& c)
{
    const std::string name = c.cpu ? "CPU " + std::to_string(*c.cpu) : std::string("a CPU");
    if (!c.error.empty() && c.loop.reads == 0) {
        Row(out, name.c_str(), "not checked: " + c.error);
        return;
    }
    const NoiseLoop& l = c.loop;
    const double seconds = static_cast<double>(l.spanNs) / 1e9;
    std::string head = Printf("%.3f %% lost in %lld gaps", 100 * l.Share(), static_cast<long long>(l.gaps));
    if (l.gaps != 0) head += ", the largest " + DurationInWords(Duration::FromNs(static_cast<double>(l.gapsNs.Max())));
    head += Printf(", in %.2f s; a read every %.0f ns", seconds, l.StepNs());
    if (l.stopped) head += "; stopped early";
    Row(out, name.c_str(), head);
    const NoiseCauses& k = c.causes;
    std::string interrupts = Share(c.shares.interruptNs, l.spanNs);
    if (k.interrupts) {
        interrupts += Printf(": %lld hardware", static_cast<long long>(*k.interrupts));
        if (k.softirqs) interrupts += Printf(", %lld soft", static_cast<long long>(*k.softirqs));
        if (!k.sources.empty()) {
            interrupts += Printf("; the most, %.0f a second, ",
                                 seconds > 0 ? static_cast<double>(k.sources.front().count) / seconds : 0.0)
                          + k.sources.front().name;
        }
    }
    if (k.interruptSeconds) {
        interrupts += ", " + DurationInWords(Duration::FromNs(*k.interruptSeconds * 1e9)) + " in interrupts and DPCs";
    }
    Row(out, "  interrupts", interrupts);
    std::string others = Share(c.shares.otherTaskNs, l.spanNs);
    if (k.involuntarySwitches) {
        others += Printf(": %lld preemption%s", static_cast<long long>(*k.involuntarySwitches),
                         *k.involuntarySwitches == 1 ? "" : "s");
    }
    if (k.runQueueNs) {
        others += (k.involuntarySwitches ? ", " : ": ")
                  + DurationInWords(Duration::FromNs(static_cast<double>(*k.runQueueNs))) + " waiting for the CPU";
    }
    if (!k.involuntarySwitches && !k.runQueueNs) others += " (not counted here)";
    if (l.otherTaskGapsNs && l.otherTaskGapsNs->Count() != 0) {
        others += Printf("; %llu of the gaps from ", static_cast<unsigned long long>(l.otherTaskGapsNs->Count()))
                  + DurationInWords(Duration::FromNs(static_cast<double>(kNoiseCauseGapNs))) + " up, median "
                  + DurationInWords(Duration::FromNs(l.otherTaskGapsNs->Quantile(0.5)));
        if (c.throttled.gaps != 0) others += ", the throttled among them";
    }
    Row(out, "  other tasks", others);
    if (const ThrottledGaps& t = c.throttled; t.gaps != 0) {
        Row(out, "  throttled",
            Share(c.shares.throttleNs, l.spanNs)
                + Printf(": %lld gap%s of ", static_cast<long long>(t.gaps), t.gaps == 1 ? "" : "s")
                + DurationInWords(Duration::FromNs(static_cast<double>(t.ns) / static_cast<double>(t.gaps)))
                + " on average, " + t.by + "'s " + DurationInWords(Duration::FromNs(static_cast<double>(t.windowNs)))
                + " of each " + DurationInWords(Duration::FromNs(static_cast<double>(t.periodNs)))
                + (t.defaults ? " (the kernel's defaults)" : ""));
    }
    Row(out, "  steal", Share(c.shares.stealNs, l.spanNs) + (k.stealSeconds ? "" : " (not counted here)"));
    // What is not counted here is not ruled out: the time is named as not
    // attributed, the uncounted causes with the hardware.
    if (const std::string uncounted = UncountedCauses(k); !uncounted.empty()) {
        Row(out, "  unattributed",
            Share(c.shares.unexplainedNs, l.spanNs) + ": " + uncounted
                + ", which this system does not count, or the hardware");
    } else {
        Row(out, "  unexplained",
            Share(c.shares.unexplainedNs, l.spanNs) + ": the hardware, its firmware or the hypervisor");
    }
    const std::vector<NoiseGap> largest = l.largest.Sorted();
    std::string gaps;
    for (std::size_t i = 0; i < largest.size() && i < 3; ++i) gaps += (i == 0 ? "" : ", ") + Gap(largest[i]);
    if (!gaps.empty()) Row(out, "  largest gaps", gaps);
    if (l.implausible != 0) {
        Row(out, "  implausible",
            Printf("%lld gaps left out: the counter disagreed with %s over their stretch",
                   static_cast<long long>(l.implausible), l.independentClock.c_str()));
    }
    if (!c.error.empty()) Row(out, "  error", c.error);
}

}  // namespace

void WriteNoiseHeading(std::ostream& out, const Settings& settings)
{
    out << "\nNoise check\n";
    Row(out, "method",
        Printf("a busy thread on each measured CPU for %g s counts the gaps in its run longer than ",
               settings.noiseSeconds)
            + DurationInWords(Duration::FromNs(static_cast<double>(settings.noiseThresholdNs)))
            + "; the CPUs are busy meanwhile");
}

void WriteNoise(std::ostream& out, const Results& r)
{
    if (!r.noise) {
        if (!r.noiseNote.empty()) Row(out, "not run", r.noiseNote);
        return;
    }
    Row(out, "counter", r.noise->counter);
    for (const CpuNoise& c : r.noise->cpus) WriteCpu(out, c);
}

}  // namespace report
