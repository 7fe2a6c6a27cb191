#include "report/output/text.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "platform/text.h"
#include "report/output/text_rows.h"
#include "timing/ctimer.h"

namespace report {

using text::Basis;
using text::CpuList;
using text::CpuRanges;
using text::FigureList;
using text::LatenessSummary;
using text::NsText;
using text::Printf;
using text::Row;

namespace {

// A read cost: below what a nanosecond clock can resolve it says so,
// never "0 ns"; "n/a" where the reads do not carry it.
std::string CostText(const std::optional<Duration>& cost)
{
    if (!cost) return "n/a";
    return cost->InNs() < 0.05 ? std::string("<0.1 ns") : NsText(cost->InNs());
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
    Row(out, "read cost", FigureList(cost, [](Duration d) {
                              return Printf("%.1f", d.InNs());
                          }) + Printf(" ns, over %d pairs", r.readCostPairs));
    Row(out, "pairs over 10x median", Printf("%.3f %%", r.readCost->outlierShare * 100));
}

void WriteGranularity(std::ostream& out, const Results& r)
{
    if (!r.granularity) return;
    const Granularity& g = *r.granularity;
    out << "\nGranularity, " << g.readings << " successive readings\n";
    Row(out, "smallest step",
        Printf("%lld counts (%.1f ns)", static_cast<long long>(g.smallestStep),
               CountsToNs(g.smallestStep, r.frequency)));
    Row(out, "equal successive reads", Printf("%.2f %%", g.equalShare * 100));
}

void WriteClocks(std::ostream& out, const Results& r)
{
    if (r.clocks.empty()) return;
    out << "\nClocks, each read in " << r.clocks.front().pairs << " back-to-back pairs (* the component's counter)\n";
    out << Printf("  %-35s %10s %10s %10s %10s %7s %5s  %s\n", "clock", "declared", "read cost", "p99", "step", "equal",
                  "back", "good for");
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
        const std::string step = c.smallestStepNs == 0
                                     ? std::string("none")
                                     : (c.stepBoundedByReadCost ? "<=" : "") + NsText(c.smallestStepNs);
        const Distribution cost = ReadCostFigures(c.readCostNs);
        out << Printf("  %-35s %10s %10s %10s %10s %6.1f%% %5lld  %s\n", name.c_str(), resolution.c_str(),
                      CostText(cost.Find(kMedian)->value).c_str(), CostText(cost.Find(kP99)->value).c_str(),
                      step.c_str(), c.equalShare * 100, static_cast<long long>(c.backwardSteps), c.verdict.c_str());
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
            text = Printf("%lld reads on %zu CPUs%s in %.2f s, %lld passed between CPUs, %lld inversions",
                          static_cast<long long>(c.reads), c.cpus.size(),
                          c.pairs ? Printf(" (%lld pairs in turn)", static_cast<long long>(*c.pairs)).c_str() : "",
                          c.seconds, static_cast<long long>(c.handoffs), static_cast<long long>(c.inversions));
            if (c.inversions != 0) text += ", the largest " + NsText(c.maxInversionNs);
            if (c.stopped) text += ", stopped early";
            if (c.stoppedSeconds > 0) {
                text += ", " + DurationInWords(Duration::FromNs(c.stoppedSeconds * 1e9))
                        + " left out: the process was stopped or held, or the machine suspended";
            }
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
            Row(out, "timer interrupt",
                Printf("%.4f ms during the periods; coarsest %.4f ms, finest %.4f ms", *t.currentMs,
                       t.coarsestMs.value_or(0), t.finestMs.value_or(0)));
        }
        if (t.beforeMs && t.afterMs) {
            Row(out, "  before and after",
                Printf("%.4f ms before the run's own request, %.4f ms after", *t.beforeMs, *t.afterMs));
        }
        if (t.devCapsMinMs) {
            Row(out, "multimedia timer", Printf("%g to %g ms", *t.devCapsMinMs, t.devCapsMaxMs.value_or(0)));
        }
    }
    if (!r.timeSync) return;
    const TimeSync& t = *r.timeSync;
    out << "\nTime discipline\n";
    Row(out, ("against " + t.reference).c_str(),
        t.drift
            ? Printf("%+.3f ppm, give or take %.3f ppm (positive: the counter runs fast)",
                     std::abs(t.drift->ppm) < 0.0005 ? 0.0 : t.drift->ppm, t.drift->uncertaintyPpm)
            : "none: " + (t.driftNote.empty() ? std::string("the run was too short to carry a figure") : t.driftNote));
    const TimeDiscipline& d = t.system;
    if (!d.error.empty()) Row(out, "time service", "not read: " + d.error);
    if (d.synchronised) {
        Row(out, "NTP",
            Printf("%s; frequency correction %+.3f ppm, maximum error ",
                   *d.synchronised ? "synchronised" : "not synchronised", d.frequencyPpm.value_or(0))
                + NsText(Duration::FromUs(d.maxErrorUs.value_or(0)).InNs()));
    }
    if (d.increment100ns) {
        Row(out, "system time adjustment",
            *d.adjustmentDisabled
                ? std::string("none")
                : Printf("%.0f per tick of %.0f (100 ns units)", d.adjustment100ns.value_or(0), *d.increment100ns));
    }
}

void WriteContext(std::ostream& out, const Results& r)
{
    if (!r.system) return;
    const SystemInfo& system = *r.system;
    out << "\nContext\n";
    Row(out, "system", system.os);
    Row(out, "kernel", system.kernel);
    Row(out, "processor",
        Printf("%s, %u logical", system.cpuModel.empty() ? "unknown" : system.cpuModel.c_str(), system.cpuCount));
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
        Row(out, ("lateness at " + DurationText(r.periods->intervalNs)).c_str(), LatenessSummary(f.periods->lateness));
    } else if (r.periods) {
        Row(out, "periods", "no period was measured");
    }
    if (r.periods) {
        Row(out, "backward steps",
            Printf("%lld, failed reads %lld", static_cast<long long>(r.backwardSteps),
                   static_cast<long long>(r.failedReads)));
    }
}

std::string OneLine(const Results& r, const Figures& f, const std::vector<Finding>& findings)
{
    std::string line = "timercheck-report: ";
    if (!r.error.empty()) {
        line += "partial, ended by an error in " + r.error;
    } else if (!r.stoppedBy.empty()) {
        line += "partial, stopped by " + r.stoppedBy;
    } else if (!r.CounterAnswers()) {
        line += "the high-resolution counter does not answer";
    } else {
        line += "complete";
    }
    if (f.periods && f.periods->measured != 0) {
        line += "; lateness at " + DurationText(r.periods->intervalNs) + " " + LatenessSummary(f.periods->lateness);
    } else if (r.periods) {
        line += "; no period was measured";
    }
    std::string counts;
    if (f.periods) {
        counts = Printf("overruns %lld, failed periods %lld, ", static_cast<long long>(f.periods->overruns),
                        static_cast<long long>(f.periods->failed));
    }
    if (r.CounterAnswers()) {
        line += "; " + counts
                + Printf("failed reads %lld, backward steps %lld", static_cast<long long>(r.failedReads),
                         static_cast<long long>(r.backwardSteps));
    }
    line += "; findings:";
    for (std::size_t i = 0; i < findings.size(); ++i) {
        line += (i == 0 ? " " : ", ") + findings[i].code + " (" + SeverityName(findings[i].severity) + ")";
    }
    if (findings.empty()) line += " none";
    // One line whatever an error's text holds.
    for (char& c : line) {
        if (c == '\n' || c == '\r') c = ' ';
    }
    return line + "\n";
}

namespace {

// The lines of the component's speed-test box, indented under its title.
void WriteSpeedTestBoxLines(std::ostream& out, const Results& r)
{
    if (!r.speed) return;
    for (const std::string& line : r.speed->report) out << "    " << line << '\n';
}

}  // namespace

void WriteSection(std::ostream& out, Section section, const Results& r)
{
    switch (section) {
    case Section::Header: WriteHeader(out, r); return;
    case Section::Counter: WriteCounter(out, r); return;
    case Section::Granularity: WriteGranularity(out, r); return;
    case Section::Clocks: WriteClocks(out, r); return;
    case Section::Consistency: WriteConsistency(out, r); return;
    case Section::SpeedTestHeading: WriteSpeedTestHeading(out); return;
    case Section::SpeedTestBox:
        // As the terminal shows the component's box: its title, and its
        // lines under it.
        if (!r.speed) return;
        out << "  " << timercheck::platform::ToUtf8(timercheck::timing::cTimer::kReportTitle) << '\n';
        WriteSpeedTestBoxLines(out, r);
        return;
    case Section::SpeedTest: WriteLongSpeedTest(out, r); return;
    case Section::Periods:
        WritePeriods(out, r);
        WriteTimeSync(out, r);
        return;
    case Section::NoiseHeading: WriteNoiseHeading(out, r.settings); return;
    case Section::Noise: WriteNoise(out, r); return;
    case Section::Context: WriteContext(out, r); return;
    }
}

void WriteText(std::ostream& out, const Results& results)
{
    for (const Section section :
         {Section::Header, Section::Counter, Section::Granularity, Section::Clocks, Section::Consistency}) {
        WriteSection(out, section, results);
    }
    if (results.speed || !results.speedNote.empty()) {
        WriteSection(out, Section::SpeedTestHeading, results);
        WriteSpeedTestBoxLines(out, results);
        WriteSection(out, Section::SpeedTest, results);
    }
    WriteSection(out, Section::Periods, results);
    if (results.noise || !results.noiseNote.empty()) {
        WriteSection(out, Section::NoiseHeading, results);
        WriteSection(out, Section::Noise, results);
    }
    WriteSection(out, Section::Context, results);
}

}  // namespace report
