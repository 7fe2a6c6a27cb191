#pragma once
// timercheck-report's command line: what each option means and how its
// values are read, apart from the parser that reads them (main.cpp).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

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
    std::optional<std::string> output;        // --output FILE: written whole, atomically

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
