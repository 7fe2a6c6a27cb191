#include "report/output/compare_output.h"

#include <nlohmann/json.hpp>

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

std::string Percent(const std::optional<double>& percent)
{
    if (!percent) return "";
    if (std::isinf(*percent)) return *percent > 0 ? "+inf %" : "-inf %";
    char text[32];
    std::snprintf(text, sizeof text, "%+.1f %%", *percent);
    return text;
}

std::string Pad(const std::string& text, std::size_t width)
{
    // The table's texts are ASCII: one byte, one column.
    return text.size() >= width ? text : text + std::string(width - text.size(), ' ');
}

std::string VerdictText(const Row& row)
{
    std::string text(VerdictName(row.verdict));
    if (row.verdict == Verdict::Unjudged && !row.why.empty()) text += " (" + row.why + ")";
    return text;
}

std::string Header(const RunHeader& run)
{
    std::string text = run.name + " (timercheck-report " + (run.version.empty() ? "?" : run.version) + ")";
    if (run.partial) text += ", partial" + (run.endedBy.empty() ? "" : ": " + run.endedBy);
    return Printable(text);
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

nlohmann::ordered_json RunJson(const RunHeader& run)
{
    return {{"file", run.name},
            {"version", run.version},
            {"partial", run.partial},
            {"ended_by", run.endedBy.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(run.endedBy)}};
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
    std::string text = "Old: " + Header(c.old) + "\nNew: " + Header(c.now) + "\n\n";
    text += Pad("", 20) + Pad("old", 12) + Pad("new", 12) + Pad("change", 22) + "\n";
    for (const Row& row : c.rows) {
        const std::optional<double> change = row.Change();
        std::string changeText;
        if (change) changeText = Pad(Signed(row, *change), 11) + Percent(row.ChangePercent());
        std::string line = Pad(row.label, 20) + Pad(row.old ? Value(row, *row.old) : "n/a", 12)
                           + Pad(row.now ? Value(row, *row.now) : "n/a", 12) + Pad(changeText, 22) + VerdictText(row);
        text += line + "\n";
    }
    text += "\nFindings gained: " + FindingsText(c.gained) + "\nFindings lost:   " + FindingsText(c.lost) + "\n";
    if (!c.settings.empty()) {
        text += "\nThe runs differ in:\n";
        for (const SettingDifference& d : c.settings)
            text += "  " + Pad(Printable(d.setting), 22) + Printable(d.old + " -> " + d.now) + "\n";
    }
    text +=
        "\nbetter, worse: the change is beyond the noise (the runs' 95 % intervals from their own counts do not "
        "overlap); within noise: it is not.\n";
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
             {"old_interval", IntervalJson(row.oldInterval)},
             {"new_interval", IntervalJson(row.newInterval)},
             {"verdict", row.verdict == Verdict::Unjudged ? nlohmann::ordered_json(nullptr)
                                                          : nlohmann::ordered_json(VerdictName(row.verdict))},
             {"why", row.why.empty() ? nlohmann::ordered_json(nullptr) : nlohmann::ordered_json(row.why)}});
    }
    nlohmann::ordered_json settings = nlohmann::ordered_json::array();
    for (const SettingDifference& d : c.settings)
        settings.push_back({{"setting", d.setting}, {"old", d.old}, {"new", d.now}});
    const nlohmann::ordered_json document = {{"comparison_version", 1},
                                             {"old", RunJson(c.old)},
                                             {"new", RunJson(c.now)},
                                             {"figures", figures},
                                             {"findings_gained", FindingsJson(c.gained)},
                                             {"findings_lost", FindingsJson(c.lost)},
                                             {"settings_differ", settings},
                                             {"thresholds_crossed", crossed}};
    // Text from the documents may hold any bytes: replaced, never thrown on.
    return document.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

}  // namespace report::compare
