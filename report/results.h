#pragma once
// Everything that one run of timercheck-report measured, and its two
// renderings: the aligned text for a terminal and the JSON document
// (report/report.schema.json).

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "report/measure.h"
#include "report/os/system_info.h"
#include "report/stats.h"

namespace report {

struct Results {
    std::string version;
    // The counter, as the component sees it.
    bool highResolution = false;
    std::int64_t frequency = 0;
    std::string resolution;
    std::int64_t apiOverheadCounts = 0;
    ReadCost readCost;
    int readCostPairs = 0;
    Granularity granularity;
    // The speed test: the component's own at its default passes, whose
    // report box text is kept line by line, and one of 65,535 passes.
    int speedPasses = 0;
    double speedSeconds = 0;
    std::vector<std::string> speedReport;
    int longPasses = 0;
    double longSeconds = 0;
    Periods periods;
    std::int64_t backwardSteps = 0;  // over the whole run
    std::int64_t failedReads = 0;    // counter reads that failed, over the whole run
    os::SystemInfo system;
};

// The sections of the text report, written as the run reaches them.
void WriteHeader(std::ostream& out, const Results& results);
void WriteCounter(std::ostream& out, const Results& results);
void WriteGranularity(std::ostream& out, const Results& results);
void WriteLongSpeedTest(std::ostream& out, const Results& results);
void WritePeriods(std::ostream& out, const Results& results);
void WriteContext(std::ostream& out, const Results& results);

// The JSON document, as one line of text.
std::string ToJson(const Results& results);

}  // namespace report
