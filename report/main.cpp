// timercheck-report: the timer check on a terminal. Measures the counter,
// its granularity, the speed test and N one-second timer periods with the
// timing component, and prints an aligned report or, with --json, one JSON
// document. It never reports success on a failure: exit statuses follow
// sysexits.h where they fit (run/exit_status.h).

#include <exception>
#include <new>
#include <optional>

#include "platform/std_streams.h"
#include "report/options/options.h"
#include "report/os/system.h"
#include "report/run/command_line.h"
#include "report/run/compare_command.h"
#include "report/run/exit_status.h"
#include "report/run/report_run.h"
#include "report/run/run_requests.h"
#include "report/run/standard_output.h"

namespace {

int Run(report::os::System& system, int argc, char** argv)
{
    // A closed descriptor 0-2 must not become the next file opened. Broken
    // pipes keep their default: a report into a pipe whose reader has gone
    // ends, as other filters do.
    timercheck::platform::OpenClosedStandardStreams();
    system.PrepareConsoleOutput();

    if (const auto arguments = system.Utf8Arguments(argc, argv); report::run::AsksForCompare(arguments)) {
        return report::run::RunCompare(system, arguments);
    }
    report::Options options;
    if (const std::optional<int> status = report::run::ReadCommandLine(system, argc, argv, options)) return *status;
    // Checked first: every other end of the run is written to it.
    if (const report::Outcome<> writable = report::run::StatusFileWritable(system, options); !writable) {
        report::run::Say(system, "timercheck-report: " + writable.Failed().Line());
        return writable.Failed().status;
    }
    if (const report::Outcome<> requested = report::run::RequestForTheRun(system, options); !requested) {
        const report::Failure& failure = requested.Failed();
        report::run::Say(system, "timercheck-report: " + failure.Line());
        return report::run::WriteStatusFile(
            system, options, report::RunOutcome{failure.status, failure.step, false, report::run::SecondsSince1970()});
    }
    system.CatchStopSignals();
    const int status = report::run::ReportRun(system, options).Execute();
    system.ReportWritten();
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    report::os::System& system = report::os::TheSystem();
    int status = report::run::kExitSoftware;
    // No exception ends the program unsaid: one that a step's own handling
    // could not take (no memory left even for the partial report) is one
    // line and the status of an internal error.
    try {
        status = Run(system, argc, argv);
    } catch (const std::bad_alloc&) {
        // Said without allocating.
        system.WriteStandardError(
            "timercheck-report: out of memory: the run ended before its report could be written\n");
    } catch (const std::exception& error) {
        system.WriteStandardError("timercheck-report: the run ended by an internal error: ");
        report::run::Say(system, error.what());
    }
    // Started from Explorer, the console window would close with the report
    // in it; a stop signal (the window closed, Ctrl-C) ends it at once.
    if (system.StopSignal() == 0 && system.ConsoleClosesWithTheProgram()) system.WaitForAKey();
    return status;
}
