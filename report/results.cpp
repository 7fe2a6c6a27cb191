#include "report/results.h"

#include <cstdarg>
#include <cstdio>
#include <map>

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

std::string Milliseconds(const Summary& s)
{
    return Format("min %+.3f  median %+.3f  p95 %+.3f  max %+.3f ms", s.min, s.median, s.p95, s.max);
}

// "2 (interval: overflow: 2)": the failures, counted by reason.
std::string Failures(const std::vector<PeriodFailure>& failures)
{
    std::map<std::string, int> byReason;
    for (const auto& failure : failures) ++byReason[failure.reason];
    std::string text = std::to_string(failures.size()) + " (";
    for (const auto& [reason, count] : byReason) {
        if (text.back() != '(') text += ", ";
        text += reason + ": " + std::to_string(count);
    }
    return text + ")";
}

using nlohmann::ordered_json;

// A summary in milliseconds, or null when nothing was measured.
ordered_json MsSummary(const std::vector<double>& values)
{
    if (values.empty()) return nullptr;
    const Summary s = Summarize(values);
    return {{"min", s.min}, {"median", s.median}, {"p95", s.p95}, {"max", s.max}};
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
    Row(out, "frequency", Format("%lld counts per second", static_cast<long long>(r.frequency)));
    Row(out, "resolution", r.resolution.empty() ? "(none)" : r.resolution);
    Row(out, "calibrated read cost", Format("%lld counts (%.1f ns)", static_cast<long long>(r.apiOverheadCounts),
                                            CountsToNs(r.apiOverheadCounts, r.frequency)));
    if (!r.readCost) {
        Row(out, "read cost", "not measured: the counter does not answer");
        return;
    }
    const Summary& c = r.readCost->ns;
    Row(out, "read cost", Format("min %.1f  median %.1f  p99 %.1f  max %.1f ns, over %d pairs", c.min, c.median,
                                 c.p99, c.max, r.readCostPairs));
    Row(out, "pairs over 10x median", Format("%.3f %%", r.readCost->outlierShare * 100));
}

void WriteGranularity(std::ostream& out, const Results& r)
{
    if (!r.granularity) return;
    const Granularity& g = *r.granularity;
    out << "\nGranularity, " << g.readings << " successive readings\n";
    Row(out, "smallest step", Format("%lld counts (%.1f ns)", static_cast<long long>(g.smallestStep),
                                     CountsToNs(g.smallestStep, r.frequency)));
    Row(out, "equal successive reads", Format("%.2f %%", g.equalShare * 100));
}

void WriteSpeedTestHeading(std::ostream& out)
{
    out << "\nSpeed test\n";
}

void WriteLongSpeedTest(std::ostream& out, const Results& r)
{
    if (!r.speed) return;
    const SpeedTests& s = *r.speed;
    Row(out, Format("%d passes", s.longPasses).c_str(),
        Format("%.9g seconds, %.3f ns per pass", s.longSeconds, s.longSeconds * 1e9 / s.longPasses));
}

void WritePeriods(std::ostream& out, const Results& r)
{
    if (!r.periods) return;
    const Periods& p = *r.periods;
    const std::size_t measured = p.deviationMs.size();
    std::string heading;
    if (p.partial) {
        heading = measured == 0 ? Format("partial: none of %d measured", p.requested)
                                : Format("partial: %zu of %d measured", measured, p.requested);
        heading += " before " + (r.stoppedBy.empty() ? std::string("a stop signal") : r.stoppedBy);
    } else if (!p.failures.empty()) {
        heading = Format("%zu of %d measured", measured, p.requested);
    } else {
        heading = Format("%d measured", p.requested);
    }
    out << "\nOne-second timer periods, " << heading << '\n';
    if (measured == 0) {
        Row(out, "periods", "no period was measured");
    } else {
        Row(out, "deviation from 1 s", Milliseconds(Summarize(p.deviationMs)));
        Row(out, "wake-up lateness", Milliseconds(Summarize(p.latenessMs)));
    }
    if (!p.failures.empty()) Row(out, "failed periods", Failures(p.failures));
    Row(out, "counter drift", p.driftPpm ? Format("%+.3f ppm against the wall clock", *p.driftPpm)
                                         : std::string("none: no period was measured"));
    Row(out, "backward steps", Format("%lld over the whole run", static_cast<long long>(r.backwardSteps)));
    Row(out, "failed reads", Format("%lld over the whole run", static_cast<long long>(r.failedReads)));
}

void WriteContext(std::ostream& out, const Results& r)
{
    if (!r.system) return;
    const os::SystemInfo& system = *r.system;
    out << "\nContext\n";
    Row(out, "system", system.os);
    Row(out, "kernel", system.kernel);
    Row(out, "processor", Format("%s, %u logical", system.cpuModel.empty() ? "unknown" : system.cpuModel.c_str(),
                                 system.cpuCount));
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
        {"schema_version", 2},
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
        {"speed_test", OrNull(r.speed, [](const SpeedTests& s) -> ordered_json {
             return {{"passes", s.passes},
                     {"seconds", s.seconds},
                     {"report", s.report},
                     {"long_passes", s.longPasses},
                     {"long_seconds", s.longSeconds},
                     {"ns_per_pass", s.longPasses > 0 ? s.longSeconds * 1e9 / s.longPasses : 0.0}};
         })},
        {"periods", OrNull(r.periods, [](const Periods& p) -> ordered_json {
             ordered_json failures = ordered_json::array();
             for (const auto& failure : p.failures) {
                 failures.push_back({{"period", failure.period}, {"reason", failure.reason}});
             }
             return {{"requested", p.requested},
                     {"measured", p.deviationMs.size()},
                     {"failed", p.failures.size()},
                     {"period_deviation_ms", MsSummary(p.deviationMs)},
                     {"wakeup_lateness_ms", MsSummary(p.latenessMs)},
                     {"drift_ppm", p.driftPpm ? ordered_json(*p.driftPpm) : ordered_json(nullptr)},
                     {"deviations_ms", p.deviationMs},
                     {"lateness_ms", p.latenessMs},
                     {"failures", failures}};
         })},
        {"context", OrNull(r.system, [](const os::SystemInfo& system) -> ordered_json {
             ordered_json clocksource = nullptr;
             if (!system.clocksource.empty()) {
                 clocksource = {{"current", system.clocksource}, {"available", system.availableClocksources}};
             }
             return {{"os", system.os},
                     {"kernel", system.kernel},
                     {"cpu_model", system.cpuModel},
                     {"cpu_count", system.cpuCount},
                     {"clocksource", clocksource}};
         })},
    };
    return document.dump();
}

}  // namespace report
