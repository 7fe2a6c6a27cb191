#pragma once
// The JSON document (report/report.schema.json), laid out from the results
// and their figures (figures.h).

#include <string>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"

namespace report {

// The document as one line of text.
std::string ToJson(const Results& results, const Figures& figures, const std::vector<Finding>& findings);

}  // namespace report
