#pragma once
// `timercheck-report compare`'s two layouts of one comparison: an aligned
// table for a person, and one JSON document for a program.

#include <string>
#include <vector>

#include "report/compare/compare.h"

namespace report::compare {

// The table, the findings gained and lost, the settings that differ, and
// the thresholds crossed (lines from CrossedThresholds), each on its own
// lines.
std::string CompareText(const Comparison& comparison, const std::vector<std::string>& crossed);

// The same as one line of JSON: durations in nanoseconds.
std::string CompareJson(const Comparison& comparison, const std::vector<std::string>& crossed);

}  // namespace report::compare
