#pragma once
// The text report: aligned sections for a terminal, each written as the
// run reaches it. The statistics and units come from the figures
// (figures.h).

#include <ostream>
#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"
#include "report/output/section.h"

namespace report {

// The text of one section of the run, as it stands in `results`: each
// section's writer below, the component's box by its title and lines.
void WriteSection(std::ostream& out, Section section, const Results& results);

void WriteHeader(std::ostream& out, const Results& results);
void WriteCounter(std::ostream& out, const Results& results);
void WriteGranularity(std::ostream& out, const Results& results);
void WriteClocks(std::ostream& out, const Results& results);
void WriteConsistency(std::ostream& out, const Results& results);
void WriteSpeedTestHeading(std::ostream& out);
void WriteLongSpeedTest(std::ostream& out, const Results& results);
void WritePeriods(std::ostream& out, const Results& results);
void WriteTimeSync(std::ostream& out, const Results& results);
// The noise check: its heading before it runs, its figures after.
void WriteNoiseHeading(std::ostream& out, const Settings& settings);
void WriteNoise(std::ostream& out, const Results& results);
void WriteContext(std::ostream& out, const Results& results);

// The findings: what the figures mean for this machine, the most severe
// first; a line that says there are none.
void WriteFindings(std::ostream& out, const std::vector<Finding>& findings);

// The headline figures, for --quiet: the counter, the lateness, the
// clocks that went back.
void WriteHeadline(std::ostream& out, const Results& results);

// The run in one line, for a log (a service's journal): how it ended, the
// lateness, the counts that mean readings were lost, and the findings'
// codes with their severity.
std::string OneLine(const Results& results, const Figures& figures, const std::vector<Finding>& findings);

// Every section that the results hold, in order, the component's box by
// its lines alone.
void WriteText(std::ostream& out, const Results& results);

}  // namespace report
