#pragma once
// The statistics of timercheck-report: summaries of measured values, the
// step structure of a run of counter readings and the drift of the counter
// against the wall clock. Pure functions over numbers.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace report {

// Order statistics of a set of values. The median of an even count is the
// mean of the middle two; a percentile p is the nearest-rank value, the
// smallest value that at least p % of the values do not exceed. All zero
// for an empty set.
struct Summary {
    std::size_t count = 0;
    double min = 0, median = 0, p95 = 0, p99 = 0, max = 0;
};
Summary Summarize(std::vector<double> values);

// The share (0 to 1) of `values` above `threshold`; 0 for an empty set.
double ShareAbove(const std::vector<double>& values, double threshold);

// What successive counter readings show about the counter's steps.
struct Granularity {
    std::size_t readings = 0;
    // The smallest positive difference between successive readings, in
    // counts; 0 when the readings never advanced.
    std::int64_t smallestStep = 0;
    // The share (0 to 1) of successive pairs that read the same count.
    double equalShare = 0;
    // Successive pairs whose second reading is below the first.
    std::int64_t backwardSteps = 0;
};
Granularity AnalyseReadings(const std::vector<std::int64_t>& readings);

// `counts` of a counter at `frequency` counts per second, in nanoseconds;
// 0 for a frequency that is not positive.
double CountsToNs(std::int64_t counts, std::int64_t frequency);

// The span from counter reading `from` to `to` at `frequency` counts per
// second, in nanoseconds, negative when `to` is the smaller; exact in the
// counts for any two readings, however far apart. 0 for a frequency that
// is not positive.
double SpanNs(std::int64_t from, std::int64_t to, std::int64_t frequency);
// The same to the nearest nanosecond; at 1 GHz (the emulated counter's
// frequency) the difference of the counts itself.
std::int64_t RoundedSpanNs(std::int64_t from, std::int64_t to, std::int64_t frequency);

// A counter at this frequency counts nanoseconds.
inline constexpr std::int64_t kNanosecondsPerSecond = 1'000'000'000;

// How far the counter may move from an independent clock over a span of
// `independentNs` before a reading is implausible: 1 % of the span, plus
// 1 ms, plus the independent clock's granularity `slackNs`. A time service
// slews a clock by 0.05 % at most; a reading outside this is a fault of
// the counter (a jump, a step back), never a figure.
std::int64_t PlausibleDisagreementNs(std::int64_t independentNs, std::int64_t slackNs);

// One reading of a reference clock bracketed by two counter readings: the
// reference was read somewhere between `before` and `after`.
struct Bracket {
    std::int64_t before = 0, after = 0;  // counter counts
    std::int64_t referenceNs = 0;
};

// How many parts per million the counter ran fast (positive) or slow
// against the reference clock between two brackets, and the uncertainty
// that the brackets' widths leave: each reference reading is taken to lie
// at its bracket's middle, give or take half its width.
struct Drift {
    double ppm = 0;
    double uncertaintyPpm = 0;
};
// None over a reference span under `shortestNs`, which carries no figure
// worth the name, or for a frequency that is not positive.
std::optional<Drift> BracketedDrift(const Bracket& start, const Bracket& end, std::int64_t frequency,
                                    std::int64_t shortestNs = 1'000'000'000);

}  // namespace report
