// The run's output: the text streamed to standard output section by
// section, and at the end the report in every format asked for, with the
// findings, to standard output and the --output files, and the run's
// outcome to the --status-file.

#include <chrono>
#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/judge/findings.h"
#include "report/judge/thresholds.h"
#include "report/output/openmetrics.h"
#include "report/output/reporter.h"
#include "report/run/exit_status.h"
#include "report/run/report_run.h"
#include "report/run/standard_output.h"

namespace report::run {

void ReportRun::Reach(report::Section section)
{
    for (const auto& file : mFiles) file->Reached(section, mResults);
    const std::string text = mStandardOutput->Reached(section, mResults);
    if (!mToStandardOutput || text.empty() || mUnwritten) return;
    if (const Outcome<> written = mSystem.WriteStandardOutput(text); !written) mUnwritten = written.Failed();
}

int ReportRun::Output(int status)
{
    if (mResults.stoppedBy.empty() && mSystem.StopSignal() != 0) {
        mResults.stoppedBy = mSystem.SignalName(mSystem.StopSignal());
    }
    const double now = SecondsSince1970();
    const report::Figures figures = report::BuildFigures(mResults);
    const std::vector<report::Finding> findings = report::FindingsOf(mResults, figures);
    const report::Ending ending{mResults, figures, findings, now};

    int result = status;
    // The thresholds judge a complete run only; a failed or stopped one
    // keeps its own status.
    if (status == 0) {
        for (const std::string& line : report::ExceededThresholds(mOptions.failIf, mResults, figures, findings)) {
            Say(mSystem, "timercheck-report: --fail-if " + line);
            result = kExitThreshold;
        }
    }
    // The files only ever hold a complete report, whatever it found (failed
    // reads included): a run that an error ended, or one without a counter,
    // leaves them as they were, and so does one that a signal stopped,
    // whose partial report goes to standard output instead.
    const bool failed = status == kExitSoftware || !mResults.CounterAnswers();
    const bool stopped = status > 128;
    // A file that cannot be written (a full disk, an I/O error) never loses
    // the report: it goes to standard output where that carries no other
    // document, else to standard error, with the line that says so.
    bool standardOutputTaken = mToStandardOutput;
    // From a stop signal on, the writing gets half a second, and what it has not
    // written by then is given up: the program ends on the signal.
    mSystem.WritingTheReport();
    const auto cutShort = [&] { return mSystem.WritingCutShort(); };
    for (std::size_t i = 0; i < (failed || stopped ? 0 : mOptions.outputs.size()); ++i) {
        const report::OutputFile& file = mOptions.outputs[i];
        const std::string whole = mFiles[i]->Finish(ending);
        const Outcome<> written = mSystem.WriteReportFile(file.path, whole);
        if (written) continue;
        if (cutShort()) break;
        const bool toOutput = !standardOutputTaken;
        Say(mSystem,
            "timercheck-report: " + written.Failed().In("cannot write the report to " + file.path, kExitIoError).Line()
                + "; it is on " + (toOutput ? "standard output" : "standard error") + " instead");
        if (toOutput) {
            standardOutputTaken = true;
            WriteOut(mSystem, whole, "the report");
        } else {
            mSystem.WriteStandardError(whole);
        }
        result = kExitIoError;
    }
    if (stopped && !mOptions.outputs.empty()) {
        Say(mSystem, "timercheck-report: stopped by " + mResults.stoppedBy
                         + ": the --output files keep their last complete report"
                         + (mToStandardOutput ? "" : "; the partial one is on standard output"));
    }
    const bool published = !failed && !stopped && result != kExitIoError && !cutShort();
    if ((mToStandardOutput || stopped) && !cutShort()) {
        // What the streamed text still lacks (its findings), or the whole
        // document.
        const Outcome<> written = mSystem.WriteStandardOutput(mStandardOutput->Finish(ending));
        if (!written && !cutShort()) result = CannotWrite(mSystem, "the report", written.Failed());
    }
    std::string step = result == kExitIoError && mEndedIn.empty() ? "the output" : mEndedIn;
    // A signal that cut the writing short ends the program as it asks; one
    // that came while the report got out whole leaves the run's status, as
    // the report says it.
    if (cutShort()) {
        result = 128 + mSystem.StopSignal();
        if (step.empty()) step = "the output";
        Say(mSystem, std::string("timercheck-report: stopped by ") + mSystem.SignalName(mSystem.StopSignal())
                         + " while the report was written: what was written of it is cut short");
    }
    return WriteStatusFile(mSystem, mOptions, report::RunOutcome{result, step, published, now});
}

double SecondsSince1970()
{
    return std::chrono::duration<double>(std::chrono::system_clock::now().time_since_epoch()).count();
}

int WriteStatusFile(report::os::System& system, const Options& options, const report::RunOutcome& outcome)
{
    if (options.statusFile.empty()) return outcome.status;
    const Outcome<> written = system.WriteReportFile(options.statusFile, report::ToOpenMetrics(outcome));
    if (written) return outcome.status;
    Say(system, "timercheck-report: "
                    + written.Failed().In("cannot write the status to " + options.statusFile, kExitIoError).Line());
    return kExitIoError;
}

}  // namespace report::run
