#include "report/output/html.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string_view>

#include "report/stats/timeline.h"

namespace report {

namespace {

// Text from the run and the system, fit for HTML: the five characters
// that carry meaning escaped. Everything that is not the page's own
// markup passes here.
std::string Escape(std::string_view text)
{
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        case '\'': out += "&#39;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string Printf(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Number(double value)
{
    return Printf("%.6g", value);
}

// A figure for a program that reads the page, in full: a bar's bound of
// 2^20 us is 1048576, not 1.04858e+06.
std::string ExactNumber(double value)
{
    return Printf("%.17g", value);
}

std::string Words(double ns)
{
    return Escape(DurationInWords(Duration::FromNs(ns)));
}

const char* kStyle =
    "body{font-family:system-ui,sans-serif;margin:2em auto;max-width:1100px;color:#222;line-height:1.4}"
    "h1{font-size:1.5em}h2{font-size:1.2em;margin-top:2em;border-bottom:1px solid #ccc}"
    ".headline{font-size:1.1em;background:#f4f4f4;padding:.6em 1em;border-radius:4px}"
    ".partial{background:#fff3cd;padding:.5em 1em;border-left:4px solid #e0a800}"
    "li.problem{border-left:4px solid #c0392b}li.warning{border-left:4px solid #e0a800}"
    "li.info{border-left:4px solid #2e86c1}li{list-style:none;padding:.3em .8em;margin:.4em 0}"
    ".remedy{color:#444;font-size:.95em}.code{font-family:monospace;font-weight:bold}"
    "table{border-collapse:collapse;font-size:.9em}td,th{padding:.2em .6em;border-bottom:1px solid #ddd;"
    "text-align:right}td:first-child,th:first-child{text-align:left}"
    "svg{font:11px sans-serif}.bar{fill:#4a7fb5}.maxbar{fill:#9ab7d3}.p99{fill:none;stroke:#c0392b;"
    "stroke-width:1.5}.overrun{fill:#c0392b}.stopped{fill:#bbb;opacity:.6}.mark{stroke:#222;"
    "stroke-dasharray:3 2}.axis{stroke:#888}.note{color:#555;font-size:.9em}";

std::string Headline(const Results& r, const Figures& f)
{
    std::string text;
    if (!f.periods || f.periods->lateness.count == 0) return "<p class=\"headline\">No timer period was measured.</p>";
    const PeriodFigures& p = *f.periods;
    text += "<p class=\"headline\">Lateness at " + Words(p.interval.InNs()) + ": ";
    bool first = true;
    for (const Figure& figure : p.lateness.figures) {
        if (figure.statistic == &kMin || figure.statistic == &kMean || figure.statistic == &kP95) continue;
        text += std::string(first ? "" : ", ") + figure.statistic->label + " ";
        text += figure.value ? Words(figure.value->InNs()) : "n/a";
        first = false;
    }
    text += Printf(" over %.0f periods", static_cast<double>(p.measured));
    text += Printf("; overruns %.0f", static_cast<double>(p.overruns));
    text += Printf(", failed periods %.0f", static_cast<double>(p.failed));
    text += Printf(", stopped periods %.0f", static_cast<double>(p.stopped));
    text += Printf("; failed reads %.0f", static_cast<double>(r.failedReads));
    text += Printf(", backward steps %.0f.</p>", static_cast<double>(r.backwardSteps + r.ClockBackwardSteps()));
    return text;
}

std::string FindingsHtml(const std::vector<Finding>& findings)
{
    std::string html = "<section id=\"findings\"><h2>Findings</h2>";
    if (findings.empty()) return html + "<p>None: nothing in this run calls for a change.</p></section>";
    html += "<ul>";
    for (const Finding& finding : findings) {
        const char* severity = SeverityName(finding.severity);
        html += std::string("<li class=\"") + severity + "\"><span class=\"code\">" + severity + " ["
                + Escape(finding.code) + "]</span> " + Escape(finding.sentence);
        if (!finding.remedy.empty()) html += "<div class=\"remedy\">What to do: " + Escape(finding.remedy) + "</div>";
        html += "</li>";
    }
    return html + "</ul></section>";
}

// Where a lateness falls on the histogram's axis, in rows from the first
// row's left edge: the rows are powers of two of microseconds.
double RowPosition(const std::vector<HistogramRow>& rows, double ns)
{
    const double us = ns / 1e3;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double top = rows[i].leUs;
        if (top == 0) {
            if (us <= 0) return static_cast<double>(i) + 0.5;
            continue;
        }
        const double bottom = (i > 0 && rows[i - 1].leUs > 0) ? rows[i - 1].leUs : top / 2;
        if (us <= top) {
            const double fraction = us <= bottom ? 0 : std::log2(us / bottom) / std::log2(top / bottom);
            return static_cast<double>(i) + std::clamp(fraction, 0.0, 1.0);
        }
    }
    return static_cast<double>(rows.size());
}

std::string RowLabel(double leUs)
{
    if (leUs == 0) return "early";
    if (leUs < 1e3) return Printf("%g us", leUs);
    if (leUs < 1e6) return Printf("%.4g ms", leUs / 1e3);
    return Printf("%.4g s", leUs / 1e6);
}

std::string HistogramSvg(const Periods& periods, const PeriodFigures& f)
{
    const std::vector<HistogramRow> rows = PowerOfTwoRows(periods.latenessNs);
    if (rows.empty()) return {};
    std::uint64_t most = 1;
    for (const HistogramRow& row : rows) most = std::max(most, row.count);
    constexpr double kBar = 64, kLeft = 40, kTop = 58;
    const double width = kLeft + kBar * static_cast<double>(rows.size()) + 20;
    const double height = kTop + kHistogramHeight + 40;
    std::string svg = "<svg id=\"histogram\" role=\"img\" width=\"" + Number(width) + "\" height=\"" + Number(height)
                      + "\" viewBox=\"0 0 " + Number(width) + " " + Number(height) + "\">";
    svg += "<title>Lateness histogram: wake-ups per power of two of microseconds, counts on a log scale</title>";
    const double base = kTop + kHistogramHeight;
    svg += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(base) + "\" x2=\"" + Number(width - 20)
           + "\" y2=\"" + Number(base) + "\"/>";
    for (std::size_t i = 0; i < rows.size(); ++i) {
        const double h = BarHeight(rows[i].count, most);
        const double x = kLeft + kBar * static_cast<double>(i);
        const std::string label = RowLabel(rows[i].leUs);
        svg += "<rect class=\"bar\" x=\"" + Number(x + 2) + "\" y=\"" + Number(base - h) + "\" width=\""
               + Number(kBar - 4) + "\" height=\"" + Number(h) + "\" data-le-us=\"" + ExactNumber(rows[i].leUs)
               + "\" data-count=\"" + Printf("%.0f", static_cast<double>(rows[i].count)) + "\"><title>"
               + (rows[i].leUs == 0 ? "early" : "&lt;= " + label) + ": "
               + Printf("%.0f", static_cast<double>(rows[i].count)) + " wake-ups</title></rect>";
        svg += "<text x=\"" + Number(x + kBar / 2) + "\" y=\"" + Number(base + 14) + "\" text-anchor=\"middle\">"
               + label + "</text>";
        if (rows[i].count > 0) {
            svg += "<text x=\"" + Number(x + kBar / 2) + "\" y=\"" + Number(base - h - 3) + "\" text-anchor=\"middle\">"
                   + Printf("%.0f", static_cast<double>(rows[i].count)) + "</text>";
        }
    }
    // The percentiles that the run carries, marked on the same axis, each
    // label a line above the one before so that close ones stay apart.
    double labelY = kTop - 18;
    for (const Figure& figure : f.lateness.figures) {
        const Statistic* s = figure.statistic;
        if (!figure.value || (s != &kMedian && s != &kP99 && s != &kP999)) continue;
        const double x = kLeft + kBar * RowPosition(rows, figure.value->InNs());
        svg += "<line class=\"mark\" x1=\"" + Number(x) + "\" y1=\"" + Number(labelY) + "\" x2=\"" + Number(x)
               + "\" y2=\"" + Number(base) + "\" data-statistic=\"" + s->key + "\"/>";
        svg += "<text x=\"" + Number(x + 3) + "\" y=\"" + Number(labelY) + "\">" + s->label + " "
               + Words(figure.value->InNs()) + "</text>";
        labelY -= 13;
    }
    return svg + "</svg>";
}

// A lateness on the over-time plot's log axis, from 1 us to `topNs`.
double LogY(double ns, double topNs, double height)
{
    const double low = std::log10(1e3), high = std::log10(std::max(topNs, 1e4));
    const double v = std::log10(std::max(ns, 1e3));
    return height * (1 - (v - low) / (high - low));
}

std::string OverTimeSvg(const Timeline& timeline)
{
    const std::vector<Timeline::Bin> bins = timeline.Bins();
    if (bins.empty()) return {};
    double top = 1e4;
    for (const Timeline::Bin& bin : bins) top = std::max(top, static_cast<double>(bin.maxNs));
    top *= 1.5;
    constexpr double kLeft = 60, kTop = 10, kHeight = 220, kWidth = 960;
    const double step = kWidth / static_cast<double>(bins.size());
    const double binSeconds = Duration::FromNs(static_cast<double>(timeline.BinNs())).InSeconds();
    std::string svg = "<svg id=\"over-time\" role=\"img\" width=\"" + Number(kLeft + kWidth + 20) + "\" height=\""
                      + Number(kTop + kHeight + 40) + "\">";
    svg +=
        "<title>Lateness over the run: each bin's largest lateness (bars) and p99 (line), on a log scale; "
        "overruns in red, stopped periods in grey</title>";
    for (const double tick : {1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10}) {
        if (tick > top) break;
        const double y = kTop + LogY(tick, top, kHeight);
        svg += "<line class=\"axis\" x1=\"" + Number(kLeft) + "\" y1=\"" + Number(y) + "\" x2=\""
               + Number(kLeft + kWidth) + "\" y2=\"" + Number(y) + "\" opacity=\".3\"/><text x=\"" + Number(kLeft - 4)
               + "\" y=\"" + Number(y + 4) + "\" text-anchor=\"end\">" + Words(tick) + "</text>";
    }
    std::string p99;
    for (std::size_t i = 0; i < bins.size(); ++i) {
        const Timeline::Bin& bin = bins[i];
        const double x = kLeft + step * static_cast<double>(i);
        const double at = static_cast<double>(bin.startNs) / 1e9;
        if (bin.stopped > 0) {
            svg += "<rect class=\"stopped\" x=\"" + Number(x) + "\" y=\"" + Number(kTop) + "\" width=\"" + Number(step)
                   + "\" height=\"" + Number(kHeight) + "\" data-start-seconds=\"" + Number(at) + "\" data-stopped=\""
                   + Number(static_cast<double>(bin.stopped)) + "\"><title>" + Number(at)
                   + " s: " + Number(static_cast<double>(bin.stopped)) + " stopped periods</title></rect>";
        }
        if (bin.wakeups > 0) {
            const double y = kTop + LogY(static_cast<double>(bin.maxNs), top, kHeight);
            svg +=
                "<rect class=\"maxbar\" x=\"" + Number(x + step * 0.1) + "\" y=\"" + Number(y) + "\" width=\""
                + Number(std::max(step * 0.8, 0.5)) + "\" height=\"" + Number(kTop + kHeight - y)
                + "\" data-start-seconds=\"" + Number(at) + "\" data-max-ms=\""
                + Number(static_cast<double>(bin.maxNs) / 1e6) + "\"><title>" + Number(at) + " s: "
                + Number(static_cast<double>(bin.wakeups)) + " wake-ups, max " + Words(static_cast<double>(bin.maxNs))
                + (bin.p99Ns ? ", p99 " + Words(static_cast<double>(*bin.p99Ns)) : std::string()) + "</title></rect>";
        }
        if (bin.p99Ns) {
            p99 +=
                Number(x + step / 2) + "," + Number(kTop + LogY(static_cast<double>(*bin.p99Ns), top, kHeight)) + " ";
        }
        if (bin.overruns > 0) {
            svg += "<rect class=\"overrun\" x=\"" + Number(x) + "\" y=\"" + Number(kTop + kHeight + 2) + "\" width=\""
                   + Number(std::max(step, 1.0)) + "\" height=\"6\" data-start-seconds=\"" + Number(at)
                   + "\" data-overruns=\"" + Number(static_cast<double>(bin.overruns)) + "\"><title>" + Number(at)
                   + " s: " + Number(static_cast<double>(bin.overruns)) + " overruns</title></rect>";
        }
    }
    if (!p99.empty()) svg += "<polyline class=\"p99\" points=\"" + p99 + "\"/>";
    svg += "<text x=\"" + Number(kLeft) + "\" y=\"" + Number(kTop + kHeight + 24) + "\">0 s</text><text x=\""
           + Number(kLeft + kWidth) + "\" y=\"" + Number(kTop + kHeight + 24) + "\" text-anchor=\"end\">"
           + Number(binSeconds * static_cast<double>(bins.size())) + " s (bins of " + Number(binSeconds) + " s)</text>";
    return svg + "</svg>";
}

// With --per-cpu: a row per CPU, a cell per bin, coloured by its largest
// lateness on a log scale from 10 us (pale) to 10 ms and over (dark).
std::string HeatMapSvg(const std::vector<CpuPeriods>& cpus)
{
    if (cpus.empty()) return {};
    std::size_t columns = 0;
    std::int64_t binNs = Timeline::kFirstBinNs;
    for (const CpuPeriods& c : cpus) binNs = std::max(binNs, c.periods.timeline.BinNs());
    // Every row at the widest bins of them all, so that a column is one
    // span of time.
    std::vector<std::vector<Timeline::Bin>> rows;
    for (const CpuPeriods& c : cpus) {
        Timeline aligned = c.periods.timeline;
        aligned.WidenTo(binNs);
        rows.push_back(aligned.Bins());
        columns = std::max(columns, rows.back().size());
    }
    if (columns == 0) return {};
    constexpr double kLeft = 60, kCell = 14, kWidth = 960;
    const double cell = std::min(kCell * 4, kWidth / static_cast<double>(columns));
    std::string svg = "<svg id=\"heat-map\" role=\"img\" width=\""
                      + Number(kLeft + cell * static_cast<double>(columns) + 20) + "\" height=\""
                      + Number(kCell * static_cast<double>(cpus.size()) + 20) + "\">";
    svg += "<title>Largest lateness per CPU and bin: pale 10 us or less, dark 10 ms or more</title>";
    for (std::size_t r = 0; r < rows.size(); ++r) {
        const double y = kCell * static_cast<double>(r);
        svg += "<text x=\"" + Number(kLeft - 4) + "\" y=\"" + Number(y + kCell - 3) + "\" text-anchor=\"end\">CPU "
               + Number(cpus[r].cpu) + "</text>";
        for (std::size_t i = 0; i < rows[r].size(); ++i) {
            const Timeline::Bin& bin = rows[r][i];
            if (bin.wakeups == 0) continue;
            const double level =
                std::clamp((std::log10(std::max(static_cast<double>(bin.maxNs), 1.0)) - 4) / 3, 0.0, 1.0);
            const int light = static_cast<int>(std::lround(92 - 62 * level));
            svg += "<rect x=\"" + Number(kLeft + cell * static_cast<double>(i)) + "\" y=\"" + Number(y) + "\" width=\""
                   + Number(cell) + "\" height=\"" + Number(kCell - 1) + "\" fill=\"hsl(" + Number(50 - 50 * level)
                   + ",85%," + Number(light) + "%)\" data-cpu=\"" + Number(cpus[r].cpu) + "\" data-max-ms=\""
                   + Number(static_cast<double>(bin.maxNs) / 1e6) + "\"><title>CPU " + Number(cpus[r].cpu) + ", "
                   + Number(static_cast<double>(bin.startNs) / 1e9) + " s: max " + Words(static_cast<double>(bin.maxNs))
                   + "</title></rect>";
        }
    }
    return svg + "</svg>";
}

std::string ClocksHtml(const Results& r, const Figures& f)
{
    if (r.clocks.empty()) return {};
    std::string html =
        "<section id=\"clocks\"><h2>Clocks</h2><table><tr><th>clock</th><th>declared</th>"
        "<th>read cost</th><th>p99</th><th>step</th><th>equal</th><th>back</th><th>good for</th></tr>";
    for (std::size_t i = 0; i < r.clocks.size(); ++i) {
        const ClockFigures& c = r.clocks[i];
        html += "<tr><td>" + Escape(c.traits.name) + (c.traits.componentCounter ? " *" : "") + "</td>";
        if (!c.Measured()) {
            html += "<td colspan=\"7\">" + Escape(c.available ? c.failed : c.missing) + "</td></tr>";
            continue;
        }
        const auto& cost = i < f.clockReadCost.size() ? f.clockReadCost[i] : std::nullopt;
        const auto figure = [&](const Statistic& s) {
            const Figure* found = cost ? cost->Find(s) : nullptr;
            return found && found->value ? Words(found->value->InNs()) : std::string("n/a");
        };
        html += "<td>" + (c.traits.declaredResolutionNs ? Words(*c.traits.declaredResolutionNs) : "n/a") + "</td><td>"
                + figure(kMedian) + "</td><td>" + figure(kP99) + "</td><td>" + (c.stepBoundedByReadCost ? "&lt;=" : "")
                + Words(c.smallestStepNs) + "</td><td>" + Printf("%.1f %%", c.equalShare * 100) + "</td><td>"
                + Printf("%.0f", static_cast<double>(c.backwardSteps)) + "</td><td>" + Escape(c.verdict) + "</td></tr>";
    }
    html += "</table><p class=\"note\">* the component's counter</p>";
    if (!r.consistency.empty()) {
        html +=
            "<h2>Consistency across CPUs</h2><table><tr><th>clock</th><th>CPUs</th><th>reads</th>"
            "<th>passed between CPUs</th><th>inversions</th><th>largest</th></tr>";
        for (const Consistency& c : r.consistency) {
            html += "<tr><td>" + Escape(c.clock) + "</td><td>" + Number(static_cast<double>(c.cpus.size()))
                    + "</td><td>" + Printf("%.0f", static_cast<double>(c.reads)) + "</td><td>"
                    + Printf("%.0f", static_cast<double>(c.handoffs)) + "</td><td>"
                    + Printf("%.0f", static_cast<double>(c.inversions)) + "</td><td>"
                    + (c.inversions > 0 ? Words(c.maxInversionNs) : std::string("-")) + "</td></tr>";
        }
        html += "</table>";
    } else if (!r.consistencyNote.empty()) {
        html += "<p class=\"note\">Consistency across CPUs: not checked (" + Escape(r.consistencyNote) + ").</p>";
    }
    return html + "</section>";
}

std::string ContextHtml(const Results& r)
{
    if (!r.system) return {};
    const SystemInfo& s = *r.system;
    std::string html = "<section id=\"context\"><h2>Context</h2><table>";
    const auto row = [&](const char* name, const std::string& value) {
        if (!value.empty()) html += std::string("<tr><td>") + name + "</td><td>" + Escape(value) + "</td></tr>";
    };
    row("system", s.os);
    row("kernel", s.kernel);
    row("processor", s.cpuModel + (s.cpuCount ? ", " + std::to_string(s.cpuCount) + " logical" : ""));
    row("clock source", s.clocksource);
    row("settings", r.settings.policy + " priority " + std::to_string(r.settings.priority)
                        + (r.settings.memoryLocked ? ", memory locked" : "")
                        + (r.settings.pmQosUs ? ", PM QoS " + std::to_string(*r.settings.pmQosUs) + " us" : ""));
    return html + "</table></section>";
}

}  // namespace

double BarHeight(std::uint64_t count, std::uint64_t most)
{
    if (count == 0 || most == 0) return 0;
    return std::round(kHistogramHeight * std::log10(1 + static_cast<double>(count))
                      / std::log10(1 + static_cast<double>(most)) * 10)
           / 10;
}

std::string ToHtml(const Results& r, const Figures& f, const std::vector<Finding>& findings)
{
    std::string html =
        "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">"
        "<meta http-equiv=\"Content-Security-Policy\" content=\"default-src 'none'; style-src 'unsafe-inline'\">"
        "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
        "<title>timercheck-report "
        + Escape(r.version) + (r.system ? ": " + Escape(r.system->os) : "") + "</title><style>" + kStyle
        + "</style></head><body>\n";
    html += "<h1>timercheck-report " + Escape(r.version) + "</h1>\n";
    if (!r.stoppedBy.empty() || !r.error.empty()) {
        html += "<p class=\"partial\">Partial: the run ended early ("
                + Escape(r.stoppedBy.empty() ? r.error : r.stoppedBy) + "); these are the figures measured before.</p>";
    }
    html += Headline(r, f) + "\n" + FindingsHtml(findings) + "\n";
    if (r.periods && f.periods) {
        html += "<section id=\"lateness\"><h2>Wake-up lateness</h2>" + HistogramSvg(*r.periods, *f.periods) +
                "<p class=\"note\">Wake-ups per power of two of microseconds; heights on a log scale, so that a "
                "single late wake-up shows. Dashed: the median, p99 and p99.9 where the run carries them.</p>";
        html += "<h2>Lateness over the run</h2>" + OverTimeSvg(r.periods->timeline) +
                "<p class=\"note\">Each bin's largest lateness (bars) and its p99 (red line, from 100 wake-ups in "
                "the bin); overruns as red marks under the axis, periods in which the process was stopped or the "
                "machine suspended in grey. Hover for the figures.</p>";
        if (!r.perCpu.empty()) {
            html += "<h2>Per CPU</h2>" + HeatMapSvg(r.perCpu);
        }
        html += "</section>\n";
    }
    html += ClocksHtml(r, f) + "\n" + ContextHtml(r) + "\n";
    html += "<p class=\"note\">The same figures are in the JSON document (--output json:FILE).</p></body></html>\n";
    return html;
}

}  // namespace report
