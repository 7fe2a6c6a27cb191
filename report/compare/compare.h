#pragma once
// `timercheck-report compare`: two runs' JSON documents side by side. For
// each headline figure the old and the new value, the change, and whether
// the change is beyond what the runs' own sample sizes allow; the findings
// gained and lost; the settings in which the runs differ.
//
// Beyond the noise: each quantile gets a 95 % confidence interval from its
// run's lateness histogram, by order statistics (the ranks around n*q that
// a binomial count of values below the true quantile reaches 95 % of the
// time, z = 1.96, widened to the edges of the buckets that hold them).
// That holds whatever the distribution's shape, which a tail of wake-ups
// never follows. The mean gets the normal interval of its standard error,
// the shares of overruns, failed and stopped periods a Wilson interval. A
// change is beyond the noise when the two intervals do not overlap, a
// conservative test (about 0.6 % chance of a false call between equal
// runs); the maximum, one value, is never judged.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "report/os/outcome.h"

namespace report::compare {

// What a change means for the machine: lateness and counts are worse when
// they grow.
enum class Verdict {
    Unjudged,  // the runs do not carry an interval (too few periods, the maximum)
    Within,    // within the noise
    Better,
    Worse,
};
std::string_view VerdictName(Verdict verdict);  // "n/a", "within noise", "better", "worse"

// A closed range of values, in the row's unit.
struct Interval {
    double low = 0, high = 0;
};

// One headline figure of both runs.
struct Row {
    std::string key;        // the JSON's and --fail-if's name: "p99", "overruns"
    std::string label;      // the text's: "lateness p99"
    bool duration = false;  // in nanoseconds; otherwise a count
    std::optional<double> old, now;
    std::optional<Interval> oldInterval, newInterval;
    Verdict verdict = Verdict::Unjudged;
    std::string why;  // why a row is not judged or has no value

    // new - old, and that relative to old (+inf when old is 0 and new is
    // not; none without both values).
    std::optional<double> Change() const;
    std::optional<double> ChangePercent() const;
};

struct FindingCode {
    std::string code, severity;
};

struct SettingDifference {
    std::string setting;   // the JSON's key: "interval_ns"
    std::string old, now;  // as the documents write them
};

// What a run's document says about itself.
struct RunHeader {
    std::string name;  // the file as given
    std::string version;
    bool partial = false;
    std::string endedBy;  // the stop signal or the error, when partial
};

struct Comparison {
    RunHeader old, now;
    std::vector<Row> rows;
    std::vector<FindingCode> gained, lost;
    std::vector<SettingDifference> settings;
};

// How much of a document is checked before it is compared: all of it
// against the report's schema (a document from elsewhere, as the command
// reads it), or only the parts that the comparison reads (documents that
// hold just those parts).
enum class Check { AgainstTheSchema, PartsOnly };

// The two documents' texts compared; a Failure names the document (by
// `oldName` or `newName`) that is not a report, breaks the schema (at the
// JSON pointer of its first violation) or whose figures do not add up.
Outcome<Comparison> Compare(std::string_view oldName, const std::string& oldText, std::string_view newName,
                            const std::string& newText, Check check);

// The 95 % interval of quantile q (0 < q < 1) of the values that a
// lateness histogram holds: `buckets` ascending, each a closed range of
// values with its count. None when the values do not carry the quantile
// (fewer than 1 / (1 - q), as the run's own report has it).
struct HistogramBucket {
    std::int64_t low = 0, high = 0;
    std::uint64_t count = 0;
};
std::optional<Interval> QuantileInterval(const std::vector<HistogramBucket>& buckets, double q);

// --fail-if for a comparison: FIGURE_change OP BOUND, such as
// p99_change>10%, median_change>20us or overruns_change>0. A bound in %
// is relative to the old value; a duration or a plain number is the change
// itself. A figure that has an interval crosses its bound only when its
// change is also beyond the noise, so that CI does not fail on noise.
struct ChangeThreshold {
    std::string text;
    std::string figure;  // a Row's key
    std::string op;      // ">", ">=", "<", "<="
    double bound = 0;    // nanoseconds, a count, or percent
    bool percent = false;
};
Outcome<ChangeThreshold> ParseChangeThreshold(const std::string& text);
// The figures that ParseChangeThreshold knows, for --help and its errors.
std::string ChangeFigureNames();

// One line for each threshold that the comparison crossed ("p99_change>10%:
// the p99 lateness went from 120 us to 180 us, +50 %, beyond the noise").
std::vector<std::string> CrossedThresholds(const std::vector<ChangeThreshold>& thresholds,
                                           const Comparison& comparison);

}  // namespace report::compare
