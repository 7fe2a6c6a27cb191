#pragma once
// timercheck-report's command line: what each option means and how its
// values are read, apart from the parser that reads them (main.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace report {

enum class SleepKind {
    Absolute,  // each wait ends on a deadline one interval after the last one
    Relative,  // each wait sleeps one interval from the wake-up before it
};

enum class Format {
    Text,         // the aligned report for a terminal
    Json,         // one JSON document (report.schema.json)
    OpenMetrics,  // metrics for Prometheus
};

// One --output: a file, and the format written to it.
struct OutputFile {
    Format format = Format::Text;
    std::string path;
    // Given as a plain FILE, which takes the --format document away from
    // standard output; FORMAT:FILE adds a file beside it.
    bool plain = true;
};

// --output's value: "FORMAT:FILE" where the text before the first colon
// is text, json or openmetrics (and FILE not empty), else a plain FILE of
// `format`. A file whose name begins so is given as ./json:name.
OutputFile ParseOutput(const std::string& text, Format format);

// What is wrong with several --output values together (two plain FILEs,
// one format twice, an empty FILE), or empty.
std::string OutputsProblem(const std::vector<OutputFile>& outputs);

struct Options {
    int seconds = 10;
    std::int64_t intervalNs = 1'000'000'000;
    SleepKind sleep = SleepKind::Absolute;
    std::optional<std::int64_t> slackNs;      // --slack (Linux)
    std::optional<int> realtimePriority;      // --realtime [PRIO]
    std::optional<int> cpu;                   // --cpu N
    bool perCpu = false;                      // --per-cpu
    std::optional<int> timerResolutionMs;     // --timer-resolution MS (Windows)
    bool samples = false;                     // --samples
    double consistencySeconds = 1;            // --consistency (0 skips the check)
    Format format = Format::Text;
    std::vector<OutputFile> outputs;          // --output [FORMAT:]FILE, each written whole, atomically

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

// What is wrong with `text` as --interval, or empty when it is a duration
// from 100 us to 1 s.
std::string IntervalProblem(const std::string& text);

// "1 ms", "250 ms", "1 s", "100 us", "1.5 ms": a duration for people.
std::string DurationText(std::int64_t ns);

}  // namespace report
