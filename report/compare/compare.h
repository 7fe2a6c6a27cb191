#pragma once
// `timercheck-report compare`: runs' JSON documents side by side, one run or
// several a side. For each headline figure the old and the new value, the
// change, and whether the change is beyond what runs of the same settings
// differ by; the findings gained and lost; the settings in which the runs
// differ.
//
// Several runs a side: each figure of every run is one value, and the
// Mann–Whitney rank test asks whether the new runs' values tend to lie
// above or below the old ones' (two-sided, α = 0.05). Runs of the same
// settings differ from one another by more than the wake-ups inside one
// run suggest (the machine's other work changes from minute to minute), and
// only the spread between runs measures that.
//
// One run a side: a change is called only when it is beyond both the runs'
// own noise and the run-to-run allowance. The run's own noise: each
// quantile gets a 95 % confidence interval from its run's lateness
// histogram by order statistics (the ranks around n*q that a binomial count
// of values below the true quantile reaches 95 % of the time, z = 1.96,
// widened to the edges of the buckets that hold them), the mean the normal
// interval of its standard error, the shares of overruns, failed and
// stopped periods a Wilson interval; the intervals must not overlap. The
// allowance: a change of at least the share of the old value by which runs
// of the same settings on one machine were seen to differ (Allowances()),
// which one run cannot see of itself. The figures of rare events (the
// p99.9 and the overruns) and the maximum, one value, are never judged
// from one run a side: runs of the same settings beside the same load were
// seen to differ in them by 80 times and more.
//
// Too few runs for the rank test to reach α (three a side or fewer: no
// ordering of 3 and 3 values gives p below 0.1): every pairing of an old
// run and a new one is judged as one run a side, and a change is called
// where all the pairings call it.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/os/outcome.h"

namespace report::compare {

// What a change means for the machine: lateness and counts are worse when
// they grow.
enum class Verdict {
    Unjudged,  // the runs do not carry the figure, or too few to judge it
    Within,    // within the noise: no change shown
    Better,
    Worse,
};
std::string_view VerdictName(Verdict verdict);  // "n/a", "within noise", "better", "worse"

// A closed range of values, in the row's unit.
struct Interval {
    double low = 0, high = 0;
};

// The significance level of the rank test, and the runs a side it needs.
inline constexpr double kAlpha = 0.05;
inline constexpr std::size_t kRunsForAVerdict = 4;
// Why a figure of rare events is not judged from one run a side.
inline constexpr std::string_view kRareEvents = "rare events: judged from 4 runs a side";

// One headline figure of both sides.
struct Row {
    std::string key;        // the JSON's and --fail-if's name: "p99", "overruns"
    std::string label;      // the text's: "lateness p99"
    bool duration = false;  // in nanoseconds; otherwise a count
    // One run's value; with several, the median of the runs' values.
    std::optional<double> old, now;
    // Each run's value, of the runs that carry it.
    std::vector<double> oldRuns, newRuns;
    // One run a side: each run's interval, and the run-to-run allowance as
    // a share of the old value.
    std::optional<Interval> oldInterval, newInterval;
    std::optional<double> allowance;
    // Several runs a side, enough for the rank test: its two-sided p-value.
    std::optional<double> p;
    Verdict verdict = Verdict::Unjudged;
    std::string why;  // why a row is not judged, has no value, or shows no change

    // new - old, and that relative to old (none without both values, and
    // none from an old value of 0: a growth from nothing has no ratio).
    std::optional<double> Change() const;
    std::optional<double> ChangePercent() const;
    // Whether the verdict rests on the noise of both sides, so that a
    // threshold is crossed only by a change beyond it.
    bool Judged() const { return verdict != Verdict::Unjudged; }
};

// The allowance of one run a side: the share of the old value by which runs
// of the same settings were seen to differ.
struct Allowance {
    std::string_view key;
    double share;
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
    std::vector<RunHeader> old, now;  // one each at least
    std::vector<Row> rows;
    // In a run of the new side and none of the old; in one of the old and
    // none of the new.
    std::vector<FindingCode> gained, lost;
    // Between the first run of each side; and where the runs of one side
    // differ among themselves ("old: interval_ns"), which makes a
    // comparison say less than it seems to.
    std::vector<SettingDifference> settings;
    std::vector<SettingDifference> withinSides;
    bool OnePair() const { return old.size() == 1 && now.size() == 1; }
};

// How much of a document is checked before it is compared: all of it
// against the report's schema (a document from elsewhere, as the command
// reads it), or only the parts that the comparison reads (documents that
// hold just those parts).
enum class Check { AgainstTheSchema, PartsOnly };

// A document as read: its name as given, and its text.
struct Document {
    std::string name;
    std::string text;
};

// The documents compared, one a side or more; a Failure names the document
// that is not a report, breaks the schema (at the JSON pointer of its first
// violation) or whose figures do not add up.
Outcome<Comparison> Compare(const std::vector<Document>& old, const std::vector<Document>& now, Check check);

// The allowances of one run a side, for the docs and the tests.
std::span<const Allowance> Allowances();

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
