#pragma once
// What the figures mean for this machine: each finding a stable code, a
// severity, one sentence in plain words, the figures it rests on and the
// remedy where there is one. Drawn from the results and their figures
// alone, so that tests give them fixed inputs.

#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/finding.h"

namespace report {

std::vector<Finding> FindingsOf(const Results& results, const Figures& figures);

// The codes that FindingsOf can give, for the documentation's check.
const std::vector<std::string>& FindingCodes();

}  // namespace report
