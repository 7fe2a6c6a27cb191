#include "report/output/json.h"

#include <nlohmann/json.hpp>

namespace report {

namespace {

using nlohmann::ordered_json;

// A distribution's figures by their keys, in `unit`; null when it rests
// on no values, and each figure without a value null.
template <typename Unit>
ordered_json FiguresIn(const Distribution& d, Unit unit, bool withCount)
{
    if (d.count == 0) return nullptr;
    ordered_json object = ordered_json::object();
    if (withCount) object["count"] = d.count;
    for (const Figure& figure : d.figures) {
        object[figure.statistic->key] = figure.value ? ordered_json(unit(*figure.value)) : ordered_json(nullptr);
    }
    return object;
}

double Ms(Duration d)
{
    return d.InMs();
}

double Ns(Duration d)
{
    return d.InNs();
}

template <typename T>
ordered_json Maybe(const std::optional<T>& value)
{
    return value ? ordered_json(*value) : ordered_json(nullptr);
}

// A string or a list, or null when it is empty.
template <typename T>
ordered_json NullIfEmpty(const T& value)
{
    return value.empty() ? ordered_json(nullptr) : ordered_json(value);
}

template <typename T, typename Render>
ordered_json OrNull(const std::optional<T>& value, Render render)
{
    return value ? render(*value) : ordered_json(nullptr);
}

ordered_json CounterJson(const Results& r, const Figures& f)
{
    return {
        {"high_resolution", r.highResolution},
        {"frequency_hz", r.frequency},
        {"resolution", r.resolution},
        {"api_overhead_counts", r.apiOverheadCounts},
        {"api_overhead_ns", CountsToNs(r.apiOverheadCounts, r.frequency)},
        {"read_cost_pairs", r.readCost ? r.readCostPairs : 0},
        {"read_cost_ns", OrNull(f.counterReadCost, [](const Distribution& d) { return FiguresIn(d, Ns, false); })},
        {"read_cost_outlier_share", OrNull(r.readCost, [](const ReadCost& c) { return ordered_json(c.outlierShare); })},
        {"read_cost_implausible_pairs",
         OrNull(r.readCost, [](const ReadCost& c) { return ordered_json(c.implausiblePairs); })}};
}

ordered_json GranularityJson(const Results& r)
{
    return OrNull(r.granularity, [&r](const Granularity& g) -> ordered_json {
        return {{"readings", g.readings},
                {"smallest_step_counts", g.smallestStep},
                {"smallest_step_ns", CountsToNs(g.smallestStep, r.frequency)},
                {"equal_share", g.equalShare},
                {"backward_steps", r.backwardSteps},
                {"failed_reads", r.failedReads}};
    });
}

ordered_json ClocksJson(const Results& r, const Figures& f)
{
    ordered_json rows = ordered_json::array();
    for (std::size_t i = 0; i < r.clocks.size(); ++i) {
        const ClockFigures& c = r.clocks[i];
        const bool measured = c.Measured();
        rows.push_back({
            {"name", c.traits.name},
            {"component_counter", c.traits.componentCounter},
            {"available", c.available},
            {"missing", c.available ? ordered_json(nullptr) : ordered_json(c.missing)},
            {"failed", NullIfEmpty(c.failed)},
            {"declared_resolution_ns", Maybe(c.traits.declaredResolutionNs)},
            {"frequency_hz", Maybe(c.traits.frequencyHz)},
            {"read_cost_pairs", c.pairs},
            {"read_cost_implausible_pairs", measured ? ordered_json(c.implausiblePairs) : ordered_json(nullptr)},
            {"read_cost_ns",
             OrNull(f.clockReadCost.at(i), [](const Distribution& d) { return FiguresIn(d, Ns, false); })},
            {"smallest_step_ns", measured ? ordered_json(c.smallestStepNs) : ordered_json(nullptr)},
            {"step_bounded_by_read_cost", measured ? ordered_json(c.stepBoundedByReadCost) : ordered_json(nullptr)},
            {"equal_share", measured ? ordered_json(c.equalShare) : ordered_json(nullptr)},
            {"backward_steps", measured ? ordered_json(c.backwardSteps) : ordered_json(nullptr)},
            {"verdict", c.verdict},
        });
    }
    return rows;
}

ordered_json ConsistencyJson(const Results& r)
{
    ordered_json checks = ordered_json::array();
    for (const Consistency& c : r.consistency) {
        checks.push_back({{"clock", c.clock},
                          {"cpus", c.cpus},
                          {"unpinned_cpus", c.unpinned},
                          {"pin_error", NullIfEmpty(c.pinError)},
                          {"seconds", c.seconds},
                          {"reads", c.reads},
                          {"handoffs", c.handoffs},
                          {"failed_reads", c.failedReads},
                          {"inversions", c.inversions},
                          {"max_inversion_ns", c.maxInversionNs},
                          {"stopped", c.stopped},
                          {"pairs", c.pairs ? ordered_json(*c.pairs) : ordered_json(nullptr)},
                          {"stopped_seconds", c.stoppedSeconds}});
    }
    return checks;
}

ordered_json SpeedTestJson(const SpeedTests& s)
{
    return {{"passes", s.passes},          {"seconds", s.seconds},          {"report", s.report},
            {"long_passes", s.longPasses}, {"long_seconds", s.longSeconds}, {"ns_per_pass", s.NsPerPass().InNs()}};
}

ordered_json SettingsJson(const Settings& s)
{
    const Settings& o = s;
    return {{"interval_ns", o.intervalNs},
            {"seconds", o.seconds},
            {"sleep", o.sleep == SleepKind::Absolute ? "absolute" : "relative"},
            {"slack_ns", Maybe(s.slackNs)},
            {"policy", s.policy},
            {"priority", s.priority},
            {"scheduling_note", NullIfEmpty(s.schedulingNote)},
            {"cpus", NullIfEmpty(s.cpus)},
            {"timer_resolution_requested_ms", Maybe(o.timerResolutionMs)},
            {"timer_resolution_granted",
             o.timerResolutionMs ? ordered_json(s.timerResolutionGranted) : ordered_json(nullptr)},
            {"pm_qos_us", Maybe(s.pmQosUs)},
            {"pm_qos_in_force_us", Maybe(s.pmQosInForceUs)},
            {"memory_locked", s.memoryLocked},
            {"samples", o.samples},
            {"consistency_seconds", o.consistencySeconds}};
}

// The worst 1 % of the wake-ups and the causes found for them; null where
// the system counts no cause.
ordered_json WorstWakeupsJson(const Periods& p)
{
    const WorstWakeups& w = p.worst;
    const bool offCounted = p.OffCpuCounted();
    if (w.Count() == 0 || !(offCounted || w.StealTied())) return nullptr;
    const auto counted = [](bool known, std::size_t count) {
        return known ? ordered_json(count) : ordered_json(nullptr);
    };
    return {{"count", w.Count()},
            {"least_late_ms", Ms(Duration::FromNs(static_cast<double>(w.Sorted().back().latenessNs)))},
            {"preempted", counted(offCounted, w.Preempted())},
            {"kept_from_cpu", counted(offCounted, w.KeptFromCpu())},
            {"stolen", counted(w.StealTied(), w.Stolen())},
            {"explained", w.Explained()},
            {"all_periods",
             {{"sampled", p.sample.Count()},
              {"kept_from_cpu_share", offCounted ? Maybe(p.sample.KeptFromCpuShare()) : ordered_json(nullptr)},
              {"stolen_share", Maybe(p.sample.StolenShare())}}}};
}

// What the CPUs that the measuring threads ran on served meanwhile; null
// where the system counts none of it.
ordered_json MeasuredCpusJson(const Results& r)
{
    const CpuCounters& c = r.onMeasuredCpus;
    if (!c.stealSeconds && !c.interrupts && !c.softirqs) return nullptr;
    return {{"cpus", r.measuredCpus},
            {"steal_seconds", Maybe(c.stealSeconds)},
            {"interrupts", Maybe(c.interrupts)},
            {"softirqs", Maybe(c.softirqs)}};
}

ordered_json OverTimeJson(const Timeline& timeline)
{
    ordered_json bins = ordered_json::array();
    for (const Timeline::Bin& bin : timeline.Bins()) {
        bins.push_back({{"start_seconds", Duration::FromNs(static_cast<double>(bin.startNs)).InSeconds()},
                        {"wakeups", bin.wakeups},
                        {"max_ms", bin.wakeups != 0 ? ordered_json(Ms(Duration::FromNs(static_cast<double>(bin.maxNs))))
                                                    : ordered_json(nullptr)},
                        {"p99_ms", OrNull(bin.p99Ns,
                                          [](std::int64_t ns) {
                                              return ordered_json(Ms(Duration::FromNs(static_cast<double>(ns))));
                                          })},
                        {"overruns", bin.overruns},
                        {"stopped", bin.stopped}});
    }
    return {{"bin_seconds", Duration::FromNs(static_cast<double>(timeline.BinNs())).InSeconds()}, {"bins", bins}};
}

ordered_json PeriodsJson(const Results& r, const Periods& p, const PeriodFigures& f)
{
    ordered_json failures = ordered_json::array();
    for (const auto& failure : p.failures) {
        failures.push_back({{"period", failure.period}, {"reason", failure.reason}});
    }
    ordered_json histogram = ordered_json::array();
    for (const auto& bucket : p.latenessNs.Buckets()) {
        histogram.push_back({{"le_ns", bucket.le}, {"count", bucket.count}});
    }
    const bool samples = r.settings.samples;
    return {{"requested", p.requested},
            {"measured", p.Measured()},
            {"failed", p.failed},
            {"implausible", p.implausible},
            {"independent_clock", NullIfEmpty(p.independentClock)},
            {"overruns", p.overruns},
            {"stopped",
             {{"periods", p.stopped},
              {"seconds", f.stoppedTime.InSeconds()},
              {"suspended_seconds", f.suspendedTime.InSeconds()},
              {"held_periods", p.held},
              {"held_seconds", f.heldTime.InSeconds()},
              {"held_by", p.held == 0 ? ordered_json(nullptr) : ordered_json(HeldBy(p))}}},
            {"interval_ns", p.intervalNs},
            {"cpu_seconds", p.cpuSeconds},
            {"preemptions", Maybe(p.preemptions)},
            {"voluntary_switches", Maybe(p.voluntarySwitches)},
            {"run_queue_wait_seconds",
             p.runQueueNs ? ordered_json(static_cast<double>(*p.runQueueNs) / 1e9) : ordered_json(nullptr)},
            {"worst_wakeups", WorstWakeupsJson(p)},
            {"steal_seconds", Maybe(r.onAllCpus.stealSeconds)},
            {"interrupts", Maybe(r.onAllCpus.interrupts)},
            {"softirqs", Maybe(r.onAllCpus.softirqs)},
            {"measured_cpus", MeasuredCpusJson(r)},
            {"period_deviation_ms", FiguresIn(f.deviation, Ms, true)},
            {"wakeup_lateness_ms", FiguresIn(f.lateness, Ms, true)},
            {"lateness_histogram", histogram},
            {"over_time", OverTimeJson(p.timeline)},
            {"deviations_ms", samples ? ordered_json(p.deviationMs) : ordered_json(nullptr)},
            {"lateness_ms", samples ? ordered_json(p.latenessMs) : ordered_json(nullptr)},
            {"samples_left_out", samples ? ordered_json(p.samplesLeftOut) : ordered_json(nullptr)},
            {"failures", failures}};
}

ordered_json PerCpuJson(const Results& r, const Figures& f)
{
    if (r.perCpu.empty()) return nullptr;
    ordered_json cpus = ordered_json::array();
    for (std::size_t i = 0; i < r.perCpu.size(); ++i) {
        const CpuPeriods& cpu = r.perCpu[i];
        cpus.push_back({{"cpu", cpu.cpu},
                        {"requested", cpu.periods.requested},
                        {"measured", cpu.periods.Measured()},
                        {"failed", cpu.periods.failed},
                        {"overruns", cpu.periods.overruns},
                        {"partial", cpu.periods.partial},
                        {"error", NullIfEmpty(cpu.periods.error)},
                        {"wakeup_lateness_ms", FiguresIn(f.perCpu.at(i).lateness, Ms, true)},
                        {"over_time", OverTimeJson(cpu.periods.timeline)}});
    }
    return cpus;
}

ordered_json TimerResolutionJson(const TimerResolution& t)
{
    return {{"clock", t.clock},
            {"resolution_ns", Maybe(t.resolutionNs)},
            {"high_resolution_timers", Maybe(t.highResolutionTimers)},
            {"high_resolution_waits", Maybe(t.highResolutionWaits)},
            {"coarsest_ms", Maybe(t.coarsestMs)},
            {"finest_ms", Maybe(t.finestMs)},
            {"current_ms", Maybe(t.currentMs)},
            {"before_ms", Maybe(t.beforeMs)},
            {"after_ms", Maybe(t.afterMs)},
            {"dev_caps_min_ms", Maybe(t.devCapsMinMs)},
            {"dev_caps_max_ms", Maybe(t.devCapsMaxMs)}};
}

ordered_json TimeSyncJson(const TimeSync& t)
{
    const TimeDiscipline& d = t.system;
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
            {"adjustment_disabled", Maybe(d.adjustmentDisabled)},
            {"system_error", NullIfEmpty(d.error)}};
}

ordered_json IdleStatesJson(const std::vector<IdleState>& states)
{
    ordered_json list = ordered_json::array();
    for (const IdleState& s : states) {
        list.push_back({{"name", s.name}, {"exit_latency_us", s.exitLatencyUs}, {"disabled", s.disabled}});
    }
    return list;
}

ordered_json ContextJson(const Results& r, const SystemInfo& system)
{
    ordered_json clocksource = nullptr;
    if (!system.clocksource.empty()) {
        clocksource = {{"current", system.clocksource}, {"available", system.availableClocksources}};
    }
    return {{"os", system.os},
            {"kernel", system.kernel},
            {"cpu_model", system.cpuModel},
            {"cpu_count", system.cpuCount},
            {"allowed_cpus", r.allowedCpus},
            {"clocksource", clocksource},
            {"cpu_governor", NullIfEmpty(system.governor)},
            {"idle_states", IdleStatesJson(system.idleStates)},
            {"power_cpus", system.powerCpus}};
}

ordered_json ThrottledJson(const ThrottledGaps& t)
{
    if (t.gaps == 0) return nullptr;
    return {{"by", t.by},
            {"gaps", t.gaps},
            {"seconds", static_cast<double>(t.ns) / 1e9},
            {"window_seconds", static_cast<double>(t.windowNs) / 1e9},
            {"period_seconds", static_cast<double>(t.periodNs) / 1e9},
            {"settings_read", !t.defaults}};
}

ordered_json NoiseCpuJson(const CpuNoise& c)
{
    const NoiseLoop& l = c.loop;
    const NoiseCauses& k = c.causes;
    const auto share = [&l](double ns) { return l.spanNs > 0 ? ns / static_cast<double>(l.spanNs) : 0.0; };
    ordered_json buckets = ordered_json::array();
    for (const Histogram::Bucket& b : l.gapsNs.Buckets()) buckets.push_back({{"le_ns", b.le}, {"count", b.count}});
    ordered_json otherBuckets = nullptr;
    if (l.otherTaskGapsNs) {
        otherBuckets = ordered_json::array();
        for (const Histogram::Bucket& b : l.otherTaskGapsNs->Buckets())
            otherBuckets.push_back({{"le_ns", b.le}, {"count", b.count}});
    }
    ordered_json largest = ordered_json::array();
    for (const NoiseGap& gap : l.largest.Sorted()) {
        largest.push_back({{"at_seconds", static_cast<double>(gap.atNs) / 1e9},
                           {"ns", gap.ns},
                           {"other_task", Maybe(gap.otherTask)}});
    }
    ordered_json sources = ordered_json::array();
    for (std::size_t i = 0; i < k.sources.size() && i < 10; ++i) {
        sources.push_back({{"name", k.sources[i].name}, {"count", k.sources[i].count}});
    }
    return {{"cpu", Maybe(c.cpu)},
            {"seconds", static_cast<double>(l.spanNs) / 1e9},
            {"reads", l.reads},
            {"read_ns", l.StepNs()},
            {"gaps", l.gaps},
            {"noise_seconds", static_cast<double>(l.totalNs) / 1e9},
            {"share", l.Share()},
            {"max_gap_ns", l.gaps != 0 ? ordered_json(l.gapsNs.Max()) : ordered_json(nullptr)},
            {"gap_buckets", buckets},
            {"largest_gaps", largest},
            {"other_task_gaps", OrNull(l.otherTaskGapsNs, [](const Histogram& h) { return ordered_json(h.Count()); })},
            {"other_task_gap_buckets", otherBuckets},
            {"implausible_gaps", l.implausible},
            {"independent_clock", NullIfEmpty(l.independentClock)},
            {"stopped", l.stopped},
            {"error", NullIfEmpty(c.error)},
            {"causes",
             {{"interrupts", Maybe(k.interrupts)},
              {"softirqs", Maybe(k.softirqs)},
              {"sources", sources},
              {"interrupt_seconds", Maybe(k.interruptSeconds)},
              {"steal_seconds", Maybe(k.stealSeconds)},
              {"involuntary_switches", Maybe(k.involuntarySwitches)},
              {"run_queue_wait_seconds",
               OrNull(k.runQueueNs, [](std::int64_t ns) { return ordered_json(static_cast<double>(ns) / 1e9); })}}},
            {"throttled", ThrottledJson(c.throttled)},
            {"shares",
             {{"other_task", share(c.shares.otherTaskNs)},
              {"steal", share(c.shares.stealNs)},
              {"interrupts", share(c.shares.interruptNs)},
              {"unexplained", share(c.shares.unexplainedNs)},
              {"throttle", share(c.shares.throttleNs)}}}};
}

ordered_json NoiseJson(const NoiseCheck& n)
{
    ordered_json cpus = ordered_json::array();
    for (const CpuNoise& c : n.cpus) cpus.push_back(NoiseCpuJson(c));
    return {{"length_seconds", static_cast<double>(n.lengthNs) / 1e9},
            {"threshold_ns", n.thresholdNs},
            {"counter", n.counter},
            {"cpus", cpus}};
}

ordered_json FindingsJson(const std::vector<Finding>& findings)
{
    ordered_json list = ordered_json::array();
    for (const Finding& finding : findings) {
        ordered_json evidence = ordered_json::array();
        for (const Evidence& e : finding.evidence) {
            evidence.push_back({{"name", e.name}, {"value", e.value}, {"unit", e.unit}});
        }
        list.push_back({{"code", finding.code},
                        {"severity", SeverityName(finding.severity)},
                        {"sentence", finding.sentence},
                        {"figures", evidence},
                        {"remedy", NullIfEmpty(finding.remedy)}});
    }
    return list;
}

}  // namespace

std::string ToJson(const Results& r, const Figures& f, const std::vector<Finding>& findings)
{
    const ordered_json document = {
        {"schema_version", 13},
        {"program", {{"name", "timercheck-report"}, {"version", r.version}}},
        {"partial", (r.periods && r.periods->partial) || !r.error.empty() || r.NoiseStopped()},
        {"stopped_by", NullIfEmpty(r.stoppedBy)},
        {"error", NullIfEmpty(r.error)},
        {"findings", FindingsJson(findings)},
        {"counter", CounterJson(r, f)},
        {"granularity", GranularityJson(r)},
        {"clocks", ClocksJson(r, f)},
        {"consistency", ConsistencyJson(r)},
        {"consistency_note", NullIfEmpty(r.consistencyNote)},
        {"speed_test", OrNull(r.speed, SpeedTestJson)},
        {"settings", SettingsJson(r.settings)},
        {"periods", r.periods ? PeriodsJson(r, *r.periods, *f.periods) : ordered_json(nullptr)},
        {"per_cpu", PerCpuJson(r, f)},
        {"timer_resolution", OrNull(r.timerResolution, TimerResolutionJson)},
        {"time_sync", OrNull(r.timeSync, TimeSyncJson)},
        {"noise", OrNull(r.noise, NoiseJson)},
        {"noise_note", NullIfEmpty(r.noiseNote)},
        {"context", OrNull(r.system, [&r](const SystemInfo& system) { return ContextJson(r, system); })},
    };
    // The system's texts are made valid UTF-8 where they are read; a byte
    // that slipped through is replaced, never a reason to throw.
    return document.dump(-1, ' ', false, ordered_json::error_handler_t::replace);
}

}  // namespace report
