#include "report/results.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <map>

#include <nlohmann/json.hpp>

namespace report {

namespace {

// printf-style formatting into a std::string of whatever length it takes;
// the compiler checks the arguments against the format: GNU's, which
// MinGW-w64's C library follows too (clang knows it as plain printf).
#if defined(__clang__)
#define TIMERCHECK_PRINTF(string, first) [[gnu::format(printf, string, first)]]
#else
#define TIMERCHECK_PRINTF(string, first) [[gnu::format(gnu_printf, string, first)]]
#endif
TIMERCHECK_PRINTF(1, 2) std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

void Row(std::ostream& out, const char* label, const std::string& value)
{
    out << Printf("  %-24s ", label) << value << '\n';
}

std::string CpuList(const std::vector<int>& cpus)
{
    std::string text;
    for (int cpu : cpus) text += (text.empty() ? "" : " ") + std::to_string(cpu);
    return text;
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

using nlohmann::ordered_json;

// A quantile in milliseconds, or null where the values do not carry it.
ordered_json CarriedMs(const Histogram& h, double q)
{
    const std::optional<double> ns = h.CarriedQuantile(q);
    return ns ? ordered_json(*ns / 1e6) : ordered_json(nullptr);
}

// A deviation summary in milliseconds, or null when nothing was measured.
ordered_json DeviationMs(const Histogram& h)
{
    if (h.Count() == 0) return nullptr;
    return {{"count", h.Count()},      {"min", h.Min() / 1e6}, {"median", h.Quantile(0.5) / 1e6},
            {"p95", CarriedMs(h, 0.95)}, {"max", h.Max() / 1e6}};
}

// A lateness summary in milliseconds, or null when nothing was measured.
ordered_json LatenessMs(const Histogram& h)
{
    if (h.Count() == 0) return nullptr;
    return {{"count", h.Count()},          {"min", h.Min() / 1e6},
            {"mean", h.Mean() / 1e6},      {"median", h.Quantile(0.5) / 1e6},
            {"p95", CarriedMs(h, 0.95)},   {"p99", CarriedMs(h, 0.99)},
            {"p99_9", CarriedMs(h, 0.999)}, {"max", h.Max() / 1e6}};
}

template <typename T>
ordered_json Maybe(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

template <typename T, typename Render>
ordered_json OrNull(const std::optional<T>& value, Render render)
{
    return value ? render(*value) : ordered_json(nullptr);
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
    Row(out, "calibrated read cost", Printf("%lld counts (%.1f ns)", static_cast<long long>(r.apiOverheadCounts),
                                            CountsToNs(r.apiOverheadCounts, r.frequency)));
    if (!r.readCost) {
        Row(out, "read cost", "not measured: the counter does not answer");
        return;
    }
    const Summary& c = r.readCost->ns;
    Row(out, "read cost", Printf("min %.1f  median %.1f  p99 %.1f  max %.1f ns, over %d pairs", c.min, c.median,
                                 c.p99, c.max, r.readCostPairs));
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

// 20 ns, 1.5 us, 4 ms: a duration in the unit that suits it.
std::string NsText(double ns)
{
    if (ns >= 1e6) return Printf("%.3g ms", ns / 1e6);
    if (ns >= 1e3) return Printf("%.3g us", ns / 1e3);
    return Printf("%.3g ns", ns);
}

// A read cost: below what a nanosecond clock can resolve it says so,
// never "0 ns".
std::string CostText(double ns)
{
    return ns < 0.05 ? std::string("<0.1 ns") : NsText(ns);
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
        out << Printf("  %-35s %10s %10s %10s %10s %6.1f%% %5lld  %s\n", name.c_str(), resolution.c_str(),
                      CostText(c.readCostNs.median).c_str(), CostText(c.readCostNs.p99).c_str(), step.c_str(),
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
        Printf("%.9g seconds, %.3f ns per pass", s.longSeconds, s.longSeconds * 1e9 / s.longPasses));
}

namespace {

std::string NsAsMs(double ns)
{
    return Printf("%+.3f", ns / 1e6);
}

// A quantile in milliseconds, or "n/a" where the values do not carry it.
std::string CarriedAsMs(const Histogram& h, double q)
{
    const std::optional<double> ns = h.CarriedQuantile(q);
    return ns ? NsAsMs(*ns) : std::string("n/a");
}

// What a summary rests on.
std::string Count(const Histogram& h)
{
    return Printf(", %llu periods", static_cast<unsigned long long>(h.Count()));
}

std::string LatenessSummary(const Histogram& h)
{
    return "min " + NsAsMs(h.Min()) + "  mean " + NsAsMs(h.Mean()) + "  median " + NsAsMs(h.Quantile(0.5))
           + "  p95 " + CarriedAsMs(h, 0.95) + "  p99 " + CarriedAsMs(h, 0.99) + "  p99.9 " + CarriedAsMs(h, 0.999)
           + "  max " + NsAsMs(h.Max()) + " ms" + Count(h);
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
        const std::string edge = line.leUs == 0 ? std::string("early") : Printf("<= %g us", line.leUs);
        out << Printf("    %14s  %-*s %llu\n", edge.c_str(), kWidth, std::string(static_cast<std::size_t>(bar), '#').c_str(),
                      static_cast<unsigned long long>(line.count));
    }
}

}  // namespace

void WritePeriods(std::ostream& out, const Results& r)
{
    if (!r.periods) return;
    const Periods& p = *r.periods;
    const Settings& s = r.settings;
    const std::uint64_t measured = p.Measured();
    const std::string interval = DurationText(s.options.intervalNs);
    std::string heading;
    if (p.partial) {
        heading = measured == 0 ? Printf("partial: none of %lld measured", static_cast<long long>(p.requested))
                                : Printf("partial: %llu of %lld measured", static_cast<unsigned long long>(measured),
                                         static_cast<long long>(p.requested));
        heading += " before " + (r.stoppedBy.empty() ? std::string("a stop signal") : r.stoppedBy);
    } else if (p.failed != 0) {
        heading = Printf("%llu of %lld measured", static_cast<unsigned long long>(measured),
                         static_cast<long long>(p.requested));
    } else {
        heading = Printf("%lld measured", static_cast<long long>(p.requested));
    }
    out << "\nTimer periods of " << interval << ", " << heading << '\n';
    std::string how = s.options.sleep == SleepKind::Absolute ? "absolute deadlines"
                                                             : "relative sleeps of " + DurationText(p.intervalNs);
    how += s.slackNs ? Printf(", slack %lld ns", static_cast<long long>(*s.slackNs)) : std::string();
    how += ", " + s.policy + " priority " + std::to_string(s.priority);
    how += s.cpus.empty() ? std::string(", any CPU") : ", CPU " + CpuList(s.cpus);
    Row(out, "waits", how);
    if (!s.schedulingNote.empty()) Row(out, "scheduling", s.schedulingNote);
    if (s.options.timerResolutionMs) {
        Row(out, "timer resolution asked", Printf("%d ms, %s", *s.options.timerResolutionMs,
                                                  s.timerResolutionGranted ? "granted" : "refused"));
    }
    if (measured == 0) {
        Row(out, "periods", "no period was measured");
    } else {
        const Histogram& d = p.deviationNs;
        Row(out, ("deviation from " + interval).c_str(),
            "min " + NsAsMs(d.Min()) + "  median " + NsAsMs(d.Quantile(0.5)) + "  p95 " + CarriedAsMs(d, 0.95)
                + "  max " + NsAsMs(d.Max()) + " ms");
        Row(out, "wake-up lateness", LatenessSummary(p.latenessNs));
        for (const CpuPeriods& cpu : r.perCpu) {
            const Periods& c = cpu.periods;
            std::string text = c.Measured() == 0 ? std::string("no period was measured") : LatenessSummary(c.latenessNs);
            if (c.failed != 0) text += Printf(", %lld failed", static_cast<long long>(c.failed));
            if (!c.error.empty()) text += "; ended by: " + c.error;
            Row(out, ("  on CPU " + std::to_string(cpu.cpu)).c_str(), text);
        }
        out << "  lateness histogram\n";
        WriteHistogram(out, p.latenessNs);
    }
    if (p.failed != 0) Row(out, "failed periods", Failures(p.failed, p.failures));
    Row(out, "backward steps", Printf("%lld over the whole run", static_cast<long long>(r.backwardSteps)));
    Row(out, "failed reads", Printf("%lld over the whole run", static_cast<long long>(r.failedReads)));
}

void WriteTimeSync(std::ostream& out, const Results& r)
{
    if (r.timerResolution) {
        const os::TimerResolution& t = *r.timerResolution;
        out << "\nSystem timer\n";
        if (t.resolutionNs) {
            Row(out, ("resolution of " + t.clock).c_str(),
                Printf("%lld ns (high-resolution timers %s)", static_cast<long long>(*t.resolutionNs),
                       t.highResolutionTimers.value_or(false) ? "active" : "not active"));
        }
        if (t.currentMs) {
            Row(out, "timer interrupt", Printf("%.4f ms now; coarsest %.4f ms, finest %.4f ms", *t.currentMs,
                                               t.coarsestMs.value_or(0), t.finestMs.value_or(0)));
        }
        if (t.devCapsMinMs) {
            Row(out, "multimedia timer", Printf("%g to %g ms", *t.devCapsMinMs, t.devCapsMaxMs.value_or(0)));
        }
    }
    if (!r.timeSync) return;
    const TimeSync& t = *r.timeSync;
    out << "\nTime discipline\n";
    Row(out, ("against " + t.reference).c_str(),
        t.drift ? Printf("%+.3f ppm, give or take %.3f ppm", t.drift->ppm, t.drift->uncertaintyPpm)
                : "none: " + (t.driftNote.empty() ? std::string("the run was too short to carry a figure") : t.driftNote));
    const os::TimeDiscipline& d = t.system;
    if (d.synchronised) {
        Row(out, "NTP", Printf("%s; frequency correction %+.3f ppm, maximum error %.0f us",
                               *d.synchronised ? "synchronised" : "not synchronised", d.frequencyPpm.value_or(0),
                               d.maxErrorUs.value_or(0)));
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
    const os::SystemInfo& system = *r.system;
    out << "\nContext\n";
    Row(out, "system", system.os);
    Row(out, "kernel", system.kernel);
    Row(out, "processor", Printf("%s, %u logical", system.cpuModel.empty() ? "unknown" : system.cpuModel.c_str(),
                                 system.cpuCount));
    if (!r.allowedCpus.empty()) Row(out, "CPUs allowed", CpuList(r.allowedCpus));
    if (!system.clocksource.empty()) {
        std::string available;
        for (const auto& name : system.availableClocksources) available += (available.empty() ? "" : " ") + name;
        Row(out, "clocksource", system.clocksource + " (available: " + available + ")");
    }
}

std::string ToJson(const Results& r)
{
    const auto toNs = [&r](std::int64_t counts) { return CountsToNs(counts, r.frequency); };
    ordered_json document = {
        {"schema_version", 6},
        {"program", {{"name", "timercheck-report"}, {"version", r.version}}},
        {"partial", (r.periods && r.periods->partial) || !r.error.empty()},
        {"stopped_by", r.stoppedBy.empty() ? ordered_json(nullptr) : ordered_json(r.stoppedBy)},
        {"error", r.error.empty() ? ordered_json(nullptr) : ordered_json(r.error)},
        {"counter",
         {{"high_resolution", r.highResolution},
          {"frequency_hz", r.frequency},
          {"resolution", r.resolution},
          {"api_overhead_counts", r.apiOverheadCounts},
          {"api_overhead_ns", toNs(r.apiOverheadCounts)},
          {"read_cost_pairs", r.readCost ? r.readCostPairs : 0},
          {"read_cost_ns", OrNull(r.readCost, [](const ReadCost& c) -> ordered_json {
               return {{"min", c.ns.min}, {"median", c.ns.median}, {"p99", c.ns.p99}, {"max", c.ns.max}};
           })},
          {"read_cost_outlier_share",
           OrNull(r.readCost, [](const ReadCost& c) { return ordered_json(c.outlierShare); })}}},
        {"granularity", OrNull(r.granularity, [&](const Granularity& g) -> ordered_json {
             return {{"readings", g.readings},
                     {"smallest_step_counts", g.smallestStep},
                     {"smallest_step_ns", toNs(g.smallestStep)},
                     {"equal_share", g.equalShare},
                     {"backward_steps", r.backwardSteps},
                     {"failed_reads", r.failedReads}};
         })},
        {"clocks", [&r]() -> ordered_json {
             ordered_json rows = ordered_json::array();
             for (const ClockFigures& c : r.clocks) {
                 const bool measured = c.Measured();
                 rows.push_back({
                     {"name", c.traits.name},
                     {"component_counter", c.traits.componentCounter},
                     {"available", c.available},
                     {"missing", c.available ? ordered_json(nullptr) : ordered_json(c.missing)},
                     {"failed", c.failed.empty() ? ordered_json(nullptr) : ordered_json(c.failed)},
                     {"declared_resolution_ns", Maybe(c.traits.declaredResolutionNs)},
                     {"frequency_hz", Maybe(c.traits.frequencyHz)},
                     {"read_cost_pairs", c.pairs},
                     {"read_cost_ns", measured ? ordered_json({{"min", c.readCostNs.min},
                                                               {"median", c.readCostNs.median},
                                                               {"p99", c.readCostNs.p99},
                                                               {"max", c.readCostNs.max}})
                                               : ordered_json(nullptr)},
                     {"smallest_step_ns", measured ? ordered_json(c.smallestStepNs) : ordered_json(nullptr)},
                     {"step_bounded_by_read_cost", measured ? ordered_json(c.stepBoundedByReadCost) : ordered_json(nullptr)},
                     {"equal_share", measured ? ordered_json(c.equalShare) : ordered_json(nullptr)},
                     {"backward_steps", measured ? ordered_json(c.backwardSteps) : ordered_json(nullptr)},
                     {"verdict", c.verdict},
                 });
             }
             return rows;
         }()},
        {"consistency", [&r]() -> ordered_json {
             ordered_json checks = ordered_json::array();
             for (const Consistency& c : r.consistency) {
                 checks.push_back({{"clock", c.clock},
                                   {"cpus", c.cpus},
                                   {"unpinned_cpus", c.unpinned},
                                   {"pin_error", c.pinError.empty() ? ordered_json(nullptr) : ordered_json(c.pinError)},
                                   {"seconds", c.seconds},
                                   {"reads", c.reads},
                                   {"handoffs", c.handoffs},
                                   {"failed_reads", c.failedReads},
                                   {"inversions", c.inversions},
                                   {"max_inversion_ns", c.maxInversionNs},
                                   {"stopped", c.stopped}});
             }
             return checks;
         }()},
        {"consistency_note", r.consistencyNote.empty() ? ordered_json(nullptr) : ordered_json(r.consistencyNote)},
        {"speed_test", OrNull(r.speed, [](const SpeedTests& s) -> ordered_json {
             return {{"passes", s.passes},
                     {"seconds", s.seconds},
                     {"report", s.report},
                     {"long_passes", s.longPasses},
                     {"long_seconds", s.longSeconds},
                     {"ns_per_pass", s.longPasses > 0 ? s.longSeconds * 1e9 / s.longPasses : 0.0}};
         })},
        {"settings",
         {{"interval_ns", r.settings.options.intervalNs},
          {"seconds", r.settings.options.seconds},
          {"sleep", r.settings.options.sleep == SleepKind::Absolute ? "absolute" : "relative"},
          {"slack_ns", Maybe(r.settings.slackNs)},
          {"policy", r.settings.policy},
          {"priority", r.settings.priority},
          {"scheduling_note", r.settings.schedulingNote.empty() ? ordered_json(nullptr)
                                                                : ordered_json(r.settings.schedulingNote)},
          {"cpus", r.settings.cpus.empty() ? ordered_json(nullptr) : ordered_json(r.settings.cpus)},
          {"timer_resolution_requested_ms", Maybe(r.settings.options.timerResolutionMs)},
          {"timer_resolution_granted",
           r.settings.options.timerResolutionMs ? ordered_json(r.settings.timerResolutionGranted)
                                                : ordered_json(nullptr)},
          {"samples", r.settings.options.samples},
          {"consistency_seconds", r.settings.options.consistencySeconds}}},
        {"periods", OrNull(r.periods, [&r](const Periods& p) -> ordered_json {
             ordered_json failures = ordered_json::array();
             for (const auto& failure : p.failures) {
                 failures.push_back({{"period", failure.period}, {"reason", failure.reason}});
             }
             ordered_json histogram = ordered_json::array();
             for (const auto& bucket : p.latenessNs.Buckets()) {
                 histogram.push_back({{"le_ns", bucket.le}, {"count", bucket.count}});
             }
             const bool samples = r.settings.options.samples;
             return {{"requested", p.requested},
                     {"measured", p.Measured()},
                     {"failed", p.failed},
                     {"interval_ns", p.intervalNs},
                     {"cpu_seconds", p.cpuSeconds},
                     {"period_deviation_ms", DeviationMs(p.deviationNs)},
                     {"wakeup_lateness_ms", LatenessMs(p.latenessNs)},
                     {"lateness_histogram", histogram},
                     {"deviations_ms", samples ? ordered_json(p.deviationMs) : ordered_json(nullptr)},
                     {"lateness_ms", samples ? ordered_json(p.latenessMs) : ordered_json(nullptr)},
                     {"failures", failures}};
         })},
        {"per_cpu", [&r]() -> ordered_json {
             if (r.perCpu.empty()) return nullptr;
             ordered_json cpus = ordered_json::array();
             for (const CpuPeriods& cpu : r.perCpu) {
                 cpus.push_back({{"cpu", cpu.cpu},
                                 {"measured", cpu.periods.Measured()},
                                 {"failed", cpu.periods.failed},
                                 {"partial", cpu.periods.partial},
                                 {"error", cpu.periods.error.empty() ? ordered_json(nullptr)
                                                                     : ordered_json(cpu.periods.error)},
                                 {"wakeup_lateness_ms", LatenessMs(cpu.periods.latenessNs)}});
             }
             return cpus;
         }()},
        {"timer_resolution", OrNull(r.timerResolution, [](const os::TimerResolution& t) -> ordered_json {
             return {{"clock", t.clock},
                     {"resolution_ns", Maybe(t.resolutionNs)},
                     {"high_resolution_timers", Maybe(t.highResolutionTimers)},
                     {"coarsest_ms", Maybe(t.coarsestMs)},
                     {"finest_ms", Maybe(t.finestMs)},
                     {"current_ms", Maybe(t.currentMs)},
                     {"dev_caps_min_ms", Maybe(t.devCapsMinMs)},
                     {"dev_caps_max_ms", Maybe(t.devCapsMaxMs)}};
         })},
        {"time_sync", OrNull(r.timeSync, [](const TimeSync& t) -> ordered_json {
             const os::TimeDiscipline& d = t.system;
             return {{"reference", t.reference},
                     {"drift_ppm", t.drift ? ordered_json(t.drift->ppm) : ordered_json(nullptr)},
                     {"drift_uncertainty_ppm", t.drift ? ordered_json(t.drift->uncertaintyPpm) : ordered_json(nullptr)},
                     {"drift_note", t.drift ? ordered_json(nullptr) : ordered_json(t.driftNote)},
                     {"synchronised", Maybe(d.synchronised)},
                     {"frequency_ppm", Maybe(d.frequencyPpm)},
                     {"max_error_us", Maybe(d.maxErrorUs)},
                     {"est_error_us", Maybe(d.estErrorUs)},
                     {"adjustment_100ns", Maybe(d.adjustment100ns)},
                     {"increment_100ns", Maybe(d.increment100ns)},
                     {"adjustment_disabled", Maybe(d.adjustmentDisabled)}};
         })},
        {"context", OrNull(r.system, [&r](const os::SystemInfo& system) -> ordered_json {
             ordered_json clocksource = nullptr;
             if (!system.clocksource.empty()) {
                 clocksource = {{"current", system.clocksource}, {"available", system.availableClocksources}};
             }
             return {{"os", system.os},
                     {"kernel", system.kernel},
                     {"cpu_model", system.cpuModel},
                     {"cpu_count", system.cpuCount},
                     {"allowed_cpus", r.allowedCpus},
                     {"clocksource", clocksource}};
         })},
    };
    return document.dump();
}

}  // namespace report
