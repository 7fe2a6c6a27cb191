#include "report/compare/compare.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "report/compare/run_document.h"
#include "report/stats/histogram.h"
#include "report/stats/rank_test.h"

namespace report::compare {

namespace {

using nlohmann::json;

constexpr double kZ = 1.96;  // two-sided 95 %

// Wilson's 95 % interval for a share of `hits` in `n`.
Interval Wilson(double hits, double n)
{
    const double p = hits / n;
    const double z2 = kZ * kZ;
    const double centre = (p + z2 / (2 * n)) / (1 + z2 / n);
    const double half = kZ * std::sqrt(p * (1 - p) / n + z2 / (4 * n * n)) / (1 + z2 / n);
    return {std::max(0.0, centre - half), std::min(1.0, centre + half)};
}

// The histogram's mean and its 95 % interval, from the buckets' middles.
std::optional<Interval> MeanInterval(const std::vector<HistogramBucket>& buckets, double mean)
{
    double n = 0, squares = 0;
    for (const HistogramBucket& b : buckets) {
        const double middle = (static_cast<double>(b.low) + static_cast<double>(b.high)) / 2;
        n += static_cast<double>(b.count);
        squares += static_cast<double>(b.count) * (middle - mean) * (middle - mean);
    }
    if (n < 2) return std::nullopt;
    const double error = std::sqrt(squares / (n - 1) / n);
    return Interval{mean - kZ * error, mean + kZ * error};
}

Verdict Judge(const std::optional<Interval>& old, const std::optional<Interval>& now)
{
    if (!old || !now) return Verdict::Unjudged;
    if (now->low > old->high) return Verdict::Worse;
    if (now->high < old->low) return Verdict::Better;
    return Verdict::Within;
}

// The run-to-run allowances of one run a side: about the change that 19 of
// 20 pairs of runs of the same settings stayed within on one machine, quiet
// and under load (bench/compare_false_rate: a median 2 %, a p95 25 %, a p99
// 20 to 30 %, a mean 7 to 20 %), so that a verdict from one pair is a
// change that another pair of runs would seldom undo.
constexpr Allowance kAllowanceList[] = {
    {"median", 0.05},
    {"p95", 0.30},
    {"p99", 0.30},
    {"mean", 0.25},
};

std::optional<double> AllowanceOf(std::string_view key)
{
    for (const Allowance& a : kAllowanceList) {
        if (a.key == key) return a.share;
    }
    return std::nullopt;
}

// How a figure is read and judged.
enum class Kind {
    Quantile,  // of the lateness: an interval by order statistics
    Mean,      // of the lateness: the interval of its standard error
    Count,     // of periods: judged as a share of those requested
    Plain,     // one value with no interval of its own (the maximum too)
};

struct Figure {
    const char* key;
    const char* label;
    Kind kind;
    bool duration;
    std::array<const char*, 3> path;  // from the document's top; nullptr ends it
    double scale;                     // to nanoseconds, or 1 for a count
    double quantile = 0;
    // Judged from several runs a side only: a figure of rare events, in
    // which runs of the same settings differ by far more than one run's
    // own counts show (a p99.9 from 64 us to 5 ms, overruns from 1 to 221,
    // between runs beside the same load).
    bool rare = false;
};

constexpr Figure kFigures[] = {
    {"median", "lateness median", Kind::Quantile, true, {"periods", "wakeup_lateness_ms", "median"}, 1e6, 0.5},
    {"p95", "lateness p95", Kind::Quantile, true, {"periods", "wakeup_lateness_ms", "p95"}, 1e6, 0.95},
    {"p99", "lateness p99", Kind::Quantile, true, {"periods", "wakeup_lateness_ms", "p99"}, 1e6, 0.99},
    {"p99_9", "lateness p99.9", Kind::Quantile, true, {"periods", "wakeup_lateness_ms", "p99_9"}, 1e6, 0.999, true},
    {"max", "lateness max", Kind::Plain, true, {"periods", "wakeup_lateness_ms", "max"}, 1e6},
    {"mean", "lateness mean", Kind::Mean, true, {"periods", "wakeup_lateness_ms", "mean"}, 1e6},
    {"overruns", "overruns", Kind::Count, false, {"periods", "overruns"}, 1, 0, true},
    {"failed_periods", "failed periods", Kind::Count, false, {"periods", "failed"}, 1},
    {"stopped_periods", "stopped periods", Kind::Count, false, {"periods", "stopped", "periods"}, 1},
    {"read_cost", "read cost median", Kind::Plain, true, {"counter", "read_cost_ns", "median"}, 1},
    {"steal", "steal time", Kind::Plain, true, {"periods", "steal_seconds"}, 1e9},
};

std::optional<double> ValueOf(const Figure& figure, const Run& run)
{
    const std::optional<double> value = NumberAt(*run.document, figure.path);
    if (!value || !std::isfinite(*value * figure.scale)) return std::nullopt;
    return *value * figure.scale;
}

Row RowOf(const Figure& figure)
{
    Row row;
    row.key = figure.key;
    row.label = figure.label;
    row.duration = figure.duration;
    return row;
}

// One run a side: the intervals of the run's own noise, and the allowance.
Row PairRow(const Figure& figure, const Run& old, const Run& now)
{
    Row row = RowOf(figure);
    row.old = ValueOf(figure, old);
    row.now = ValueOf(figure, now);
    if (!row.old || !row.now) {
        row.why = "a run does not carry it";
        return row;
    }
    row.oldRuns = {*row.old};
    row.newRuns = {*row.now};
    const auto interval = [&](const Run& run, double value) -> std::optional<Interval> {
        switch (figure.kind) {
        case Kind::Quantile:
            return run.histogram.empty() ? std::nullopt : QuantileInterval(run.histogram, figure.quantile);
        case Kind::Mean: return run.histogram.empty() ? std::nullopt : MeanInterval(run.histogram, value);
        case Kind::Count: {
            // As a share, so that runs of different lengths compare.
            const double n = static_cast<double>(run.requested);
            if (n <= 0 || value < 0 || value > n) return std::nullopt;
            return Wilson(value, n);
        }
        case Kind::Plain: break;
        }
        return std::nullopt;
    };
    if (figure.kind == Kind::Plain) {
        row.why = std::string_view(figure.key) == "max" ? "one value: no interval" : "no interval";
        return row;
    }
    if (figure.rare) {
        row.why = std::string(kRareEvents);
        return row;
    }
    row.oldInterval = interval(old, *row.old);
    row.newInterval = interval(now, *row.now);
    row.verdict = Judge(row.oldInterval, row.newInterval);
    if (figure.kind == Kind::Count && row.oldInterval && row.newInterval) {
        // As counts of each run's own periods, for the reader.
        row.oldInterval = Interval{row.oldInterval->low * static_cast<double>(old.requested),
                                   row.oldInterval->high * static_cast<double>(old.requested)};
        row.newInterval = Interval{row.newInterval->low * static_cast<double>(now.requested),
                                   row.newInterval->high * static_cast<double>(now.requested)};
    }
    if (row.verdict == Verdict::Unjudged) {
        row.why = figure.kind == Kind::Count ? "no periods to share it" : "too few periods for an interval";
        return row;
    }
    row.allowance = AllowanceOf(figure.key);
    if (row.verdict != Verdict::Within && row.allowance
        && std::fabs(*row.now - *row.old) < *row.allowance * std::fabs(*row.old)) {
        row.verdict = Verdict::Within;
        row.why = "under the " + std::to_string(static_cast<int>(std::lround(*row.allowance * 100)))
                  + " % that runs differ by";
    }
    return row;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    const std::size_t half = values.size() / 2;
    return values.size() % 2 == 1 ? values[half] : (values[half - 1] + values[half]) / 2;
}

// Each run's value of a figure, of the runs that carry it; `tested` the
// same as the test takes it (a count as its share of the periods).
void Collect(const Figure& figure, const std::vector<Run>& runs, std::vector<double>& values,
             std::vector<double>& tested)
{
    for (const Run& run : runs) {
        const std::optional<double> value = ValueOf(figure, run);
        if (!value) continue;
        if (figure.kind == Kind::Count) {
            if (run.requested == 0) continue;
            tested.push_back(*value / static_cast<double>(run.requested));
        } else {
            tested.push_back(*value);
        }
        values.push_back(*value);
    }
}

// Too few runs a side for the rank test: every pairing of an old run and a
// new one judged as one run a side, and a change called only where all of
// them call it, so that the spread between the runs of a side can undo a
// verdict that one pair would give.
Row PairingsRow(const Figure& figure, const std::vector<Run>& old, const std::vector<Run>& now, Row row)
{
    std::size_t better = 0, worse = 0, pairings = 0;
    std::string unjudged;
    for (const Run& o : old) {
        for (const Run& n : now) {
            const Row pair = PairRow(figure, o, n);
            ++pairings;
            if (pair.verdict == Verdict::Better) ++better;
            if (pair.verdict == Verdict::Worse) ++worse;
            if (pair.verdict == Verdict::Unjudged && unjudged.empty()) unjudged = pair.why;
            row.allowance = pair.allowance;
        }
    }
    if (!unjudged.empty()) {
        row.why = unjudged;
        return row;
    }
    row.verdict = better == pairings ? Verdict::Better : worse == pairings ? Verdict::Worse : Verdict::Within;
    row.why = std::to_string(std::max(better, worse)) + " of " + std::to_string(pairings) + " pairings";
    return row;
}

// Several runs a side: each run's value one of a sample, the samples held
// against each other by the rank test where they are enough for it.
Row RunsRow(const Figure& figure, const std::vector<Run>& old, const std::vector<Run>& now)
{
    Row row = RowOf(figure);
    std::vector<double> oldTested, newTested;
    Collect(figure, old, row.oldRuns, oldTested);
    Collect(figure, now, row.newRuns, newTested);
    if (row.oldRuns.empty() || row.newRuns.empty()) {
        row.why = "no run of a side carries it";
        return row;
    }
    row.old = Median(row.oldRuns);
    row.now = Median(row.newRuns);
    const std::size_t n = oldTested.size(), m = newTested.size();
    if (SmallestRankTestP(n, m) >= kAlpha) return PairingsRow(figure, old, now, std::move(row));
    const RankTest test = MannWhitney(newTested, oldTested);
    row.p = test.p;
    if (test.p >= kAlpha) {
        row.verdict = Verdict::Within;
    } else {
        row.verdict = test.FirstLarger(m, n) ? Verdict::Worse : Verdict::Better;
    }
    return row;
}

}  // namespace

std::string_view VerdictName(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Within: return "within noise";
    case Verdict::Better: return "better";
    case Verdict::Worse: return "worse";
    case Verdict::Unjudged: break;
    }
    return "n/a";
}

std::optional<double> Row::Change() const
{
    if (!old || !now) return std::nullopt;
    return *now - *old;
}

std::optional<double> Row::ChangePercent() const
{
    if (!old || !now || *old == 0) return std::nullopt;
    return (*now - *old) / std::fabs(*old) * 100;
}

std::span<const Allowance> Allowances()
{
    return kAllowanceList;
}

std::optional<Interval> QuantileInterval(const std::vector<HistogramBucket>& buckets, double q)
{
    std::uint64_t n = 0;
    for (const HistogramBucket& b : buckets) n += b.count;
    if (n == 0 || q <= 0 || q >= 1 || n < Histogram::ValuesFor(q)) return std::nullopt;
    const double count = static_cast<double>(n);
    const double half = kZ * std::sqrt(count * q * (1 - q));
    // Ranks from 1: the interval runs from the value of rank `lowRank` to
    // that of rank `highRank`.
    const auto clampRank = [&](double rank) { return static_cast<std::uint64_t>(std::clamp(rank, 1.0, count)); };
    const std::uint64_t lowRank = clampRank(std::floor(count * q - half));
    const std::uint64_t highRank = clampRank(std::ceil(count * q + half) + 1);
    Interval interval;
    std::uint64_t seen = 0;
    bool lowFound = false;
    for (const HistogramBucket& b : buckets) {
        seen += b.count;
        if (!lowFound && seen >= lowRank) {
            interval.low = static_cast<double>(b.low);
            lowFound = true;
        }
        if (seen >= highRank) {
            interval.high = static_cast<double>(b.high);
            break;
        }
    }
    return interval;
}

Outcome<Comparison> Compare(const std::vector<Document>& old, const std::vector<Document>& now, Check check)
{
    if (old.empty() || now.empty()) return Failure{"a side has no run"};
    std::vector<Run> olds, news;
    for (const auto& [documents, runs] : {std::pair{&old, &olds}, std::pair{&now, &news}}) {
        for (const Document& document : *documents) {
            Outcome<Run> run = ReadRun(document.name, document.text, check);
            if (!run) return run.Failed();
            runs->push_back(std::move(*run));
        }
    }
    Comparison c;
    for (const Run& run : olds) c.old.push_back(run.header);
    for (const Run& run : news) c.now.push_back(run.header);
    for (const Figure& figure : kFigures) {
        c.rows.push_back(c.OnePair() ? PairRow(figure, olds[0], news[0]) : RunsRow(figure, olds, news));
    }
    const auto findings = [](const std::vector<Run>& runs) {
        std::vector<FindingCode> all;
        for (const Run& run : runs) {
            for (FindingCode& f : Findings(*run.document)) {
                const bool known =
                    std::any_of(all.begin(), all.end(), [&](const FindingCode& g) { return g.code == f.code; });
                if (!known) all.push_back(std::move(f));
            }
        }
        return all;
    };
    const std::vector<FindingCode> oldFindings = findings(olds), newFindings = findings(news);
    c.gained = Missing(newFindings, oldFindings);
    c.lost = Missing(oldFindings, newFindings);
    c.settings = Settings(*olds[0].document, *news[0].document);
    for (const auto& [side, runs] : {std::pair{"old", &olds}, std::pair{"new", &news}}) {
        std::set<std::string> seen;
        for (std::size_t i = 1; i < runs->size(); ++i) {
            for (const SettingDifference& d : Settings(*(*runs)[0].document, *(*runs)[i].document)) {
                if (seen.insert(d.setting).second)
                    c.withinSides.push_back({std::string(side) + ": " + d.setting, d.old, d.now});
            }
        }
    }
    return c;
}

}  // namespace report::compare
