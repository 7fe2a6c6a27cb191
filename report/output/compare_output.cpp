#include "report/output/compare_output.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/figures/figures.h"

namespace report::compare {

namespace {

// Text from a document, fit for a terminal: a control character (an escape
// sequence could rewrite the screen) becomes '?'.
std::string Printable(std::string text)
{
    for (char& ch : text) {
        const auto byte = static_cast<unsigned char>(ch);
        if (byte < 0x20 || byte == 0x7f) ch = '?';
    }
    return text;
}

std::string Value(const Row& row, double value)
{
    if (row.duration) return DurationInWords(Duration::FromNs(value));
    char text[32];
    std::snprintf(text, sizeof text, "%.0f", value);
    return text;
}

std::string Signed(const Row& row, double change)
{
    return (change > 0 ? "+" : "") + Value(row, change);
}

// The change relative to the old value; a growth from 0 has none, and says so.
std::string Percent(const Row& row)
{
    const std::optional<double> percent = row.ChangePercent();
    if (!percent) return row.old && *row.old == 0 && row.now && *row.now != 0 ? "from 0" : "";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f %%", *percent);
    return text;
}

std::string Pad(const std::string& text, std::size_t width)
{
    // The table's texts are ASCII: one byte, one column.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string PValue(double p)
{
    char text[32];
    std::snprintf(text, sizeof text, "p=%.3f", p);
    return text;
}

std::string VerdictText(const Row& row, bool onePair)
{
    std::string text(row.verdict == Verdict::Within && !onePair ? "~" : VerdictName(row.verdict));
    std::string notes;
    if (row.p) notes = PValue(*row.p);
    if (!row.why.empty()) notes += (notes.empty() ? "" : ", ") + row.why;
    if (!notes.empty()) text += " (" + notes + ")";
    return text;
}

std::string Version(const RunHeader& run)
{
    return " (timercheck-report " + (run.version.empty() ? "?" : run.version) + ")";
}

std::string Header(const RunHeader& run, bool withVersion)
{
    std::string text = run.name;
    if (withVersion) text += Version(run);
    if (run.partial) text += ", partial" + (run.endedBy.empty() ? "" : ": " + run.endedBy);
    return Printable(text);
}

// A side's runs on one line: their version once where they share it.
std::string Side(const std::vector<RunHeader>& runs)
{
    if (runs.size() == 1) return Header(runs[0], true);
    const bool oneVersion =
        std::all_of(runs.begin(), runs.end(), [&](const RunHeader& r) { return r.version == runs[0].version; });
    std::string text = std::to_string(runs.size()) + " runs: ";
    for (std::size_t i = 0; i < runs.size(); ++i) text += (i ? ", " : "") + Header(runs[i], !oneVersion);
    if (oneVersion) text += Printable(Version(runs[0]));
    return text;
}

std::string AllowancesText()
{
    std::string text;
    for (const Allowance& a : Allowances()) {
        char share[48];
        std::snprintf(share, sizeof share, "%s%.0f %% of the %.*s", text.empty() ? "" : ", ", a.share * 100,
                      static_cast<int>(a.key.size()), a.key.data());
        text += share;
    }
    return text;
}

nlohmann::ordered_json Maybe(const std::optional<double>& value)
{
    if (!value || !std::isfinite(*value)) return nullptr;
    return *value;
}

nlohmann::ordered_json IntervalJson(const std::optional<Interval>& interval)
{
    if (!interval) return nullptr;
    return nlohmann::ordered_json::array({interval->low, interval->high});
}

nlohmann::ordered_json RunsJson(const std::vector<RunHeader>& runs)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const RunHeader& run : runs) {
        list.push_back({{"file", run.name},
                        {"version", run.version},
                        {"partial", run.partial},
                        {"ended_by",
                         run.endedBy.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(run.endedBy)}});
    }
    return list;
}

nlohmann::ordered_json Values(const std::vector<double>& values)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const double v : values) list.push_back(v);
    return list;
}

nlohmann::ordered_json DifferencesJson(const std::vector<SettingDifference>& differences)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const SettingDifference& d : differences)
        list.push_back({{"setting", d.setting}, {"old", d.old}, {"new", d.now}});
    return list;
}

nlohmann::ordered_json FindingsJson(const std::vector<FindingCode>& codes)
{
    nlohmann::ordered_json list = nlohmann::ordered_json::array();
    for (const FindingCode& f : codes) list.push_back({{"code", f.code}, {"severity", f.severity}});
    return list;
}

std::string FindingsText(const std::vector<FindingCode>& codes)
{
    if (codes.empty()) return "none";
    std::string text;
    for (const FindingCode& f : codes) text += (text.empty() ? "" : ", ") + f.code + " (" + f.severity + ")";
    return Printable(text);
}

}  // namespace

std::string CompareText(const Comparison& c, const std::vector<std::string>& crossed)
{
    const bool onePair = c.OnePair();
    std::string text = "Old: " + Side(c.old) + "\nNew: " + Side(c.now) + "\n\n";
    text += Pad("", 20) + Pad("old", 12) + Pad("new", 12) + Pad("change", 22) + "\n";
    if (!onePair) text += Pad("", 20) + "(the medians of the runs' values)\n";
    for (const Row& row : c.rows) {
        const std::optional<double> change = row.Change();
        std::string changeText;
        if (change) changeText = Pad(Signed(row, *change), 11) + Percent(row);
        std::string line = Pad(row.label, 20) + Pad(row.old ? Value(row, *row.old) : "n/a", 12)
                           + Pad(row.now ? Value(row, *row.now) : "n/a", 12) + Pad(changeText, 22)
                           + VerdictText(row, onePair);
        text += line + "\n";
    }
    text += "\nFindings gained: " + FindingsText(c.gained) + "\nFindings lost:   " + FindingsText(c.lost) + "\n";
    if (!c.settings.empty()) {
        text += "\nThe runs differ in:\n";
        for (const SettingDifference& d : c.settings)
            text += "  " + Pad(Printable(d.setting), 22) + Printable(d.old + " -> " + d.now) + "\n";
    }
    if (!c.withinSides.empty()) {
        text += "\nThe runs of a side differ among themselves (the first run's and another's):\n";
        for (const SettingDifference& d : c.withinSides)
            text += "  " + Pad(Printable(d.setting), 22) + Printable(d.old + " -> " + d.now) + "\n";
    }
    if (onePair) {
        text +=
            "\nbetter, worse: the change is beyond the runs' own noise (their 95 % intervals do not overlap) "
            "and beyond what runs of the same settings differ by ("
            + AllowancesText() + "); within noise: it is not. One run a side cannot show how much runs differ: compare "
            + std::to_string(kRunsForAVerdict) + " or more a side (OLD... -- NEW...) for a rank test.\n";
    } else {
        const bool ranked = std::any_of(c.rows.begin(), c.rows.end(), [](const Row& r) { return r.p.has_value(); });
        if (ranked) {
            text +=
                "\nbetter, worse: the rank test (Mann-Whitney U, two-sided) finds the new runs' values lower or "
                "higher than the old runs' at p < 0.05; ~: it finds no change.\n";
        } else {
            text += "\nToo few runs for a rank test, which needs " + std::to_string(kRunsForAVerdict)
                    + " a side: each pairing of an old and a new run is judged as one run a side, by the runs' own "
                      "noise and what runs of the same settings differ by (" + AllowancesText()
                    + "); better, worse: all the pairings call the change; ~: not all.\n";
        }
    }
    for (const std::string& line : crossed) text += "Crossed: " + line + "\n";
    return text;
}

std::string CompareJson(const Comparison& c, const std::vector<std::string>& crossed)
{
    nlohmann::ordered_json figures = nlohmann::ordered_json::array();
    for (const Row& row : c.rows) {
        figures.push_back(
            {{"name", row.key},
             {"unit", row.duration ? "ns" : "count"},
             {"old", Maybe(row.old)},
             {"new", Maybe(row.now)},
             {"change", Maybe(row.Change())},
             {"change_percent", Maybe(row.ChangePercent())},
             {"old_runs", Values(row.oldRuns)},
             {"new_runs", Values(row.newRuns)},
             {"old_interval", IntervalJson(row.oldInterval)},
             {"new_interval", IntervalJson(row.newInterval)},
             {"allowance_percent", row.allowance ? nlohmann::ordered_json(*row.allowance * 100) : nullptr},
             {"p_value", Maybe(row.p)},
             {"verdict", row.verdict == Verdict::Unjudged ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(VerdictName(row.verdict))},
             {"why", row.why.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row.why)}});
    }
    const nlohmann::ordered_json document = {
        {"comparison_version", 2},
        {"method", c.OnePair() ? "one run a side" : "rank test"},
        {"alpha", c.OnePair() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(kAlpha)},
        {"old", RunsJson(c.old)},
        {"new", RunsJson(c.now)},
        {"figures", figures},
        {"findings_gained", FindingsJson(c.gained)},
        {"findings_lost", FindingsJson(c.lost)},
        {"settings_differ", DifferencesJson(c.settings)},
        {"sides_differ", DifferencesJson(c.withinSides)},
        {"thresholds_crossed", crossed}};
    // Text from the documents may hold any bytes: replaced, never thrown on.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace report::compare
