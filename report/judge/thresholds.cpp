/*
 * Holds each threshold against the results of a run and collects a line of text for one that is
 * met or cannot be judged. The threshold's figure name picks the source: the findings, a lateness
 * statistic, the noise of the CPUs or, last, a count from the results. Findings are compared by
 * severity, the other three through one shared comparison. Where a measurement is absent, the line
 * gives the reason, so that the threshold does not pass unnoticed.
 */
#include "report/judge/thresholds.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace report {

namespace {

// True is the condition that trips the threshold: with > and a bound of 500, 612 gives true and
// 500 gives false.
bool Exceeds(double value, const std::string& op, double bound)
{
    if (op == ">") return value > bound;
    if (op == ">=") return value >= bound;
    if (op == "<") return value < bound;
    if (op == "<=") return value <= bound;
    return value == bound;
}

// Empty means that there is no value to compare; the caller then takes the reason from Unjudged,
// so a name added here may need its case there.
std::optional<double> Count(const std::string& name, const Results& r)
{
    if (name == "backward_steps") return static_cast<double>(r.backwardSteps + r.ClockBackwardSteps());
    if (name == "inversions") {
        // No count rather than 0, which would read as a check that ran and found nothing.
        return r.consistency.empty() ? std::nullopt : std::optional(static_cast<double>(r.Inversions()));
    }
    if (name == "failed_reads") return static_cast<double>(r.failedReads);
    if (name == "noise_gaps") {
        const CpuNoise* noisiest = r.noise ? r.noise->Noisiest() : nullptr;
        if (noisiest == nullptr) return std::nullopt;
        // The largest count of a single CPU, not the sum: 3, 9 and 4 gaps give 9.
        std::int64_t gaps = 0;
        for (const CpuNoise& c : r.noise->cpus) gaps = std::max(gaps, c.loop.gaps);
        return static_cast<double>(gaps);
    }
    // The names below read r.periods, so this test must stay ahead of them; those above are
    // answered without it.
    if (!r.periods) return std::nullopt;
    if (name == "failed_periods") return static_cast<double>(r.periods->failed);
    if (name == "implausible_periods") return static_cast<double>(r.periods->implausible);
    if (name == "overruns") return static_cast<double>(r.periods->overruns);
    if (name == "stopped_periods") return static_cast<double>(r.periods->stopped);
    return std::nullopt;
}

// Why a count cannot be judged: the part of the run that counts it did not
// run.
std::string Unjudged(const std::string& name, const Results& r)
{
    if (name == "inversions") {
        return "the consistency check did not run" + (r.consistencyNote.empty() ? "" : " (" + r.consistencyNote + ")");
    }
    if (name.starts_with("noise_")) return "the noise check did not run (--noise)";
    if (name != "backward_steps" && name != "failed_reads" && !r.periods) return "no period was measured";
    return "the run did not measure it";
}

// The format must take a string and then a floating-point number. Text beyond 255 characters is
// cut off.
std::string Line(const char* format, const std::string& a, double b)
{
    char text[256];
    std::snprintf(text, sizeof text, format, a.c_str(), b);
    return text;
}

}  // namespace

std::vector<std::string> ExceededThresholds(const std::vector<Threshold>& thresholds, const Results& r,
                                            const Figures& f, const std::vector<Finding>& findings)
{
    std::vector<std::string> exceeded;
    for (const Threshold& t : thresholds) {
        if (t.figure == "finding") {
            for (const Finding& finding : findings) {
                // The operator is not consulted: a severity at or above the bound counts. The
                // first such finding is the one quoted, even if a graver one follows.
                if (static_cast<double>(finding.severity) >= t.bound) {
                    exceeded.push_back(t.text + ": " + SeverityName(finding.severity) + " [" + finding.code + "] "
                                       + finding.sentence);
                    break;
                }
            }
        } else if (const Statistic* statistic = LatenessStatistic(t.figure)) {
            const Figure* figure = f.periods ? f.periods->lateness.Find(*statistic) : nullptr;
            if (figure == nullptr) {
                exceeded.push_back(t.text + ": cannot be judged: no period was measured");
            } else if (!figure->value) {
                exceeded.push_back(t.text + ": cannot be judged: " + statistic->label + " needs "
                                   + std::to_string(figure->needs) + " periods, the run measured "
                                   + std::to_string(f.periods->measured));
            } else if (Exceeds(figure->value->InNs(), t.op, t.bound)) {
                // Compared in nanoseconds but written in microseconds: 612000 ns reads 612.0 us.
                exceeded.push_back(
                    Line("%s lateness was %.1f us", t.text + ": the " + statistic->label, figure->value->InUs()));
            }
        } else if (t.figure == kThresholdNoiseMax || t.figure == kThresholdNoisePercent) {
            const CpuNoise* noisiest = r.noise ? r.noise->Noisiest() : nullptr;
            if (noisiest == nullptr) {
                exceeded.push_back(t.text + ": cannot be judged: " + Unjudged(t.figure, r));
                continue;
            }
            // The worst CPU's figure: its largest gap, or its share lost.
            double worst = 0;
            for (const CpuNoise& c : r.noise->cpus) {
                // The unit follows the figure, nanoseconds or per cent, so a share of 0.002
                // becomes 0.2. A CPU without recorded gaps counts as 0.
                const double value = t.figure == kThresholdNoiseMax
                                         ? static_cast<double>(c.loop.gapsNs.Count() ? c.loop.gapsNs.Max() : 0)
                                         : 100 * c.loop.Share();
                worst = std::max(worst, value);
            }
            if (Exceeds(worst, t.op, t.bound)) {
                exceeded.push_back(t.figure == kThresholdNoiseMax
                                       ? Line("%s: the largest gap was %.1f us", t.text, worst / 1e3)
                                       : Line("%s: %.3f %% of a CPU's time was lost", t.text, worst));
            }
        } else if (const std::optional<double> count = Count(t.figure, r)) {
            if (Exceeds(*count, t.op, t.bound)) exceeded.push_back(Line("%s: it was %.0f", t.text, *count));
        } else {
            exceeded.push_back(t.text + ": cannot be judged: " + Unjudged(t.figure, r));
        }
    }
    return exceeded;
}

}  // namespace report
