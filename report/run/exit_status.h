#pragma once
// timercheck-report's exit statuses. They follow sysexits.h where they
// fit; --help ends with the same list, and the manual page and the
// documentation give it too.

namespace report::run {

inline constexpr int kExitNoCounter = 1;
inline constexpr int kExitUsage = 2;
inline constexpr int kExitThreshold = 3;   // a --fail-if threshold was exceeded
inline constexpr int kExitDataError = 65;  // EX_DATAERR: compare: a document is not a report
inline constexpr int kExitNoInput = 66;    // EX_NOINPUT: compare: a document cannot be read
inline constexpr int kExitSoftware = 70;   // EX_SOFTWARE: an error the run did not expect
inline constexpr int kExitIoError = 74;    // EX_IOERR: the report could not be written

inline constexpr char kExitStatusHelp[] =
    "Exit status:\n"
    "  0      the run completed, failed periods included\n"
    "  1      the counter does not answer, some of its reads failed during the run, or --realtime,\n"
    "         --slack, --pm-qos, --mlock or --tuned was refused\n"
    "  2      a bad option or value\n"
    "  3      the run completed and exceeded a --fail-if threshold\n"
    "  70     an error ended the run; what was measured is written, marked partial\n"
    "  74     the report could not be written\n"
    "  128+N  signal N ended the run early; what was measured is written, marked partial\n";

}  // namespace report::run
