#include "report/compare/compare.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>
#include <set>
#include <utility>

#include "report/compare/schema_check.h"
#include "report/stats/histogram.h"

namespace report::compare {

namespace {

using nlohmann::json;

constexpr double kZ = 1.96;  // two-sided 95 %

// A document's figures, each checked for its type where it is read: a
// document from elsewhere can hold anything.
struct Run {
    RunHeader header;
    std::shared_ptr<const json> document;
    std::vector<HistogramBucket> histogram;
    std::uint64_t measured = 0;
    std::uint64_t requested = 0;
};

const json* Member(const json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<double> NumberAt(const json& object, std::initializer_list<const char*> path)
{
    const json* at = &object;
    for (const char* key : path) {
        at = Member(*at, key);
        if (at == nullptr) return std::nullopt;
    }
    if (!at->is_number()) return std::nullopt;
    const double value = at->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

std::string TextAt(const json& object, const char* key)
{
    const json* at = Member(object, key);
    return at != nullptr && at->is_string() ? at->get<std::string>() : std::string();
}

// The lateness histogram read back into closed ranges: each `le_ns` must
// be the top of one of the histogram's buckets, the buckets ascending, and
// their counts add up to the periods measured.
Outcome<std::vector<HistogramBucket>> ReadHistogram(const json& periods, std::uint64_t measured)
{
    const json* list = Member(periods, "lateness_histogram");
    if (list == nullptr) return std::vector<HistogramBucket>{};
    if (!list->is_array()) return Failure{"its lateness_histogram is not a list"};
    std::vector<HistogramBucket> buckets;
    std::uint64_t total = 0;
    for (const json& entry : *list) {
        const json* le = Member(entry, "le_ns");
        const json* count = Member(entry, "count");
        if (le == nullptr || count == nullptr || !le->is_number_integer() || !count->is_number_unsigned()) {
            return Failure{"a bucket of its lateness_histogram is not {\"le_ns\": integer, \"count\": count}"};
        }
        const std::int64_t top = le->get<std::int64_t>();
        const std::uint64_t n = count->get<std::uint64_t>();
        const std::int64_t magnitude = top < 0 ? -top : top;
        if (top < -Histogram::kLargest || top > Histogram::kLargest || n == 0) {
            return Failure{"its lateness_histogram has a bucket out of range"};
        }
        const std::size_t index = Histogram::IndexOf(magnitude);
        HistogramBucket bucket;
        if (top >= 0) {
            if (Histogram::Highest(index) != top) return Failure{"its lateness_histogram has an unknown bound"};
            bucket = {Histogram::Lowest(index), top, n};
        } else {
            if (Histogram::Lowest(index) != magnitude) {
                return Failure{"its lateness_histogram has an unknown bound"};
            }
            bucket = {-Histogram::Highest(index), top, n};
        }
        if (!buckets.empty() && bucket.low <= buckets.back().high) {
            return Failure{"its lateness_histogram is not in ascending order"};
        }
        if (n > std::numeric_limits<std::uint64_t>::max() - total) return Failure{"its lateness_histogram overflows"};
        total += n;
        buckets.push_back(bucket);
    }
    if (total != measured) {
        return Failure{"its lateness_histogram holds " + std::to_string(total) + " periods, not the "
                       + std::to_string(measured) + " measured"};
    }
    return buckets;
}

Outcome<Run> ReadRun(std::string_view name, const std::string& text, Check check)
{
    const auto failed = [&](const std::string& why) { return Failure{std::string(name) + ": " + why}; };
    Run run;
    run.header.name = name;
    auto document = std::make_shared<json>(json::parse(text, nullptr, false));
    if (document->is_discarded()) return failed("not a JSON document");
    const json* program = Member(*document, "program");
    if (!document->is_object() || program == nullptr || TextAt(*program, "name") != "timercheck-report"
        || !NumberAt(*document, {"schema_version"})) {
        return failed("not a document of timercheck-report --json");
    }
    if (check == Check::AgainstTheSchema) {
        if (const Outcome<> valid = CheckReportDocument(*document); !valid) return failed(valid.Failed().reason);
    }
    run.header.version = TextAt(*program, "version");
    const json* partial = Member(*document, "partial");
    run.header.partial = partial != nullptr && partial->is_boolean() && partial->get<bool>();
    run.header.endedBy = TextAt(*document, "stopped_by");
    if (run.header.endedBy.empty()) run.header.endedBy = TextAt(*document, "error");
    if (const json* periods = Member(*document, "periods")) {
        const auto measured = NumberAt(*periods, {"measured"});
        const auto requested = NumberAt(*periods, {"requested"});
        if (!measured || *measured < 0 || *measured != std::floor(*measured) || *measured > 1e15) {
            return failed("its periods have no count of those measured");
        }
        run.measured = static_cast<std::uint64_t>(*measured);
        run.requested = requested && *requested >= *measured && *requested <= 1e15
                            ? static_cast<std::uint64_t>(*requested)
                            : run.measured;
        const Outcome<std::vector<HistogramBucket>> histogram = ReadHistogram(*periods, run.measured);
        if (!histogram) return failed(histogram.Failed().reason);
        run.histogram = *histogram;
    }
    run.document = std::move(document);
    return run;
}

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

struct LatenessRow {
    const char* key;
    const char* label;
    std::optional<double> quantile;  // none for the mean
};
constexpr LatenessRow kLatenessRows[] = {
    {"median", "lateness median", 0.5}, {"p95", "lateness p95", 0.95}, {"p99", "lateness p99", 0.99},
    {"p99_9", "lateness p99.9", 0.999}, {"max", "lateness max", 1.0},  {"mean", "lateness mean", std::nullopt},
};

Row Lateness(const LatenessRow& wanted, const Run& old, const Run& now)
{
    Row row;
    row.key = wanted.key;
    row.label = wanted.label;
    row.duration = true;
    const auto value = [&](const Run& run) -> std::optional<double> {
        const auto ms = NumberAt(*run.document, {"periods", "wakeup_lateness_ms", wanted.key});
        return ms ? std::optional(*ms * 1e6) : std::nullopt;
    };
    row.old = value(old);
    row.now = value(now);
    if (!row.old || !row.now) {
        row.why = "a run does not carry it";
        return row;
    }
    if (wanted.quantile && *wanted.quantile >= 1) {
        row.why = "one value: no interval";
        return row;
    }
    const auto interval = [&](const Run& run, double value) -> std::optional<Interval> {
        if (run.histogram.empty()) return std::nullopt;
        return wanted.quantile ? QuantileInterval(run.histogram, *wanted.quantile) : MeanInterval(run.histogram, value);
    };
    row.oldInterval = interval(old, *row.old);
    row.newInterval = interval(now, *row.now);
    row.verdict = Judge(row.oldInterval, row.newInterval);
    if (row.verdict == Verdict::Unjudged) row.why = "too few periods for an interval";
    return row;
}

// A count of periods, judged as its share of the periods requested.
Row Count(const char* key, const char* label, std::initializer_list<const char*> path, const Run& old, const Run& now)
{
    Row row;
    row.key = key;
    row.label = label;
    row.old = NumberAt(*old.document, path);
    row.now = NumberAt(*now.document, path);
    if (!row.old || !row.now) {
        row.why = "a run does not carry it";
        return row;
    }
    const auto interval = [](const Run& run, double count) -> std::optional<Interval> {
        const double n = static_cast<double>(run.requested);
        if (n <= 0 || count < 0 || count > n) return std::nullopt;
        const Interval share = Wilson(count, n);
        return Interval{share.low * n, share.high * n};  // as counts of this run's periods
    };
    row.oldInterval = interval(old, *row.old);
    row.newInterval = interval(now, *row.now);
    // The runs may differ in length: the shares are what is compared.
    if (row.oldInterval && row.newInterval) {
        const double oldN = static_cast<double>(old.requested), newN = static_cast<double>(now.requested);
        row.verdict = Judge(Interval{row.oldInterval->low / oldN, row.oldInterval->high / oldN},
                            Interval{row.newInterval->low / newN, row.newInterval->high / newN});
    } else {
        row.why = "no periods to share it";
    }
    return row;
}

// A figure that carries no interval of its own.
Row Plain(const char* key, const char* label, bool duration, std::initializer_list<const char*> path, double scale,
          const Run& old, const Run& now)
{
    Row row;
    row.key = key;
    row.label = label;
    row.duration = duration;
    const auto value = [&](const Run& run) {
        const auto v = NumberAt(*run.document, path);
        return v ? std::optional(*v * scale) : std::nullopt;
    };
    row.old = value(old);
    row.now = value(now);
    row.why = row.old && row.now ? "no interval" : "a run does not carry it";
    return row;
}

std::vector<FindingCode> Findings(const json& document)
{
    std::vector<FindingCode> codes;
    const json* list = Member(document, "findings");
    if (list == nullptr || !list->is_array()) return codes;
    for (const json& finding : *list) {
        const std::string code = TextAt(finding, "code");
        if (!code.empty()) codes.push_back({code, TextAt(finding, "severity")});
    }
    return codes;
}

std::vector<FindingCode> Missing(const std::vector<FindingCode>& from, const std::vector<FindingCode>& in)
{
    std::vector<FindingCode> missing;
    for (const FindingCode& f : from) {
        const bool found = std::any_of(in.begin(), in.end(), [&](const FindingCode& g) { return g.code == f.code; });
        if (!found) missing.push_back(f);
    }
    return missing;
}

std::string Written(const json* value)
{
    if (value == nullptr) return "null";
    return value->is_string() ? value->get<std::string>() : value->dump();
}

// The settings, and what the runs' machines said about themselves, where
// the two documents differ.
std::vector<SettingDifference> Settings(const json& old, const json& now)
{
    std::vector<SettingDifference> differences;
    const auto compare = [&](const std::string& name, const json* a, const json* b) {
        if ((a == nullptr) != (b == nullptr) || (a != nullptr && *a != *b))
            differences.push_back({name, Written(a), Written(b)});
    };
    std::set<std::string> keys;
    for (const json* document : {&old, &now}) {
        if (const json* settings = Member(*document, "settings"); settings != nullptr && settings->is_object()) {
            for (const auto& item : settings->items()) keys.insert(item.key());
        }
    }
    const json* oldSettings = Member(old, "settings");
    const json* newSettings = Member(now, "settings");
    for (const std::string& key : keys) {
        // What a run happened to find, not what it set out to do.
        if (key == "pm_qos_in_force_us" || key == "scheduling_note") continue;
        compare(key, oldSettings ? Member(*oldSettings, key.c_str()) : nullptr,
                newSettings ? Member(*newSettings, key.c_str()) : nullptr);
    }
    const json oldPerCpu = Member(old, "per_cpu") != nullptr, newPerCpu = Member(now, "per_cpu") != nullptr;
    compare("per_cpu", &oldPerCpu, &newPerCpu);
    const json* oldContext = Member(old, "context");
    const json* newContext = Member(now, "context");
    for (const char* key : {"os", "kernel", "cpu_model", "cpu_count", "cpu_governor"}) {
        compare(std::string("context.") + key, oldContext ? Member(*oldContext, key) : nullptr,
                newContext ? Member(*newContext, key) : nullptr);
    }
    const auto clocksource = [](const json* context) -> const json* {
        const json* source = context ? Member(*context, "clocksource") : nullptr;
        return source ? Member(*source, "current") : nullptr;
    };
    compare("context.clocksource", clocksource(oldContext), clocksource(newContext));
    return differences;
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
    if (!old || !now) return std::nullopt;
    if (*old == 0) return *now == 0 ? 0.0 : std::copysign(std::numeric_limits<double>::infinity(), *now);
    return (*now - *old) / std::fabs(*old) * 100;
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

Outcome<Comparison> Compare(std::string_view oldName, const std::string& oldText, std::string_view newName,
                            const std::string& newText, Check check)
{
    const Outcome<Run> old = ReadRun(oldName, oldText, check);
    if (!old) return old.Failed();
    const Outcome<Run> now = ReadRun(newName, newText, check);
    if (!now) return now.Failed();
    Comparison c;
    c.old = old->header;
    c.now = now->header;
    for (const LatenessRow& wanted : kLatenessRows) c.rows.push_back(Lateness(wanted, *old, *now));
    c.rows.push_back(Count("overruns", "overruns", {"periods", "overruns"}, *old, *now));
    c.rows.push_back(Count("failed_periods", "failed periods", {"periods", "failed"}, *old, *now));
    c.rows.push_back(Count("stopped_periods", "stopped periods", {"periods", "stopped", "periods"}, *old, *now));
    c.rows.push_back(
        Plain("read_cost", "read cost median", true, {"counter", "read_cost_ns", "median"}, 1, *old, *now));
    c.rows.push_back(Plain("steal", "steal time", true, {"periods", "steal_seconds"}, 1e9, *old, *now));
    const std::vector<FindingCode> oldFindings = Findings(*old->document), newFindings = Findings(*now->document);
    c.gained = Missing(newFindings, oldFindings);
    c.lost = Missing(oldFindings, newFindings);
    c.settings = Settings(*old->document, *now->document);
    return c;
}

}  // namespace report::compare
