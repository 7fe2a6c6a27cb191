#pragma once
// The report in one format, behind one interface over the three writers:
// it takes the text sections as the run reaches them and the findings at
// the end, and gives what goes out at each point. The text streamed to a
// terminal and the text written whole into a file are the same sections;
// only where the findings stand differs.

#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"
#include "report/options/options.h"

namespace report {

// The text report's sections as the run's steps write them: the title
// line apart from the sections under it, so that the findings can stand
// between them.
struct TextSections {
    std::string title;
    std::ostringstream body;
};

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
    // What goes out now that the run has reached another section: for a
    // streamed text, what the sections added since the last call; else
    // nothing.
    virtual std::string Reached(const TextSections& sections) = 0;
    // The rest of the document, once the run has ended: a streamed text's
    // findings, or the whole document.
    virtual std::string Finish(const TextSections& sections, const Ending& ending) = 0;
};

// A text streamed gives its title and each section as the run reaches
// it, and the findings last; a text written whole gives its title, the
// findings, then the sections (with `quiet`, the headline figures in
// their place); JSON, OpenMetrics and the line give the whole document at
// the end.
std::unique_ptr<Reporter> MakeReporter(Format format, bool streamed, bool quiet);

}  // namespace report
