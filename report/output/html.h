#pragma once
// The report as one self-contained HTML page: the headline, the findings
// with their remedies, the lateness histogram and the lateness over the
// run plotted as inline SVG (a heat map per CPU with --per-cpu), the
// clocks and the consistency check. No script, no network, nothing to
// install: the page reads the same with scripts off, and its content
// security policy refuses anything it would fetch. The figures are the
// JSON's, from the same results and figures.

#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"

namespace report {

std::string ToHtml(const Results& results, const Figures& figures, const std::vector<Finding>& findings);

// The plots' geometry, for the writer and its tests: a histogram bar's
// height in pixels for `count` of the tallest row's `most`, on a log
// scale (1 + count), so that a row of one wake-up still shows.
inline constexpr double kHistogramHeight = 200;
double BarHeight(std::uint64_t count, std::uint64_t most);

}  // namespace report
