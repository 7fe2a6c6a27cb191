#pragma once
// The report in one format, behind one interface over the writers of every
// format (text, JSON, OpenMetrics, the line, HTML): the run announces each
// section as it completes it, with the results so far, and asks for the
// rest of the document at the end. A reporter owns its writers and what it
// has written; the run only announces. A new format is a Reporter here and
// its name in options.h's kFormatNames.

#include <memory>
#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"
#include "report/options/options.h"
#include "report/output/section.h"

namespace report {

// What the run ended with, for the end of every document.
struct Ending {
    const Results& results;
    const Figures& figures;
    const std::vector<Finding>& findings;
    double nowSeconds = 0;  // since the epoch: the metrics' timestamp
};

class Reporter {
public:
    virtual ~Reporter() = default;
    // What goes out now that the run has completed `section`, `results`
    // holding what it measured so far: a streamed text's new lines;
    // nothing for a format written whole at the end.
    virtual std::string Reached(Section /*section*/, const Results& /*results*/) { return {}; }
    // The rest of the document, once the run has ended: a streamed text's
    // findings, or the whole document.
    virtual std::string Finish(const Ending& ending) = 0;
};

// A text streamed gives its title and each section as the run reaches
// it, and the findings last; a text written whole gives its title, the
// findings, then the sections (with `quiet`, the headline figures in
// their place); JSON, OpenMetrics, the line and HTML give the whole
// document at the end.
std::unique_ptr<Reporter> MakeReporter(Format format, bool streamed, bool quiet);

}  // namespace report
