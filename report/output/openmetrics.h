#pragma once
// The metrics for Prometheus: the text exposition format that the node
// exporter's textfile collector reads, with OpenMetrics' names, units and
// closing "# EOF", laid out from the results and their figures
// (figures.h).

#include <string>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"

namespace report {

// `endedSeconds` is when the run ended, in seconds since 1970.
std::string ToOpenMetrics(const Results& results, const Figures& figures, const std::vector<Finding>& findings,
                          double endedSeconds);

// How one run ended, for --status-file: written at every end, so that a
// fleet sees a run that published no figures beside the last ones that
// it did.
struct RunOutcome {
    int status = 0;           // the exit status
    std::string step;         // what ended it early ("the periods", "--mlock was refused"), or empty
    bool published = false;   // the --output files hold this run's report
    double endedSeconds = 0;  // since 1970
};
std::string ToOpenMetrics(const RunOutcome& outcome);

}  // namespace report
