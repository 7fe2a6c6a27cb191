#pragma once
// One finding: what a figure means for this machine, as a stable code, a
// severity, one sentence in plain words, the figures it rests on and the
// remedy where there is one.

#include <string>
#include <vector>

namespace report {

enum class Severity {
    Info,     // worth knowing
    Warning,  // costs precision that can be had
    Problem,  // the figures, or the clocks, cannot be trusted as they are
};
// "info", "warning", "problem".
inline const char* SeverityName(Severity severity)
{
    switch (severity) {
    case Severity::Info: return "info";
    case Severity::Warning: return "warning";
    case Severity::Problem: return "problem";
    }
    return "info";
}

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

}  // namespace report
