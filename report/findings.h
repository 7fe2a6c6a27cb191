#pragma once
// What the figures mean for this machine: each finding a stable code, a
// severity, one sentence in plain words, the figures it rests on and the
// remedy where there is one. Drawn from the results and their figures
// alone, so that tests give them fixed inputs.

#include <string>
#include <vector>

#include "report/figures.h"
#include "report/results.h"

namespace report {

enum class Severity {
    Info,     // worth knowing
    Warning,  // costs precision that can be had
    Problem,  // the figures, or the clocks, cannot be trusted as they are
};
// "info", "warning", "problem".
const char* SeverityName(Severity severity);

// A figure that a finding rests on, in the unit it names.
struct Evidence {
    std::string name;  // "slack"
    double value = 0;
    std::string unit;  // "ns", "ms", "ppm", "count", ""
};

struct Finding {
    std::string code;  // stable: "timer-slack"
    Severity severity = Severity::Info;
    std::string sentence;
    std::vector<Evidence> evidence;
    std::string remedy;  // empty where there is none
};

// The findings of a run, the most severe first, in a fixed order within a
// severity. Each looks only at what the run measured: a section it did
// not reach gives none.
std::vector<Finding> FindingsOf(const Results& results, const Figures& figures);

// The codes that FindingsOf can give, for the documentation's check.
const std::vector<std::string>& FindingCodes();

}  // namespace report
