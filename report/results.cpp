#include "report/results.h"

#include <cstdarg>
#include <cstdio>

#include <nlohmann/json.hpp>

namespace report {

namespace {

// printf-style formatting into a std::string of whatever length it takes;
// the compiler checks the arguments against the format.
[[gnu::format(gnu_printf, 1, 2)]] std::string Format(const char* format, ...)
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
    out << Format("  %-24s ", label) << value << '\n';
}

std::string Milliseconds(const Summary& s, bool withP95)
{
    return withP95 ? Format("min %+.3f  median %+.3f  p95 %+.3f  max %+.3f ms", s.min, s.median, s.p95, s.max)
                   : Format("min %+.3f  median %+.3f  max %+.3f ms", s.min, s.median, s.max);
}

nlohmann::ordered_json MsSummary(const Summary& s)
{
    return {{"min", s.min}, {"median", s.median}, {"p95", s.p95}, {"max", s.max}};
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
    Row(out, "frequency", Format("%lld counts per second", static_cast<long long>(r.frequency)));
    Row(out, "resolution", r.resolution.empty() ? "(none)" : r.resolution);
    Row(out, "calibrated read cost", Format("%lld counts (%.1f ns)", static_cast<long long>(r.apiOverheadCounts),
                                            CountsToNs(r.apiOverheadCounts, r.frequency)));
    const Summary& c = r.readCost.ns;
    Row(out, "read cost", Format("min %.1f  median %.1f  p99 %.1f  max %.1f ns, over %d pairs", c.min, c.median,
                                 c.p99, c.max, r.readCostPairs));
    Row(out, "pairs over 10x median", Format("%.3f %%", r.readCost.outlierShare * 100));
}

void WriteGranularity(std::ostream& out, const Results& r)
{
    out << "\nGranularity, " << r.granularity.readings << " successive readings\n";
    Row(out, "smallest step", Format("%lld counts (%.1f ns)", static_cast<long long>(r.granularity.smallestStep),
                                     CountsToNs(r.granularity.smallestStep, r.frequency)));
    Row(out, "equal successive reads", Format("%.2f %%", r.granularity.equalShare * 100));
    out << "\nSpeed test\n";
}

void WriteLongSpeedTest(std::ostream& out, const Results& r)
{
    Row(out, Format("%d passes", r.longPasses).c_str(),
        Format("%.9g seconds, %.3f ns per pass", r.longSeconds, r.longSeconds * 1e9 / r.longPasses));
}

void WritePeriods(std::ostream& out, const Results& r)
{
    const Periods& p = r.periods;
    out << "\nOne-second timer periods, "
        << (p.partial ? Format("partial: %zu of %d measured before Ctrl-C", p.deviationMs.size(), p.requested)
                      : Format("%d measured", p.requested))
        << '\n';
    Row(out, "deviation from 1 s", Milliseconds(Summarize(p.deviationMs), true));
    Row(out, "wake-up lateness", Milliseconds(Summarize(p.latenessMs), true));
    Row(out, "counter drift", Format("%+.3f ppm against the wall clock", p.driftPpm));
    Row(out, "backward steps", Format("%lld over the whole run", static_cast<long long>(r.backwardSteps)));
    Row(out, "failed reads", Format("%lld over the whole run", static_cast<long long>(r.failedReads)));
}

void WriteContext(std::ostream& out, const Results& r)
{
    out << "\nContext\n";
    Row(out, "system", r.system.os);
    Row(out, "kernel", r.system.kernel);
    Row(out, "processor", Format("%s, %u logical", r.system.cpuModel.empty() ? "unknown" : r.system.cpuModel.c_str(),
                                 r.system.cpuCount));
    if (!r.system.clocksource.empty()) {
        std::string available;
        for (const auto& name : r.system.availableClocksources) available += (available.empty() ? "" : " ") + name;
        Row(out, "clocksource", r.system.clocksource + " (available: " + available + ")");
    }
}

std::string ToJson(const Results& r)
{
    using nlohmann::ordered_json;
    const Summary& c = r.readCost.ns;
    const Periods& p = r.periods;
    ordered_json clocksource = nullptr;
    if (!r.system.clocksource.empty()) {
        clocksource = {{"current", r.system.clocksource}, {"available", r.system.availableClocksources}};
    }
    const ordered_json document = {
        {"schema_version", 1},
        {"program", {{"name", "timercheck-report"}, {"version", r.version}}},
        {"partial", p.partial},
        {"counter",
         {{"high_resolution", r.highResolution},
          {"frequency_hz", r.frequency},
          {"resolution", r.resolution},
          {"api_overhead_counts", r.apiOverheadCounts},
          {"api_overhead_ns", CountsToNs(r.apiOverheadCounts, r.frequency)},
          {"read_cost_pairs", r.readCostPairs},
          {"read_cost_ns", {{"min", c.min}, {"median", c.median}, {"p99", c.p99}, {"max", c.max}}},
          {"read_cost_outlier_share", r.readCost.outlierShare}}},
        {"granularity",
         {{"readings", r.granularity.readings},
          {"smallest_step_counts", r.granularity.smallestStep},
          {"smallest_step_ns", CountsToNs(r.granularity.smallestStep, r.frequency)},
          {"equal_share", r.granularity.equalShare},
          {"backward_steps", r.backwardSteps},
          {"failed_reads", r.failedReads}}},
        {"speed_test",
         {{"passes", r.speedPasses},
          {"seconds", r.speedSeconds},
          {"report", r.speedReport},
          {"long_passes", r.longPasses},
          {"long_seconds", r.longSeconds},
          {"ns_per_pass", r.longPasses > 0 ? r.longSeconds * 1e9 / r.longPasses : 0.0}}},
        {"periods",
         {{"requested", p.requested},
          {"measured", p.deviationMs.size()},
          {"period_deviation_ms", MsSummary(Summarize(p.deviationMs))},
          {"wakeup_lateness_ms", MsSummary(Summarize(p.latenessMs))},
          {"drift_ppm", p.driftPpm},
          {"deviations_ms", p.deviationMs},
          {"lateness_ms", p.latenessMs}}},
        {"context",
         {{"os", r.system.os},
          {"kernel", r.system.kernel},
          {"cpu_model", r.system.cpuModel},
          {"cpu_count", r.system.cpuCount},
          {"clocksource", clocksource}}},
    };
    return document.dump();
}

}  // namespace report
