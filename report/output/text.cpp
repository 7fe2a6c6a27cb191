#include "report/output/text.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>

#include "report/output/text_rows.h"

namespace report {

using text::Printf;
using text::Row;

namespace {

std::string CpuList(const std::vector<int>& cpus)
{
    std::string text;
    for (int cpu : cpus) text += (text.empty() ? "" : " ") + std::to_string(cpu);
    return text;
}

// "CPU 3", "CPUs 0-3, 6": runs of CPUs that follow each other as ranges.
std::string CpuRanges(const std::vector<int>& cpus)
{
    std::string text;
    for (std::size_t i = 0; i < cpus.size();) {
        std::size_t last = i;
        while (last + 1 < cpus.size() && cpus[last + 1] == cpus[last] + 1) ++last;
        text += (text.empty() ? "" : ", ") + std::to_string(cpus[i]);
        if (last != i) text += "-" + std::to_string(cpus[last]);
        i = last + 1;
    }
    return (cpus.size() == 1 ? "CPU " : "CPUs ") + text;
}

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

// "min 100.0  median 200.0  p99 n/a  max 400.0": each figure of `d` by its
// label, in the unit and format that `value` gives.
template <typename Value>
std::string FigureList(const Distribution& d, Value value)
{
    std::string text;
    for (const Figure& figure : d.figures) {
        text += (text.empty() ? "" : "  ") + std::string(figure.statistic->label) + " "
                + (figure.value ? value(*figure.value) : std::string("n/a"));
    }
    return text;
}

// ", 4 periods; p95 needs 20, p99 100": what a summary rests on, and what
// a figure without a value would need.
std::string Basis(const Distribution& d, const char* what)
{
    std::string text = Printf(", %llu %s", static_cast<unsigned long long>(d.count), what);
    bool first = true;
    for (const Figure& figure : d.figures) {
        if (figure.value) continue;
        text += Printf(first ? "; %s needs %llu" : ", %s %llu", figure.statistic->label,
                       static_cast<unsigned long long>(figure.needs));
        first = false;
    }
    return text;
}

}  // namespace

void WriteHeader(std::ostream& out, const Results& results)
{
    out << "timercheck-report " << results.version << ": the high-resolution counter and one-second timers\n";
}

void WriteCounter(std::ostream& out, const Results& r)
{
    out << "\nCounter\n";
    Row(out, "high resolution", r.highResolution ? "yes" : "no");
    Row(out, "frequency", Printf("%lld counts per second", static_cast<long long>(r.frequency)));
    Row(out, "resolution", r.resolution.empty() ? "(none)" : r.resolution);
    Row(out, "calibrated read cost",
        Printf("%lld counts (%.1f ns): the component's own APIOverhead, taken off each interval",
               static_cast<long long>(r.apiOverheadCounts), CountsToNs(r.apiOverheadCounts, r.frequency)));
    if (!r.readCost) {
        Row(out, "read cost", "not measured: the counter does not answer");
        return;
    }
    const Distribution cost = ReadCostFigures(r.readCost->ns);
    Row(out, "read cost", FigureList(cost, [](Duration d) { return Printf("%.1f", d.InNs()); })
                              + Printf(" ns, over %d pairs", r.readCostPairs));
    Row(out, "pairs over 10x median", Printf("%.3f %%", r.readCost->outlierShare * 100));
}

void WriteGranularity(std::ostream& out, const Results& r)
{
    if (!r.granularity) return;
    const Granularity& g = *r.granularity;
    out << "\nGranularity, " << g.readings << " successive readings\n";
    Row(out, "smallest step", Printf("%lld counts (%.1f ns)", static_cast<long long>(g.smallestStep),
                                     CountsToNs(g.smallestStep, r.frequency)));
    Row(out, "equal successive reads", Printf("%.2f %%", g.equalShare * 100));
}

namespace {

// A duration in nanoseconds in the unit that suits it.
std::string NsText(double ns)
{
    return DurationInWords(Duration::FromNs(ns));
}

// A read cost: below what a nanosecond clock can resolve it says so,
// never "0 ns"; "n/a" where the reads do not carry it.
std::string CostText(const std::optional<Duration>& cost)
{
    if (!cost) return "n/a";
    return cost->InNs() < 0.05 ? std::string("<0.1 ns") : NsText(cost->InNs());
}

}  // namespace

void WriteClocks(std::ostream& out, const Results& r)
{
    if (r.clocks.empty()) return;
    out << "\nClocks, each read in " << r.clocks.front().pairs << " back-to-back pairs (* the component's counter)\n";
    out << Printf("  %-35s %10s %10s %10s %10s %7s %5s  %s\n", "clock", "declared", "read cost", "p99", "step",
                  "equal", "back", "good for");
    for (const ClockFigures& c : r.clocks) {
        const std::string name = c.traits.name + (c.traits.componentCounter ? " *" : "");
        if (!c.available) {
            out << Printf("  %-35s missing: %s\n", name.c_str(), c.missing.c_str());
            continue;
        }
        if (!c.failed.empty()) {
            out << Printf("  %-35s failed: %s\n", name.c_str(), c.failed.c_str());
            continue;
        }
        const std::string resolution = c.traits.declaredResolutionNs ? NsText(*c.traits.declaredResolutionNs) : "?";
        const std::string step = c.smallestStepNs == 0 ? std::string("none")
                                                       : (c.stepBoundedByReadCost ? "<=" : "") + NsText(c.smallestStepNs);
        const Distribution cost = ReadCostFigures(c.readCostNs);
        out << Printf("  %-35s %10s %10s %10s %10s %6.1f%% %5lld  %s\n", name.c_str(), resolution.c_str(),
                      CostText(cost.Find(kMedian)->value).c_str(), CostText(cost.Find(kP99)->value).c_str(), step.c_str(),
                      c.equalShare * 100, static_cast<long long>(c.backwardSteps), c.verdict.c_str());
    }
}

void WriteConsistency(std::ostream& out, const Results& r)
{
    if (r.consistency.empty() && r.consistencyNote.empty()) return;
    out << "\nConsistency across CPUs\n";
    if (!r.consistencyNote.empty()) {
        Row(out, "skipped", r.consistencyNote);
        return;
    }
    for (const Consistency& c : r.consistency) {
        std::string text;
        if (c.cpus.size() < 2) {
            text = "not checked: fewer than two threads could be pinned";
        } else {
            text = Printf("%lld reads on %zu CPUs in %.2f s, %lld passed between CPUs, %lld inversions",
                          static_cast<long long>(c.reads), c.cpus.size(), c.seconds,
                          static_cast<long long>(c.handoffs), static_cast<long long>(c.inversions));
            if (c.inversions != 0) text += ", the largest " + NsText(c.maxInversionNs);
            if (c.stopped) text += ", stopped early";
        }
        Row(out, c.clock.c_str(), text);
        if (!c.unpinned.empty()) {
            Row(out, "", "could not pin to CPU " + CpuList(c.unpinned) + " (" + c.pinError + "); left out");
        }
        if (c.failedReads != 0) {
            Row(out, "", Printf("%lld reads failed and were left out", static_cast<long long>(c.failedReads)));
        }
    }
}

void WriteSpeedTestHeading(std::ostream& out)
{
    out << "\nSpeed test\n";
}

void WriteLongSpeedTest(std::ostream& out, const Results& r)
{
    if (!r.speedNote.empty()) Row(out, "speed test", r.speedNote);
    if (!r.speed) return;
    const SpeedTests& s = *r.speed;
    // The box shows what the component computes; a figure under one count
    // of the counter (100 ns at Windows' usual 10 MHz) is not a measurement.
    const double countSeconds = r.frequency > 0 ? 1.0 / static_cast<double>(r.frequency) : 0;
    if (countSeconds > 0 && std::abs(s.seconds) < countSeconds) {
        Row(out, Printf("%d passes", s.passes).c_str(),
            Printf("%.9g seconds: under one count of the counter (%s), so no measurement", s.seconds,
                   NsText(countSeconds * 1e9).c_str()));
    }
    Row(out, Printf("%d passes", s.longPasses).c_str(),
        Printf("%.9g seconds, %.3f ns per pass", s.longSeconds, s.NsPerPass().InNs()));
}

namespace {

// "+0.125": milliseconds with their sign; what rounds to nothing is
// "+0.000", never "-0.000".
std::string Ms(Duration d)
{
    const double ms = d.InMs();
    return Printf("%+.3f", std::abs(ms) < 0.0005 ? 0.0 : ms);
}

std::string LatenessSummary(const Distribution& lateness)
{
    return FigureList(lateness, Ms) + " ms" + Basis(lateness, "periods");
}

// The lateness histogram as lines of bars: one line per power of two of
// microseconds, from the lowest to the highest value seen.
void WriteHistogram(std::ostream& out, const Histogram& h)
{
    struct Line {
        double leUs;
        std::uint64_t count;
    };
    std::vector<Line> lines;
    for (const auto& bucket : h.Buckets()) {
        double le = 1;
        while (le * 1000 < static_cast<double>(bucket.le) + 1 && le < 1e9) le *= 2;
        if (bucket.le < 0) le = 0;
        if (lines.empty() || lines.back().leUs < le) {
            // Fill the empty powers of two between, so the shape shows.
            while (!lines.empty() && lines.back().leUs > 0 && lines.back().leUs * 2 < le) {
                lines.push_back({lines.back().leUs * 2, 0});
            }
            lines.push_back({le, 0});
        }
        lines.back().count += bucket.count;
    }
    std::uint64_t most = 1;
    for (const auto& line : lines) most = std::max(most, line.count);
    constexpr int kWidth = 40;
    for (const auto& line : lines) {
        const int bar = static_cast<int>((line.count * kWidth + most - 1) / most);
        // In the unit that keeps the bound short, so that the bars align.
        const std::string edge = line.leUs == 0      ? std::string("early")
                                 : line.leUs < 1e3 ? Printf("<= %g us", line.leUs)
                                 : line.leUs < 1e6 ? Printf("<= %.4g ms", line.leUs / 1e3)
                                                   : Printf("<= %.4g s", line.leUs / 1e6);
        out << Printf("    %14s  %-*s %llu\n", edge.c_str(), kWidth, std::string(static_cast<std::size_t>(bar), '#').c_str(),
                      static_cast<unsigned long long>(line.count));
    }
}

}  // namespace

namespace {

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
        return Printf("%lld hardware, %lld soft", static_cast<long long>(*c.interrupts), static_cast<long long>(*c.softirqs));
    };
    std::vector<std::string> parts;
    if (measured.interrupts && measured.softirqs) parts.push_back(on + ": " + interrupts(measured));
    if (all.interrupts && all.softirqs) parts.push_back("all CPUs: " + interrupts(all));
    if (!parts.empty()) Row(out, "interrupts", join(parts, "; ") + Printf(", in %.1f s", r.periodsSeconds));
    parts.clear();
    if (measured.stealSeconds) parts.push_back(on + Printf(" %.3f s", *measured.stealSeconds));
    if (all.stealSeconds) parts.push_back(Printf("all CPUs %.3f s", *all.stealSeconds));
    if (!parts.empty()) {
        Row(out, "steal time", join(parts, ", ") + Printf(" of CPU time went to other guests in %.1f s", r.periodsSeconds));
    }
}

}  // namespace

void WritePeriods(std::ostream& out, const Results& r)
{
    if (!r.periods) return;
    const Periods& p = *r.periods;
    const PeriodFigures f = FiguresOf(p);
    const Settings& s = r.settings;
    const std::uint64_t measured = f.measured;
    const std::string interval = DurationText(s.options.intervalNs);
    std::string heading;
    if (p.partial) {
        heading = measured == 0 ? Printf("partial: none of %lld measured", static_cast<long long>(p.requested))
                                : Printf("partial: %llu of %lld measured", static_cast<unsigned long long>(measured),
                                         static_cast<long long>(p.requested));
        // What ended them: the signal, or the error that ended the run.
        heading += " before " + (!r.stoppedBy.empty() ? r.stoppedBy
                                 : !p.error.empty()   ? "an error (" + p.error + ")"
                                                      : std::string("a stop signal"));
    } else if (measured != static_cast<std::uint64_t>(p.requested)) {
        heading = Printf("%llu of %lld measured", static_cast<unsigned long long>(measured),
                         static_cast<long long>(p.requested));
    } else {
        heading = Printf("%lld measured", static_cast<long long>(p.requested));
    }
    out << "\nTimer periods of " << interval << ", " << heading << '\n';
    std::string how = s.options.sleep == SleepKind::Absolute ? "absolute deadlines"
                                                             : "relative sleeps of " + DurationText(p.intervalNs);
    how += s.slackNs ? ", slack " + NsText(static_cast<double>(*s.slackNs)) : std::string();
    // A slack asked for and not applied (real-time threads have none) is said.
    if (s.options.slackNs && s.slackNs != s.options.slackNs) {
        how += " (asked " + NsText(static_cast<double>(*s.options.slackNs)) + ", not applied)";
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
    if (s.options.timerResolutionMs) {
        Row(out, "timer resolution asked", Printf("%d ms, %s", *s.options.timerResolutionMs,
                                                  s.timerResolutionGranted ? "granted" : "refused"));
    }
    if (measured == 0) {
        Row(out, "periods", "no period was measured");
    } else {
        Row(out, ("deviation from " + interval).c_str(), FigureList(f.deviation, Ms) + " ms");
        Row(out, "wake-up lateness", LatenessSummary(f.lateness));
        for (std::size_t i = 0; i < r.perCpu.size(); ++i) {
            const Periods& c = r.perCpu[i].periods;
            const PeriodFigures cpu = FiguresOf(c);
            std::string text = cpu.measured == 0 ? std::string("no period was measured") : LatenessSummary(cpu.lateness);
            if (c.failed != 0) text += Printf("; %lld failed", static_cast<long long>(c.failed));
            if (c.overruns != 0) text += Printf("; %lld overruns", static_cast<long long>(c.overruns));
            if (!c.error.empty()) text += "; ended by: " + c.error;
            Row(out, ("  on CPU " + std::to_string(r.perCpu[i].cpu)).c_str(), text);
        }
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
                causes += (causes.empty() ? "" : ", ")
                          + Printf("%zu in their CPU's steal time", p.worst.Stolen())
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
                away += Printf(" (and %lld voluntary: the sleeps, and any other wait)", static_cast<long long>(*p.voluntarySwitches));
            }
            if (p.runQueueNs) {
                away += (away.empty() ? "" : ", ") + DurationInWords(Duration::FromNs(static_cast<double>(*p.runQueueNs)))
                        + " waiting for a CPU";
            }
            Row(out, "CPU taken away", away + " in all periods");
        }
        WriteCpuCounters(out, r);
        out << "  lateness histogram\n";
        WriteHistogram(out, p.latenessNs);
    }
    if (s.options.sleep == SleepKind::Absolute) {
        Row(out, "overruns", p.overruns == 0 ? std::string("0: every deadline was waited for")
                                             : Printf("%lld deadline%s had passed before the thread could wait for %s",
                                                      static_cast<long long>(p.overruns), p.overruns == 1 ? "" : "s",
                                                      p.overruns == 1 ? "it" : "them"));
    }
    if (p.stopped != 0) {
        std::string text = Printf("%lld period%s, %s taken from the run", static_cast<long long>(p.stopped),
                                  p.stopped == 1 ? "" : "s", DurationInWords(f.stoppedTime).c_str());
        if (p.suspendedNs != 0) text += " (" + DurationInWords(f.suspendedTime) + " of it suspended)";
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
        Printf("%lld of the report's own reads of the counter over the whole run", static_cast<long long>(r.failedReads))
            + (inTheCheck != 0 ? Printf("; the consistency check's threads counted %lld of theirs",
                                        static_cast<long long>(inTheCheck))
                               : std::string()));
}

void WriteTimeSync(std::ostream& out, const Results& r)
{
    if (r.timerResolution) {
        const TimerResolution& t = *r.timerResolution;
        out << "\nSystem timer\n";
        if (t.resolutionNs) {
            Row(out, ("resolution of " + t.clock).c_str(),
                Printf("%lld ns (high-resolution timers %s)", static_cast<long long>(*t.resolutionNs),
                       t.highResolutionTimers.value_or(false) ? "active" : "not active"));
        }
        if (t.currentMs) {
            Row(out, "timer interrupt", Printf("%.4f ms during the periods; coarsest %.4f ms, finest %.4f ms",
                                               *t.currentMs, t.coarsestMs.value_or(0), t.finestMs.value_or(0)));
        }
        if (t.beforeMs && t.afterMs) {
            Row(out, "  before and after", Printf("%.4f ms before the run's own request, %.4f ms after", *t.beforeMs,
                                                  *t.afterMs));
        }
        if (t.devCapsMinMs) {
            Row(out, "multimedia timer", Printf("%g to %g ms", *t.devCapsMinMs, t.devCapsMaxMs.value_or(0)));
        }
    }
    if (!r.timeSync) return;
    const TimeSync& t = *r.timeSync;
    out << "\nTime discipline\n";
    Row(out, ("against " + t.reference).c_str(),
        t.drift ? Printf("%+.3f ppm, give or take %.3f ppm (positive: the counter runs fast)",
                         std::abs(t.drift->ppm) < 0.0005 ? 0.0 : t.drift->ppm, t.drift->uncertaintyPpm)
                : "none: " + (t.driftNote.empty() ? std::string("the run was too short to carry a figure") : t.driftNote));
    const TimeDiscipline& d = t.system;
    if (!d.error.empty()) Row(out, "time service", "not read: " + d.error);
    if (d.synchronised) {
        Row(out, "NTP", Printf("%s; frequency correction %+.3f ppm, maximum error ",
                               *d.synchronised ? "synchronised" : "not synchronised", d.frequencyPpm.value_or(0))
                            + NsText(Duration::FromUs(d.maxErrorUs.value_or(0)).InNs()));
    }
    if (d.increment100ns) {
        Row(out, "system time adjustment",
            *d.adjustmentDisabled ? std::string("none")
                                  : Printf("%.0f per tick of %.0f (100 ns units)", d.adjustment100ns.value_or(0),
                                           *d.increment100ns));
    }
}

void WriteContext(std::ostream& out, const Results& r)
{
    if (!r.system) return;
    const SystemInfo& system = *r.system;
    out << "\nContext\n";
    Row(out, "system", system.os);
    Row(out, "kernel", system.kernel);
    Row(out, "processor", Printf("%s, %u logical", system.cpuModel.empty() ? "unknown" : system.cpuModel.c_str(),
                                 system.cpuCount));
    if (!r.allowedCpus.empty()) Row(out, "CPUs allowed", CpuList(r.allowedCpus));
    const std::string powerCpus = " (" + CpuRanges(system.powerCpus) + ")";
    if (!system.governor.empty()) Row(out, "frequency governor", system.governor + powerCpus);
    if (!system.idleStates.empty()) {
        std::string states;
        for (const IdleState& s : system.idleStates) {
            states += (states.empty() ? "" : ", ") + s.name + " " + NsText(Duration::FromUs(s.exitLatencyUs).InNs())
                      + (s.disabled ? " (disabled)" : "");
        }
        Row(out, "idle states, exit", states + powerCpus);
    }
    if (!system.clocksource.empty()) {
        std::string available;
        for (const auto& name : system.availableClocksources) available += (available.empty() ? "" : " ") + name;
        Row(out, "clocksource", system.clocksource + " (available: " + available + ")");
    }
}

}  // namespace report

namespace report {

void WriteFindings(std::ostream& out, const std::vector<Finding>& findings)
{
    out << "\nFindings\n";
    if (findings.empty()) {
        out << "  none: nothing in this run's figures calls for a change\n";
        return;
    }
    for (const Finding& f : findings) {
        out << "  " << SeverityName(f.severity) << " [" << f.code << "] " << f.sentence << '\n';
        if (!f.remedy.empty()) out << "      what to do: " << f.remedy << '\n';
    }
}

void WriteHeadline(std::ostream& out, const Results& r)
{
    const Figures f = BuildFigures(r);
    out << "\nHeadline\n";
    if (f.counterReadCost) {
        if (const Figure* median = f.counterReadCost->Find(kMedian); median != nullptr && median->value) {
            Row(out, "counter read cost", Printf("median %.1f ns", median->value->InNs()));
        }
    }
    if (f.periods && f.periods->measured != 0) {
        Row(out, ("lateness at " + DurationText(r.settings.options.intervalNs)).c_str(),
            LatenessSummary(f.periods->lateness));
    } else if (r.periods) {
        Row(out, "periods", "no period was measured");
    }
    if (r.periods) {
        Row(out, "backward steps", Printf("%lld, failed reads %lld", static_cast<long long>(r.backwardSteps),
                                          static_cast<long long>(r.failedReads)));
    }
}

void WriteText(std::ostream& out, const Results& results)
{
    WriteHeader(out, results);
    WriteCounter(out, results);
    WriteGranularity(out, results);
    WriteClocks(out, results);
    WriteConsistency(out, results);
    if (results.speed || !results.speedNote.empty()) {
        WriteSpeedTestHeading(out);
        if (results.speed) {
            for (const std::string& line : results.speed->report) out << "    " << line << '\n';
        }
        WriteLongSpeedTest(out, results);
    }
    WritePeriods(out, results);
    WriteTimeSync(out, results);
    if (results.noise || !results.noiseNote.empty()) {
        WriteNoiseHeading(out, results.settings.options);
        WriteNoise(out, results);
    }
    WriteContext(out, results);
}

}  // namespace report
