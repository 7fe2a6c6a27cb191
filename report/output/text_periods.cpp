// The text report's periods section: the lateness and its histogram,
// the failures, the causes of late wake-ups, the worst wake-ups and what
// the CPUs served besides.

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "report/output/text.h"
#include "report/output/text_rows.h"

namespace report {

using text::CpuList;
using text::CpuRanges;
using text::FigureList;
using text::LatenessSummary;
using text::Ms;
using text::NsText;
using text::Printf;
using text::Row;

namespace {

// "2 (interval: overflow: 2)": the failures, counted by reason (of those
// kept).
std::string Failures(std::int64_t failed, const std::vector<PeriodFailure>& failures)
{
    std::map<std::string, int> byReason;
    for (const auto& failure : failures) ++byReason[failure.reason];
    std::string text = std::to_string(failed) + " (";
    for (const auto& [reason, count] : byReason) {
        if (text.back() != '(') text += ", ";
        text += reason + ": " + std::to_string(count);
    }
    return text + ")";
}

// The lateness histogram as lines of bars: one line per power of two of
// microseconds, from the lowest to the highest value seen.
void WriteHistogram(std::ostream& out, const Histogram& h)
{
    const std::vector<HistogramRow> lines = PowerOfTwoRows(h);
    std::uint64_t most = 1;
    for (const auto& line : lines) most = std::max(most, line.count);
    constexpr int kWidth = 40;
    for (const auto& line : lines) {
        const int bar = static_cast<int>((line.count * kWidth + most - 1) / most);
        // In the unit that keeps the bound short, so that the bars align.
        const std::string edge = line.leUs == 0    ? std::string("early")
                                 : line.leUs < 1e3 ? Printf("<= %g us", line.leUs)
                                 : line.leUs < 1e6 ? Printf("<= %.4g ms", line.leUs / 1e3)
                                                   : Printf("<= %.4g s", line.leUs / 1e6);
        out << Printf("    %14s  %-*s %llu\n", edge.c_str(), kWidth,
                      std::string(static_cast<std::size_t>(bar), '#').c_str(),
                      static_cast<unsigned long long>(line.count));
    }
}

// What the CPUs served besides the periods: the measured ones, then all.
void WriteCpuCounters(std::ostream& out, const Results& r)
{
    // Where the measured CPUs are all the system's, all CPUs are shown once.
    const CpuCounters measured = r.measuredEveryCpu ? CpuCounters{} : r.onMeasuredCpus;
    const CpuCounters& all = r.onAllCpus;
    const std::string on = r.measuredCpus.size() == 1 ? "CPU " + CpuList(r.measuredCpus)
                                                      : Printf("the %zu measured CPUs", r.measuredCpus.size());
    const auto join = [](const std::vector<std::string>& parts, const char* between) {
        std::string text;
        for (const std::string& part : parts) text += (text.empty() ? "" : between) + part;
        return text;
    };
    const auto interrupts = [](const CpuCounters& c) {
        return Printf("%lld hardware, %lld soft", static_cast<long long>(*c.interrupts),
                      static_cast<long long>(*c.softirqs));
    };
    std::vector<std::string> parts;
    if (measured.interrupts && measured.softirqs) parts.push_back(on + ": " + interrupts(measured));
    if (all.interrupts && all.softirqs) parts.push_back("all CPUs: " + interrupts(all));
    if (!parts.empty()) Row(out, "interrupts", join(parts, "; ") + Printf(", in %.1f s", r.periodsSeconds));
    parts.clear();
    if (measured.stealSeconds) parts.push_back(on + Printf(" %.3f s", *measured.stealSeconds));
    if (all.stealSeconds) parts.push_back(Printf("all CPUs %.3f s", *all.stealSeconds));
    if (!parts.empty()) {
        Row(out, "steal time",
            join(parts, ", ") + Printf(" of CPU time went to other guests in %.1f s", r.periodsSeconds));
    }
}

// "10 measured", "partial: 3 of 10 measured before SIGINT": how many
// periods of those asked for were measured, and what ended them early.
std::string PeriodsHeading(const Results& r, const Periods& p, std::uint64_t measured)
{
    std::string heading;
    if (p.partial) {
        heading = measured == 0 ? Printf("partial: none of %lld measured", static_cast<long long>(p.requested))
                                : Printf("partial: %llu of %lld measured", static_cast<unsigned long long>(measured),
                                         static_cast<long long>(p.requested));
        // What ended them: the signal, or the error that ended the run.
        heading += " before "
                   + (!r.stoppedBy.empty() ? r.stoppedBy
                      : !p.error.empty()   ? "an error (" + p.error + ")"
                                           : std::string("a stop signal"));
    } else if (measured != static_cast<std::uint64_t>(p.requested)) {
        heading = Printf("%llu of %lld measured", static_cast<unsigned long long>(measured),
                         static_cast<long long>(p.requested));
    } else {
        heading = Printf("%lld measured", static_cast<long long>(p.requested));
    }
    return heading;
}

// How the periods waited, and what was asked of the system for them.
void WriteWaits(std::ostream& out, const Settings& s, const Periods& p)
{
    std::string how =
        s.sleep == SleepKind::Absolute ? "absolute deadlines" : "relative sleeps of " + DurationText(p.intervalNs);
    how += s.slackNs ? ", slack " + NsText(static_cast<double>(*s.slackNs)) : std::string();
    // A slack asked for and not applied (real-time threads have none) is said.
    if (s.slackAskedNs && s.slackNs != s.slackAskedNs) {
        how += " (asked " + NsText(static_cast<double>(*s.slackAskedNs)) + ", not applied)";
    }
    how += ", " + s.policy + " priority " + std::to_string(s.priority);
    how += s.cpus.empty() ? std::string(", any CPU") : ", CPU " + CpuList(s.cpus);
    Row(out, "waits", how);
    if (!s.schedulingNote.empty()) Row(out, "scheduling", s.schedulingNote);
    Row(out, "power management",
        (s.pmQosUs ? Printf("CPU wake-up latency held at %d us", *s.pmQosUs)
                   : std::string(s.PmQosHeldElsewhereUs() ? "no PM QoS held by this run" : "no PM QoS held"))
            + (s.PmQosHeldElsewhereUs() ? Printf("; another process holds the CPUs' wake-up latency at %lld us",
                                                 static_cast<long long>(*s.PmQosHeldElsewhereUs()))
                                        : std::string())
            + (s.memoryLocked ? ", memory locked" : ", memory not locked"));
    if (s.timerResolutionMs) {
        Row(out, "timer resolution asked",
            Printf("%d ms, %s", *s.timerResolutionMs, s.timerResolutionGranted ? "granted" : "refused"));
    }
}

// Each CPU's lateness, with --per-cpu.
void WritePerCpu(std::ostream& out, const Results& r)
{
    for (std::size_t i = 0; i < r.perCpu.size(); ++i) {
        const Periods& c = r.perCpu[i].periods;
        const PeriodFigures cpu = FiguresOf(c);
        std::string text = cpu.measured == 0 ? std::string("no period was measured") : LatenessSummary(cpu.lateness);
        if (c.failed != 0) text += Printf("; %lld failed", static_cast<long long>(c.failed));
        if (c.overruns != 0) text += Printf("; %lld overruns", static_cast<long long>(c.overruns));
        if (!c.error.empty()) text += "; ended by: " + c.error;
        Row(out, ("  on CPU " + std::to_string(r.perCpu[i].cpu)).c_str(), text);
    }
}

// The worst 1 % of the wake-ups and their causes, and the time that the
// thread was kept off its CPU in all periods, where the system counts it.
void WriteWorst(std::ostream& out, const Periods& p)
{
    const bool offCounted = p.OffCpuCounted();
    if (p.worst.Count() != 0 && (offCounted || p.worst.StealTied())) {
        const auto worst = p.worst.Sorted();
        std::string causes;
        // Each cause beside its share of all periods, where a sample gives one.
        const auto ofAll = [](std::optional<double> share) {
            return share ? Printf("; against %.2g %% of all periods", 100 * *share) : std::string();
        };
        if (offCounted) {
            causes = Printf("%zu kept from the CPU by another task (%zu preempted%s)", p.worst.KeptFromCpu(),
                            p.worst.Preempted(), ofAll(p.sample.KeptFromCpuShare()).c_str());
        }
        if (p.worst.StealTied()) {
            causes += (causes.empty() ? "" : ", ") + Printf("%zu in their CPU's steal time", p.worst.Stolen())
                      + (p.sample.StolenShare() ? " (" + ofAll(p.sample.StolenShare()).substr(2) + ")" : "");
        }
        Row(out, "worst 1 %",
            Printf("%zu wake-up%s from %s ms late; a cause found for %zu: ", worst.size(), worst.size() == 1 ? "" : "s",
                   Ms(Duration::FromNs(static_cast<double>(worst.back().latenessNs))).c_str(), p.worst.Explained())
                + causes);
    }
    if (p.worst.Count() != 0 && offCounted) {
        std::string away;
        if (p.preemptions) {
            away = Printf("%lld involuntary context switch%s", static_cast<long long>(*p.preemptions),
                          *p.preemptions == 1 ? "" : "es");
        }
        if (p.voluntarySwitches) {
            away += Printf(" (and %lld voluntary: the sleeps, and any other wait)",
                           static_cast<long long>(*p.voluntarySwitches));
        }
        if (p.runQueueNs) {
            away += (away.empty() ? "" : ", ") + DurationInWords(Duration::FromNs(static_cast<double>(*p.runQueueNs)))
                    + " waiting for a CPU";
        }
        Row(out, "CPU taken away", away + " in all periods");
    }
}

// The periods that were not measured, and the counter's failures.
void WriteCounts(std::ostream& out, const Results& r, const Periods& p, const PeriodFigures& f)
{
    const Settings& s = r.settings;
    if (s.sleep == SleepKind::Absolute) {
        Row(out, "overruns",
            p.overruns == 0 ? std::string("0: every deadline was waited for")
                            : Printf("%lld deadline%s had passed before the thread could wait for %s",
                                     static_cast<long long>(p.overruns), p.overruns == 1 ? "" : "s",
                                     p.overruns == 1 ? "it" : "them"));
    }
    if (p.stopped != 0) {
        std::string text = Printf("%lld period%s, %s taken from the run", static_cast<long long>(p.stopped),
                                  p.stopped == 1 ? "" : "s", DurationInWords(f.stoppedTime).c_str());
        if (p.suspendedNs != 0) text += " (" + DurationInWords(f.suspendedTime) + " of it suspended)";
        if (p.held != 0) {
            text += Printf("; %lld held for %s: %s", static_cast<long long>(p.held),
                           DurationInWords(f.heldTime).c_str(), HeldBy(p).c_str());
        }
        Row(out, "stopped", text + "; left out of the figures");
    }
    if (p.failed != 0) Row(out, "failed periods", Failures(p.failed, p.failures));
    if (p.implausible != 0) {
        Row(out, "implausible readings",
            Printf("%lld of the failed periods: the counter disagreed with %s", static_cast<long long>(p.implausible),
                   p.independentClock.c_str()));
    }
    Row(out, "backward steps", Printf("%lld over the whole run", static_cast<long long>(r.backwardSteps)));
    // The consistency check counts its own reads' failures, in its section.
    std::int64_t inTheCheck = 0;
    for (const Consistency& c : r.consistency) inTheCheck += c.failedReads;
    Row(out, "failed reads",
        Printf("%lld of the report's own reads of the counter over the whole run",
               static_cast<long long>(r.failedReads))
            + (inTheCheck != 0 ? Printf("; the consistency check's threads counted %lld of theirs",
                                        static_cast<long long>(inTheCheck))
                               : std::string()));
}

}  // namespace

void WritePeriods(std::ostream& out, const Results& r)
{
    if (!r.periods) return;
    const Periods& p = *r.periods;
    const PeriodFigures f = FiguresOf(p);
    // What was measured: a relative sleep as the system takes it.
    const std::string interval = DurationText(p.intervalNs);
    const std::string asked =
        p.intervalNs == r.settings.intervalNs
            ? std::string()
            : " (" + DurationText(r.settings.intervalNs) + " asked, rounded as the system's sleeps are)";
    out << "\nTimer periods of " << interval << asked << ", " << PeriodsHeading(r, p, f.measured) << '\n';
    WriteWaits(out, r.settings, p);
    if (f.measured == 0) {
        Row(out, "periods", "no period was measured");
    } else {
        Row(out, ("deviation from " + interval).c_str(), FigureList(f.deviation, Ms) + " ms");
        Row(out, "wake-up lateness", LatenessSummary(f.lateness));
        WritePerCpu(out, r);
        WriteWorst(out, p);
        WriteCpuCounters(out, r);
        out << "  lateness histogram\n";
        WriteHistogram(out, p.latenessNs);
    }
    WriteCounts(out, r, p, f);
}

}  // namespace report
