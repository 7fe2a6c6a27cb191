#pragma once
// The quantities that every figure of the report is made of, chosen once:
// a duration and its unit, the statistics of a measured quantity and their
// names in each format, and where a statistic has no value, why. The
// writers (output/) only lay these out: none of them picks a statistic or
// converts a unit of its own.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/stats/histogram.h"
#include "report/stats/stats.h"

namespace report {

// A duration, kept in nanoseconds and read out in the unit that a format
// names: the one place where durations change unit.
class Duration {
public:
    static constexpr Duration FromNs(double ns) { return Duration(ns); }
    static constexpr Duration FromUs(double us) { return Duration(us * 1e3); }
    static constexpr Duration FromMs(double ms) { return Duration(ms * 1e6); }
    constexpr double InNs() const { return mNs; }
    constexpr double InUs() const { return mNs / 1e3; }
    constexpr double InMs() const { return mNs / 1e6; }
    constexpr double InSeconds() const { return mNs / 1e9; }

private:
    constexpr explicit Duration(double ns) : mNs(ns) {}
    double mNs;
};

// Parts per million as a plain ratio.
constexpr double PpmAsRatio(double ppm)
{
    return ppm * 1e-6;
}

// A statistic, with its name in each format.
struct Statistic {
    const char* key;    // the JSON key and the metrics' `stat` label: "p99_9"
    const char* label;  // the text's: "p99.9"
    // The quantile it is, 0 (the minimum) to 1 (the maximum); none for the
    // mean.
    std::optional<double> quantile;
};
inline constexpr Statistic kMin{"min", "min", 0.0};
inline constexpr Statistic kMean{"mean", "mean", std::nullopt};
inline constexpr Statistic kMedian{"median", "median", 0.5};
inline constexpr Statistic kP95{"p95", "p95", 0.95};
inline constexpr Statistic kP99{"p99", "p99", 0.99};
inline constexpr Statistic kP999{"p99_9", "p99.9", 0.999};
inline constexpr Statistic kMax{"max", "max", 1.0};

// The statistics of a wake-up lateness, in the order every format lists
// them; `--fail-if` names them by their text labels.
inline constexpr const Statistic* kLatenessStatistics[] = {&kMin, &kMean, &kMedian, &kP95, &kP99, &kP999, &kMax};
// The lateness statistic of that label ("p99.9"; "p50" is the median too),
// or nullptr.
const Statistic* LatenessStatistic(std::string_view label);

// "50 us", "1.5 ms", "16 s": a duration in the unit that suits it, to three
// digits, for the text report and the findings' sentences.
std::string DurationInWords(Duration d);

// One statistic of a quantity: its value, or none where the values do not
// carry it, with how many it needs (100 for p99).
struct Figure {
    const Statistic* statistic = nullptr;
    std::optional<Duration> value;
    std::uint64_t needs = 0;
};

// A measured quantity's figures in the order that every format lists them,
// and the number of values that they rest on. No figures when there were
// no values.
struct Distribution {
    std::uint64_t count = 0;
    std::vector<Figure> figures;

    // The figure of `statistic`; nullptr when the quantity has none.
    const Figure* Find(const Statistic& statistic) const;
};

// Wake-up lateness: min, mean, median, p95, p99, p99.9, max.
Distribution LatenessFigures(const Histogram& ns);
// A period's deviation from its interval: min, median, p95, max.
Distribution DeviationFigures(const Histogram& ns);
// The cost of one read: min, median, p99, max.
Distribution ReadCostFigures(const Summary& ns);

// A histogram laid out in rows of a power of two of microseconds, each
// holding the values at or below `leUs` and above half of it, from the
// lowest value seen to the highest, the empty rows between included so
// that the shape shows; values before their deadline in one row of their
// own first, `leUs` 0. The text's bars and the HTML's plot are these rows.
struct HistogramRow {
    double leUs = 0;
    std::uint64_t count = 0;
};
std::vector<HistogramRow> PowerOfTwoRows(const Histogram& h);

// One bucket of a histogram: the values at or below `le`.
struct Bucket {
    Duration le = Duration::FromNs(0);
    std::uint64_t count = 0;
};

}  // namespace report
