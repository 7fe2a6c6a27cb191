#pragma once
// timercheck-report's command line: what each option means and how its
// values are read, apart from the parser that reads them (main.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/os/outcome.h"

namespace report {

enum class SleepKind {
    Absolute,  // each wait ends on a deadline one interval after the last one
    Relative,  // each wait sleeps one interval from the wake-up before it
};

enum class Format {
    Text,         // the aligned report for a terminal
    Json,         // one JSON document (report.schema.json)
    OpenMetrics,  // metrics for Prometheus
    Line,         // one line: the outcome, the headline figures and the findings' codes, for a log
    Html,         // one self-contained page with plots, for a browser
};

// Each format by the name that --format and --output's FORMAT: give it.
struct NamedFormat {
    std::string_view name;
    Format format;
};
inline constexpr NamedFormat kFormatNames[] = {{"text", Format::Text},
                                               {"json", Format::Json},
                                               {"openmetrics", Format::OpenMetrics},
                                               {"line", Format::Line},
                                               {"html", Format::Html}};
// The format of that name, or none.
std::optional<Format> FormatNamed(std::string_view name);
// "text, json, openmetrics, line or html".
std::string FormatNamesText();

// One --output: a file, and the format written to it.
struct OutputFile {
    Format format = Format::Text;
    std::string path;
    // Given as a plain FILE, which takes the --format document away from
    // standard output; FORMAT:FILE adds a file beside it.
    bool plain = true;
};

// --output's value: "FORMAT:FILE" where the text before the first colon
// is text, json, openmetrics, line or html (and FILE not empty), else a plain FILE of
// `format`. A file whose name begins so is given as ./json:name.
OutputFile ParseOutput(const std::string& text, Format format);

// Whether one --output value is right as FORMAT:FILE: a Failure for a
// word before its first colon that names no format ("xml:out.xml"); not
// for a drive letter ("C:\\report.json") or a path ("./xml:out.xml").
Outcome<> OutputFormatAccepted(const std::string& text);

// Whether several --output values go together: a Failure for two plain
// FILEs, one format twice, an empty FILE.
Outcome<> OutputsAccepted(const std::vector<OutputFile>& outputs);

// One --fail-if: a figure of the run, a comparison and a bound, such as
// p99>500us, max>2ms, backward_steps>0 or finding=problem.
struct Threshold {
    std::string text;    // as given
    std::string figure;  // "p99", "max", ..., "backward_steps", ..., "finding"
    std::string op;      // ">", ">=", "<", "<=", "="
    double bound = 0;    // nanoseconds for a lateness, a count, or a severity (0 info, 1 warning, 2 problem)
};
// The counts that --fail-if knows; its lateness statistics are those of
// figures.h (LatenessStatistic).
inline constexpr std::string_view kThresholdCounts[] = {"backward_steps",  "inversions",          "failed_reads",
                                                        "failed_periods",  "implausible_periods", "overruns",
                                                        "stopped_periods", "noise_gaps"};
// The noise check's figures that --fail-if knows besides its gap count:
// the largest gap (a duration) and the share of the time lost (a
// percentage), each of the noisiest CPU.
inline constexpr std::string_view kThresholdNoiseMax = "noise_max";
inline constexpr std::string_view kThresholdNoisePercent = "noise_percent";
// --fail-if's value read, or the Failure that says what is wrong with it.
Outcome<Threshold> ParseThreshold(const std::string& text);

struct Options {
    int seconds = 10;
    std::int64_t intervalNs = 1'000'000'000;
    SleepKind sleep = SleepKind::Absolute;
    std::optional<std::int64_t> slackNs;   // --slack (Linux)
    std::optional<int> realtimePriority;   // --realtime [PRIO]
    std::optional<int> cpu;                // --cpu N
    bool perCpu = false;                   // --per-cpu
    std::optional<int> timerResolutionMs;  // --timer-resolution MS (Windows)
    bool samples = false;                  // --samples
    // --consistency SECONDS: every CPU at once for so long a clock (0 skips
    // the check); none: the default, pairs of CPUs in turn.
    std::optional<double> consistencySeconds;
    Format format = Format::Text;
    std::vector<OutputFile> outputs;        // --output [FORMAT:]FILE, each written whole, atomically
    std::optional<int> pmQosUs;             // --pm-qos US (Linux): /dev/cpu_dma_latency held for the run
    bool mlock = false;                     // --mlock (Linux): the process's memory locked
    bool tuned = false;                     // --tuned: what it implies is set above; each refusal is named
    bool quiet = false;                     // --quiet: the text holds the findings and the headline only
    std::vector<Threshold> failIf;          // --fail-if EXPR, each
    double noiseSeconds = 0;                // --noise SECONDS: the noise check's length; 0 skips it
    std::int64_t noiseThresholdNs = 1'000;  // --noise-threshold DURATION: a gap in its loop is longer
    std::string statusFile;                 // --status-file FILE: the run's outcome, written at every end

    // Whether the --format document goes to standard output: unless a plain
    // --output FILE takes it.
    bool ToStandardOutput() const
    {
        for (const OutputFile& file : outputs) {
            if (file.plain) return false;
        }
        return true;
    }

    // The periods that the run measures: its seconds over the interval.
    std::int64_t Periods() const { return std::int64_t{seconds} * 1'000'000'000 / intervalNs; }
};

inline constexpr std::int64_t kShortestIntervalNs = 100'000;
inline constexpr std::int64_t kLongestIntervalNs = 1'000'000'000;

// A duration such as "100us", "1ms", "1.5ms", "250ms" or "1s" (also "µs"),
// in whole nanoseconds; none for a text that is not a positive number with
// one of those units.
std::optional<std::int64_t> ParseDuration(std::string_view text);

// `text` as --interval, in nanoseconds: a duration from 100 us to 1 s, or
// the Failure that says what is wrong with it.
Outcome<std::int64_t> ParseInterval(const std::string& text);

// `text` as --noise-threshold, in nanoseconds: a duration from 0.1 us to
// 1 s, or the Failure that says what is wrong with it.
Outcome<std::int64_t> ParseNoiseThreshold(const std::string& text);

// "1 ms", "250 ms", "1 s", "100 us", "1.5 ms": a duration for people.
std::string DurationText(std::int64_t ns);

}  // namespace report
