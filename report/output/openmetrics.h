#pragma once
// The metrics for Prometheus: the text exposition format that the node
// exporter's textfile collector reads, with OpenMetrics' names, units and
// closing "# EOF", laid out from the results and their figures
// (figures.h).

#include <string>

#include "report/figures.h"
#include "report/findings.h"
#include "report/results.h"

namespace report {

// `endedSeconds` is when the run ended, in seconds since 1970.
std::string ToOpenMetrics(const Results& results, const Figures& figures, const std::vector<Finding>& findings,
                          double endedSeconds);

}  // namespace report
