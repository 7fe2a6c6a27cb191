#include "report/thresholds.h"

#include <cstdio>
#include <optional>

namespace report {

namespace {

bool Exceeds(double value, const std::string& op, double bound)
{
    if (op == ">") return value > bound;
    if (op == ">=") return value >= bound;
    if (op == "<") return value < bound;
    if (op == "<=") return value <= bound;
    return value == bound;
}

std::optional<double> Count(const std::string& name, const Results& r)
{
    if (name == "backward_steps") return static_cast<double>(r.backwardSteps + r.ClockBackwardSteps());
    if (name == "inversions") return static_cast<double>(r.Inversions());
    if (name == "failed_reads") return static_cast<double>(r.failedReads);
    if (name == "failed_periods") return r.periods ? std::optional(static_cast<double>(r.periods->failed)) : std::nullopt;
    return std::nullopt;
}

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
                exceeded.push_back(Line("%s lateness was %.1f us", t.text + ": the " + statistic->label,
                                        figure->value->InUs()));
            }
        } else if (const std::optional<double> count = Count(t.figure, r)) {
            if (Exceeds(*count, t.op, t.bound)) exceeded.push_back(Line("%s: it was %.0f", t.text, *count));
        } else {
            exceeded.push_back(t.text + ": cannot be judged: the run did not measure it");
        }
    }
    return exceeded;
}

}  // namespace report
