// The run's output: the text streamed to standard output section by
// section, and at the end the report in every format asked for, with the
// findings, to standard output and the --output files.

#include <cerrno>
#include <chrono>
#include <iostream>
#include <string>
#include <vector>

#include "report/figures.h"
#include "report/findings.h"
#include "report/os/files.h"
#include "report/os/waits.h"
#include "report/output/reporter.h"
#include "report/run/exit_status.h"
#include "report/run/report_run.h"
#include "report/run/standard_output.h"
#include "report/thresholds.h"

namespace report::run {

bool ReportRun::SectionWritten()
{
    if (!mToStandardOutput) return true;
    const std::string text = mStandardOutput->Reached(mSections);
    if (text.empty()) return true;
    std::cout << text;
    return OutputWritten(mReason);
}

int ReportRun::Output(int status)
{
    if (mResults.stoppedBy.empty() && report::os::StopSignal() != 0) {
        mResults.stoppedBy = report::os::SignalName(report::os::StopSignal());
    }
    const std::chrono::duration<double> now = std::chrono::system_clock::now().time_since_epoch();
    const report::Figures figures = report::BuildFigures(mResults);
    const std::vector<report::Finding> findings = report::FindingsOf(mResults, figures);
    const report::Ending ending{mResults, figures, findings, now.count()};
    const auto document = [&](report::Format format) {
        return report::MakeReporter(format, false, mOptions.quiet)->Finish(mSections, ending);
    };
    int result = status;
    // The thresholds judge a complete run only; a failed or stopped one
    // keeps its own status.
    if (status == 0) {
        for (const std::string& line : report::ExceededThresholds(mOptions.failIf, mResults, figures, findings)) {
            std::cerr << "timercheck-report: --fail-if " << line << '\n';
            result = kExitThreshold;
        }
    }
    // The files only ever hold a complete report: a run that failed leaves
    // them as they were, and so does one that a signal stopped, whose
    // partial report goes to standard output instead.
    const bool failed = status == kExitNoCounter || status == kExitSoftware;
    const bool stopped = status > 128;
    // A file that cannot be written (a full disk, an I/O error) never loses
    // the report: it goes to standard output where that carries no other
    // document, else to standard error, with the line that says so.
    bool standardOutputTaken = mToStandardOutput;
    for (const report::OutputFile& file : failed || stopped ? std::vector<report::OutputFile>{} : mOptions.outputs) {
        const std::string whole = document(file.format);
        const Outcome<> written = report::os::WriteReportFile(file.path, whole);
        if (written) continue;
        const bool toOutput = !standardOutputTaken;
        std::cerr << "timercheck-report: "
                  << written.Failed().In("cannot write the report to " + file.path, kExitIoError).Line()
                  << "; it is on " << (toOutput ? "standard output" : "standard error") << " instead\n";
        if (toOutput) {
            std::cout << whole;
            standardOutputTaken = true;
            errno = 0;
            if (!OutputWritten(mReason)) CannotWrite("the report", mReason);
        } else {
            std::cerr << whole << std::flush;
        }
        result = kExitIoError;
    }
    if (stopped && !mOptions.outputs.empty()) {
        std::cerr << "timercheck-report: stopped by " << mResults.stoppedBy
                  << ": the --output files keep their last complete report"
                  << (mToStandardOutput ? "" : "; the partial one is on standard output") << '\n';
    }
    if (!mToStandardOutput && !stopped) return result;
    // What the streamed text still lacks (its findings), or the whole
    // document.
    errno = 0;
    std::cout << mStandardOutput->Finish(mSections, ending);
    if (!OutputWritten(mReason)) return CannotWrite("the report", mReason);
    return result;
}

}  // namespace report::run
