// The report as metrics for Prometheus. Every family has a HELP and a TYPE
// line; values are in base units (seconds, ratios); the names are stable:
// the README and the manual page list them.

#include <charconv>
#include <cmath>
#include <string>
#include <utility>
#include <vector>

#include "platform/text.h"
#include "report/output/openmetrics.h"

namespace report {

namespace {

// A label value as valid UTF-8 (the format allows nothing else: one bad
// byte and a scraper drops the whole file), with its backslashes, quotes
// and line breaks escaped.
std::string Escaped(const std::string& value)
{
    std::string escaped;
    for (const char c : timercheck::platform::ValidUtf8(value)) {
        if (c == '\\' || c == '"') {
            escaped += '\\';
            escaped += c;
        } else if (c == '\n') {
            escaped += "\\n";
        } else {
            escaped += c;
        }
    }
    return escaped;
}

std::string Number(double value)
{
    if (std::isnan(value)) return "NaN";
    if (std::isinf(value)) return value > 0 ? "+Inf" : "-Inf";
    // The shortest text that reads back as the same double.
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, value).ptr;
    return std::string(text, end);
}

class Writer {
public:
    void Family(const std::string& name, const char* type, const char* help)
    {
        mText += "# HELP " + name + " " + help + "\n# TYPE " + name + " " + type + "\n";
    }
    void Sample(const std::string& name, const std::string& labels, double value)
    {
        mText += name + (labels.empty() ? "" : "{" + labels + "}") + " " + Number(value) + "\n";
    }
    std::string Done() { return mText + "# EOF\n"; }

private:
    std::string mText;
};

std::string Label(const char* name, const std::string& value)
{
    return std::string(name) + "=\"" + Escaped(value) + "\"";
}

// A bucket's bound in its canonical text, the one that Prometheus' own
// exposition writes (Go's shortest %g: 0.0001, 0.00025, 1e-05), so that a
// direct scrape and the node exporter's re-exposition give the same `le`.
std::string Bound(double seconds)
{
    char text[40];
    const auto end = std::to_chars(text, text + sizeof text, seconds, std::chars_format::general).ptr;
    return std::string(text, end);
}

// Every family's name begins with it.
const std::string kPrefix = "timercheck_report_";

// The program, the system, when the run ended and the counter.
void RunFamilies(Writer& w, const Results& r, double endedSeconds)
{
    std::string info = Label("version", r.version);
    if (r.system) {
        info += "," + Label("os", r.system->os) + "," + Label("kernel", r.system->kernel) + ","
                + Label("clocksource", r.system->clocksource);
    }
    w.Family(kPrefix + "info", "gauge", "The program's version and the system it measured, as labels; always 1.");
    w.Sample(kPrefix + "info", info, 1);
    w.Family(kPrefix + "timestamp_seconds", "gauge", "When the run ended, in seconds since 1970.");
    w.Sample(kPrefix + "timestamp_seconds", "", endedSeconds);
    w.Family(kPrefix + "partial", "gauge", "1 when a stop signal or an error ended the run before all was measured.");
    w.Sample(kPrefix + "partial", "",
             (r.periods && r.periods->partial) || !r.error.empty() || r.NoiseStopped() ? 1 : 0);

    w.Family(kPrefix + "high_resolution", "gauge", "1 when the high-resolution counter answers.");
    w.Sample(kPrefix + "high_resolution", "", r.highResolution ? 1 : 0);
    w.Family(kPrefix + "frequency_hertz", "gauge", "The high-resolution counter's frequency in counts per second.");
    w.Sample(kPrefix + "frequency_hertz", "", static_cast<double>(r.frequency));
}

// The periods: the lateness histogram and the run's own quantiles, the
// deviation, the failed periods.
void PeriodFamilies(Writer& w, const PeriodFigures& p)
{
    // The interval in seconds, so that runs at several intervals stay apart.
    const std::string interval = Label("interval", Bound(p.interval.InSeconds()));
    const std::string lateness = kPrefix + "wakeup_lateness_seconds";
    w.Family(lateness, "histogram", "How late each timer wake-up came after its deadline.");
    for (const Bucket& bucket : p.latenessBuckets) {
        w.Sample(lateness + "_bucket", interval + "," + Label("le", Bound(bucket.le.InSeconds())),
                 static_cast<double>(bucket.count));
    }
    w.Sample(lateness + "_bucket", interval + ",le=\"+Inf\"", static_cast<double>(p.measured));
    w.Sample(lateness + "_sum", interval, p.latenessSum.InSeconds());
    w.Sample(lateness + "_count", interval, static_cast<double>(p.measured));

    // The report's own quantiles of the same wake-ups, exact to its
    // histogram's 0.8 %, each only where the periods carry it: what to
    // read for one host, where the buckets above are for aggregating.
    // OpenMetrics allows no negative quantile, so one that early wake-ups
    // make negative (a relative Sleep on Windows can return early) is left
    // out: a strict parser would refuse the whole file. The JSON and the
    // text have it.
    const std::string quantiles = kPrefix + "wakeup_lateness_quantile_seconds";
    w.Family(quantiles, "summary",
             "How late the timer wake-ups came: the run's own quantiles, 0 the earliest, 1 the latest.");
    for (const Figure& figure : p.lateness.figures) {
        if (figure.statistic->quantile && figure.value && figure.value->InSeconds() >= 0) {
            w.Sample(quantiles, interval + "," + Label("quantile", Number(*figure.statistic->quantile)),
                     figure.value->InSeconds());
        }
    }
    w.Sample(quantiles + "_sum", interval, p.latenessSum.InSeconds());
    w.Sample(quantiles + "_count", interval, static_cast<double>(p.measured));

    w.Family(kPrefix + "period_deviation_seconds", "gauge",
             "Timer periods less their interval: the minimum, median, 95th percentile and maximum.");
    for (const Figure& figure : p.deviation.figures) {
        if (figure.value) {
            w.Sample(kPrefix + "period_deviation_seconds", interval + "," + Label("stat", figure.statistic->key),
                     figure.value->InSeconds());
        }
    }
    w.Family(kPrefix + "periods_failed", "gauge", "Timer periods of the run whose interval could not be measured.");
    w.Sample(kPrefix + "periods_failed", interval, static_cast<double>(p.failed));
    w.Family(kPrefix + "periods_implausible", "gauge",
             "Failed timer periods whose counter readings disagreed with an independent clock beyond the bound.");
    w.Sample(kPrefix + "periods_implausible", interval, static_cast<double>(p.implausible));
    w.Family(kPrefix + "overruns", "gauge",
             "Deadlines that had passed before the measuring thread could wait for them: it fell behind.");
    w.Sample(kPrefix + "overruns", interval, static_cast<double>(p.overruns));
    w.Family(kPrefix + "periods_stopped", "gauge",
             "Timer periods in which the process was stopped or the machine suspended, left out of the lateness.");
    w.Sample(kPrefix + "periods_stopped", interval, static_cast<double>(p.stopped));
    w.Family(kPrefix + "stopped_seconds", "gauge", "How late the stopped periods' wake-ups came, added up.");
    w.Sample(kPrefix + "stopped_seconds", interval, p.stoppedTime.InSeconds());
}

// The counter's readings over the whole run.
void CountFamilies(Writer& w, const Results& r)
{
    // What each run counts anew is a gauge: a counter's increase() and
    // rate() across runs that each start from 0 would be meaningless.
    w.Family(kPrefix + "backward_steps", "gauge", "Counter readings below the one before, over the last run.");
    w.Sample(kPrefix + "backward_steps", "", static_cast<double>(r.backwardSteps));
    w.Family(kPrefix + "failed_reads", "gauge", "Counter reads that reported failure, over the last run.");
    w.Sample(kPrefix + "failed_reads", "", static_cast<double>(r.failedReads));
}

// Each clock of the Clocks table.
void ClockFamilies(Writer& w, const Results& r, const Figures& f)
{
    w.Family(kPrefix + "clock_available", "gauge", "1 for each clock that the system has, 0 for one it lacks.");
    for (const ClockFigures& c : r.clocks)
        w.Sample(kPrefix + "clock_available", Label("clock", c.traits.name), c.available ? 1 : 0);
    w.Family(kPrefix + "clock_failed", "gauge",
             "1 for each clock whose reads failed during the run, which then has no other figure.");
    for (const ClockFigures& c : r.clocks) {
        if (c.available) w.Sample(kPrefix + "clock_failed", Label("clock", c.traits.name), c.failed.empty() ? 0 : 1);
    }
    w.Family(kPrefix + "clock_read_cost_seconds", "gauge",
             "The cost of one read of each clock: the minimum, median, 99th percentile and maximum.");
    for (std::size_t i = 0; i < r.clocks.size(); ++i) {
        if (!f.clockReadCost.at(i)) continue;
        for (const Figure& figure : f.clockReadCost[i]->figures) {
            if (!figure.value) continue;
            w.Sample(kPrefix + "clock_read_cost_seconds",
                     Label("clock", r.clocks[i].traits.name) + "," + Label("stat", figure.statistic->key),
                     figure.value->InSeconds());
        }
    }
    w.Family(kPrefix + "clock_step_seconds", "gauge",
             "The smallest step seen between successive readings of each clock.");
    for (const ClockFigures& c : r.clocks) {
        if (c.Measured())
            w.Sample(kPrefix + "clock_step_seconds", Label("clock", c.traits.name),
                     Duration::FromNs(c.smallestStepNs).InSeconds());
    }
    w.Family(kPrefix + "clock_backward_steps", "gauge",
             "Readings of each clock below the one before, over the last run.");
    for (const ClockFigures& c : r.clocks) {
        if (c.Measured()) {
            w.Sample(kPrefix + "clock_backward_steps", Label("clock", c.traits.name),
                     static_cast<double>(c.backwardSteps));
        }
    }
}

// The consistency check across CPUs.
void ConsistencyFamilies(Writer& w, const Results& r)
{
    w.Family(kPrefix + "clock_inversions", "gauge",
             "Readings of a clock across CPUs that went back against the reading they followed, over the last run.");
    for (const Consistency& c : r.consistency) {
        w.Sample(kPrefix + "clock_inversions", Label("clock", c.clock), static_cast<double>(c.inversions));
    }
    w.Family(kPrefix + "clock_max_inversion_seconds", "gauge", "The largest of those inversions.");
    for (const Consistency& c : r.consistency) {
        w.Sample(kPrefix + "clock_max_inversion_seconds", Label("clock", c.clock),
                 Duration::FromNs(c.maxInversionNs).InSeconds());
    }
}

// The counter against the reference clock, and NTP.
void TimeSyncFamilies(Writer& w, const TimeSync& t)
{
    const std::string reference = Label("reference", t.reference);
    if (t.drift) {
        w.Family(kPrefix + "drift_ratio", "gauge",
                 "How much faster the counter ran than the reference clock over the run (negative: slower).");
        w.Sample(kPrefix + "drift_ratio", reference, PpmAsRatio(t.drift->ppm));
        w.Family(kPrefix + "drift_uncertainty_ratio", "gauge", "The uncertainty of the drift that the reads leave.");
        w.Sample(kPrefix + "drift_uncertainty_ratio", reference, PpmAsRatio(t.drift->uncertaintyPpm));
    }
    const TimeDiscipline& d = t.system;
    // Never a silent gap: a sandbox or a system that refuses the read shows.
    w.Family(kPrefix + "time_service_read_failed", "gauge",
             "1 when the system's time service could not be read, so that its figures are missing.");
    w.Sample(kPrefix + "time_service_read_failed", "", d.error.empty() ? 0 : 1);
    if (d.synchronised) {
        w.Family(kPrefix + "ntp_synchronised", "gauge", "1 when the kernel says NTP keeps the clock synchronised.");
        w.Sample(kPrefix + "ntp_synchronised", "", *d.synchronised ? 1 : 0);
    }
    if (d.frequencyPpm) {
        w.Family(kPrefix + "ntp_frequency_ratio", "gauge", "The frequency correction that NTP applies to the clock.");
        w.Sample(kPrefix + "ntp_frequency_ratio", "", PpmAsRatio(*d.frequencyPpm));
    }
    if (d.maxErrorUs) {
        w.Family(kPrefix + "ntp_max_error_seconds", "gauge", "The kernel's maximum error of the clock.");
        w.Sample(kPrefix + "ntp_max_error_seconds", "", Duration::FromUs(*d.maxErrorUs).InSeconds());
    }
}

// The system timer.
void TimerFamilies(Writer& w, const TimerResolution& t)
{
    const std::optional<Duration> resolution =
        t.resolutionNs ? std::optional(Duration::FromNs(static_cast<double>(*t.resolutionNs)))
                       : (t.currentMs ? std::optional(Duration::FromMs(*t.currentMs)) : std::nullopt);
    if (resolution) {
        w.Family(kPrefix + "timer_resolution_seconds", "gauge",
                 "The resolution of the system timer that waits wake on.");
        w.Sample(kPrefix + "timer_resolution_seconds", Label("clock", t.clock), resolution->InSeconds());
    }
}

// The noise check, per CPU: the share of the time lost, by cause, the gaps
// and the largest.
void NoiseFamilies(Writer& w, const NoiseCheck& n)
{
    const auto cpuLabel = [](const CpuNoise& c) {
        return Label("cpu", c.cpu ? std::to_string(*c.cpu) : std::string("any"));
    };
    // A CPU that was not checked has no figures, not figures of 0.
    std::vector<const CpuNoise*> checked;
    for (const CpuNoise& c : n.cpus) {
        if (c.loop.reads != 0) checked.push_back(&c);
    }
    w.Family(kPrefix + "noise_ratio", "gauge",
             "The share of a busy thread's time that its CPU spent elsewhere during the noise check.");
    for (const CpuNoise* c : checked) w.Sample(kPrefix + "noise_ratio", cpuLabel(*c), c->loop.Share());
    w.Family(kPrefix + "noise_cause_ratio", "gauge",
             "That share by cause: interrupts, other tasks, steal, the kernel's limits on a real-time thread, and "
             "what none of them accounts for.");
    for (const CpuNoise* checkedCpu : checked) {
        const CpuNoise& c = *checkedCpu;
        const auto span = static_cast<double>(c.loop.spanNs);
        if (span <= 0) continue;
        const std::pair<const char*, double> causes[] = {{"interrupts", c.shares.interruptNs},
                                                         {"other_task", c.shares.otherTaskNs},
                                                         {"steal", c.shares.stealNs},
                                                         {"throttle", c.shares.throttleNs},
                                                         {"unexplained", c.shares.unexplainedNs}};
        for (const auto& [cause, ns] : causes) {
            w.Sample(kPrefix + "noise_cause_ratio", cpuLabel(c) + "," + Label("cause", cause), ns / span);
        }
    }
    w.Family(kPrefix + "noise_gaps", "gauge", "Gaps longer than the threshold in the noise check's loop.");
    for (const CpuNoise* c : checked) w.Sample(kPrefix + "noise_gaps", cpuLabel(*c), static_cast<double>(c->loop.gaps));
    w.Family(kPrefix + "noise_max_gap_seconds", "gauge", "The longest of those gaps.");
    for (const CpuNoise* checkedCpu : checked) {
        const CpuNoise& c = *checkedCpu;
        if (c.loop.gaps != 0) {
            w.Sample(kPrefix + "noise_max_gap_seconds", cpuLabel(c), static_cast<double>(c.loop.gapsNs.Max()) / 1e9);
        }
    }
    w.Family(kPrefix + "noise_threshold_seconds", "gauge", "The gap that the noise check counts from.");
    w.Sample(kPrefix + "noise_threshold_seconds", "", static_cast<double>(n.thresholdNs) / 1e9);
}

// What the figures mean: one sample for each finding of the run.
void FindingFamilies(Writer& w, const std::vector<Finding>& findings)
{
    w.Family(kPrefix + "finding", "gauge", "1 for each finding of the last run, by its code and severity.");
    for (const Finding& finding : findings) {
        w.Sample(kPrefix + "finding",
                 Label("code", finding.code) + "," + Label("severity", SeverityName(finding.severity)), 1);
    }
}

}  // namespace

std::string ToOpenMetrics(const Results& r, const Figures& f, const std::vector<Finding>& findings, double endedSeconds)
{
    Writer w;
    RunFamilies(w, r, endedSeconds);
    FindingFamilies(w, findings);
    if (f.periods) PeriodFamilies(w, *f.periods);
    CountFamilies(w, r);
    if (!r.clocks.empty()) ClockFamilies(w, r, f);
    if (!r.consistency.empty()) ConsistencyFamilies(w, r);
    if (r.timeSync) TimeSyncFamilies(w, *r.timeSync);
    if (r.timerResolution) TimerFamilies(w, *r.timerResolution);
    if (r.noise) NoiseFamilies(w, *r.noise);
    return w.Done();
}

std::string ToOpenMetrics(const RunOutcome& outcome)
{
    // Apart from the figures' families: the figures of the last complete
    // run stay in their own file, beside this one.
    Writer w;
    w.Family(kPrefix + "last_run_status", "gauge",
             "The exit status of the latest run, by what ended it early (empty for a run that got to its end).");
    w.Sample(kPrefix + "last_run_status", Label("step", outcome.step), outcome.status);
    w.Family(kPrefix + "last_run_published", "gauge",
             "1 when the latest run's figures were written; 0 when the figures are an earlier run's.");
    w.Sample(kPrefix + "last_run_published", "", outcome.published ? 1 : 0);
    w.Family(kPrefix + "last_run_timestamp_seconds", "gauge", "When the latest run ended, in seconds since 1970.");
    w.Sample(kPrefix + "last_run_timestamp_seconds", "", outcome.endedSeconds);
    return w.Done();
}

}  // namespace report
