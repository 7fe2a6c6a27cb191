/*
 * Turns --fail-if texts into thresholds and tests a finished comparison against them. Parsing
 * splits a text at its first < or >, reduces the left side to a row's key and reads the right side
 * as a percentage, a duration or a whole number, depending on the figure's kind. The check later
 * finds the row by that key, so the names accepted here must equal the keys that the rows carry.
 * Nothing is kept between calls.
 */
#include "report/compare/compare.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <string_view>

#include "report/options/options.h"

namespace report::compare {

namespace {

// The figures of a comparison's rows that a threshold can name.
constexpr std::string_view kDurations[] = {"median", "p95", "p99", "p99_9", "max", "mean", "read_cost", "steal"};
constexpr std::string_view kCounts[] = {"overruns", "failed_periods", "stopped_periods"};

bool OneOf(std::string_view name, const auto& names)
{
    // The list arrives by reference and so stays an array of known length, which std::end needs;
    // the two lists differ in length.
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

}  // namespace

std::string ChangeFigureNames()
{
    // Written by hand, so a figure added to either list above must be added here too. It shows
    // p99.9, which the parser maps to the key p99_9.
    return "median, p95, p99, p99.9, max, mean, overruns, failed_periods, stopped_periods, read_cost, steal";
}

Outcome<ChangeThreshold> ParseChangeThreshold(const std::string& text)
{
    const auto refused = [&](const std::string& why) { return Failure{"'" + text + "': " + why}; };
    const std::size_t opAt = text.find_first_of("<>");
    if (opAt == std::string::npos) return refused("not FIGURE_change>BOUND, such as p99_change>10%");
    ChangeThreshold t;
    t.text = text;
    std::string name = text.substr(0, opAt);
    // For "p99_change>=10%" the operator is found at index 10 and the = after it makes op two
    // characters long, which leaves "10%" as the bound and "p99_change" as the name.
    const bool orEqual = opAt + 1 < text.size() && text[opAt + 1] == '=';
    t.op = text.substr(opAt, orEqual ? 2 : 1);
    std::string bound = text.substr(opAt + t.op.size());
    constexpr std::string_view kSuffix = "_change";
    if (!name.ends_with(kSuffix)) return refused("the figure must end in _change, such as p99_change");
    name.resize(name.size() - kSuffix.size());
    if (name == "p99.9") name = "p99_9";
    if (name == "p50") name = "median";
    const bool count = OneOf(name, kCounts);
    const bool duration = OneOf(name, kDurations);
    if (!count && !duration) return refused("no figure " + name + "; one of " + ChangeFigureNames());
    t.figure = name;
    // A bound may be negative: p99_change<-10% asks for an improvement.
    const bool negative = bound.starts_with('-');
    // The sign comes off first because the digit checks below admit no minus; it is put back when
    // t.bound is set.
    if (negative) bound.erase(0, 1);
    double value = 0;
    if (bound.ends_with('%')) {
        t.percent = true;
        bound.pop_back();
        if (bound.empty() || bound.find_first_not_of("0123456789.") != std::string::npos
            || std::count(bound.begin(), bound.end(), '.') > 1 || bound.size() > 12) {
            return refused("'" + bound + "%' is not a percentage such as 10%");
        }
        value = std::stod(bound);
    } else if (duration && bound == "0") {
        value = 0;  // no unit needed: any change at all
    } else if (duration) {
        const auto ns = ParseDuration(bound);
        if (!ns) return refused("'" + bound + "' is not a percentage such as 10% or a duration such as 50us");
        value = static_cast<double>(*ns);
    } else {
        // At most 15 digits, which a double holds exactly, so a count's bound is not rounded.
        if (bound.empty() || bound.find_first_not_of("0123456789") != std::string::npos || bound.size() > 15) {
            return refused("'" + bound + "' is not a percentage such as 10% or a whole number");
        }
        value = std::stod(bound);
    }
    t.bound = negative ? -value : value;
    return t;
}

std::vector<std::string> CrossedThresholds(const std::vector<ChangeThreshold>& thresholds, const Comparison& comparison)
{
    std::vector<std::string> lines;
    for (const ChangeThreshold& t : thresholds) {
        const auto row = std::find_if(comparison.rows.begin(), comparison.rows.end(),
                                      [&](const Row& r) { return r.key == t.figure; });
        // A figure without a row is passed over silently, whereas a row that lacks a value on one
        // side yields a line below.
        if (row == comparison.rows.end()) continue;
        std::optional<double> change = t.percent ? row->ChangePercent() : row->Change();
        // With overruns going from 0 to 3, the percentage is missing but the change is 3, so it
        // becomes +infinity and exceeds a bound of 10%.
        if (t.percent && !change && row->Change()) {
            // A growth from 0 is beyond any percentage; no change from 0 is none.
            change = *row->Change() == 0 ? 0.0 : std::copysign(std::numeric_limits<double>::infinity(), *row->Change());
        }
        if (!change) {
            lines.push_back(t.text + ": " + row->label + " is not in both runs, so it cannot pass");
            continue;
        }
        const double v = *change;
        const bool crossed = t.op == ">"    ? v > t.bound
                             : t.op == ">=" ? v >= t.bound
                             : t.op == "<"  ? v < t.bound
                                            : v <= t.bound;
        if (!crossed) continue;
        // A change that the runs' noise can explain crosses nothing.
        const bool judged = row->Judged();
        // An unjudged row does get through here: its change counts as it stands, and its line
        // leaves out "beyond the noise".
        if (judged && row->verdict == Verdict::Within) continue;
        // A growth from 0 has no percentage: its change in its own unit.
        const bool fromZero = t.percent && std::isinf(v);
        const double shown = fromZero ? *row->Change() : v;
        char change_text[64];
        if (t.percent && !fromZero) {
            std::snprintf(change_text, sizeof change_text, "%+.1f %%", shown);
        } else if (row->duration) {
            // Durations are held in nanoseconds, so a change of 60000 is shown as "+60 us".
            std::snprintf(change_text, sizeof change_text, "%+.4g us%s", shown / 1e3, fromZero ? " from 0" : "");
        } else {
            std::snprintf(change_text, sizeof change_text, "%+.0f%s", shown, fromZero ? " from 0" : "");
        }
        lines.push_back(t.text + ": the " + row->label + " changed by " + change_text
                        + (judged ? ", beyond the noise" : ""));
    }
    return lines;
}

}  // namespace report::compare
