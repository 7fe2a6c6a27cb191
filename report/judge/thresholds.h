#pragma once
// --fail-if: which thresholds a complete run exceeded.

#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"

namespace report {

// One line for each threshold that the run exceeded ("p99>500us: the p99
// lateness was 612 us"), in the order given. A lateness statistic that the
// run does not carry (p99 under 100 periods) cannot pass its threshold,
// and its line says so.
std::vector<std::string> ExceededThresholds(const std::vector<Threshold>& thresholds, const Results& results,
                                            const Figures& figures, const std::vector<Finding>& findings);

}  // namespace report
