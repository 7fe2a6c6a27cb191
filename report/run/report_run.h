#pragma once

#include <memory>
#include <string>
#include <vector>

#include "report/figures/results.h"
#include "report/measure/measure.h"
#include "report/options/options.h"
#include "report/os/machine_clocks.h"
#include "report/os/system.h"
#include "report/output/openmetrics.h"
#include "report/output/reporter.h"
#include "report/stats/wakeups.h"
#include "timing/ctimer.h"

namespace report::run {

// One run, as a sequence of named steps (the counter, its granularity,
// the clocks, the consistency check, the speed tests, the periods, the
// context) and the output. Each step measures into the results and
// announces its section to every reporter; what the one on standard output
// gives goes out as each is reached, so that a section that cannot be
// written stops the run at once.
class ReportRun {
public:
    ReportRun(report::os::System& system, const Options& options);
    // Measures and writes; returns the exit status.
    int Execute();

private:
    // What a step leaves the run: it goes on, or it ends after the step
    // (a counter that does not answer); or the step's Failure, which ends
    // the run with its status.
    enum class After { Next, End };
    Outcome<After> Counter();
    Outcome<After> Granularity();
    Outcome<After> Clocks();
    Outcome<After> Consistency();
    Outcome<After> SpeedTests();
    Outcome<After> Periods();
    Outcome<After> Noise();
    // The status that the periods imply, with the line that says why.
    void EndPeriods();
    // The periods' step when a stop signal came before it.
    Outcome<After> PeriodsStoppedBefore(const report::PeriodPlan& plan);
    // Ties the worst wake-ups to the steal time around them (none where
    // it was not sampled) and takes the timer slack off their waits.
    void TieTheWorst(const report::StealTimeline* stolen);
    Outcome<After> Context();
    // Writes the report in every format asked for; returns the status.
    int Output(int status);
    // Announces a completed section to every reporter, and sends what the
    // one on standard output gives to it; a write that fails is kept in
    // mUnwritten, and nothing more is sent.
    void Reach(report::Section section);
    // Whether everything sent to standard output so far got out.
    bool SectionWritten() const { return !mUnwritten.has_value(); }
    // Ends the run on the Failure of a step: the line that says so, and
    // the report of what was measured before it, with the error; returns
    // its status.
    int EndedBy(const report::Failure& failure);
    // Ends a run whose standard output cannot be written: the line that
    // says so, and the status file.
    int Unwritten();

    report::os::System& mSystem;
    const Options& mOptions;
    report::Results mResults;
    const bool mToStandardOutput;
    // The report on standard output: streamed there section by section
    // for a text report, else written at the end; with the report in
    // files only, the partial report of a stopped run.
    const std::unique_ptr<report::Reporter> mStandardOutput;
    // One reporter for each --output file, in their order.
    std::vector<std::unique_ptr<report::Reporter>> mFiles;
    std::optional<Failure> mUnwritten;  // why standard output did not take a section
    timercheck::timing::cTimer mTimer;
    report::CounterReader mReader;
    report::os::ClockList mClockList;  // the machine's clocks, for the clocks and the consistency check
    int mStatus = 0;                   // of the measurements, before the output
    std::string mEndedIn;              // the step that an error or a stop signal ended the run in
};

// Writes how a run ended to the --status-file, where one is given:
// returns the run's status, or 74 with the line that says so when the
// file cannot be written.
int WriteStatusFile(report::os::System& system, const Options& options, const report::RunOutcome& outcome);

// Now, in seconds since 1970: when a run ended.
double SecondsSince1970();

}  // namespace report::run
