/*
 * Parses a run's JSON text, checks it and extracts what a comparison needs: header, period counts
 * and histogram, with the parsed document kept alongside for later lookups. ReadRun does this once
 * for a document and stops at the first failure, prefixing it with the document's name. Findings,
 * Missing and Settings then work on parsed documents or on lists taken from them and report no
 * failures: a part that is absent or of the wrong type simply counts as not there. Lookups go
 * through Member, which is what makes that tolerance possible.
 */
#include "report/compare/run_document.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <set>
#include <utility>

#include "report/compare/schema_check.h"
#include "report/stats/histogram.h"

namespace report::compare {

using nlohmann::json;

// Anything but an object also gives nullptr, so lookups can be chained over data of unknown shape
// without an exception. The pointer leads into the document itself and is good only while that
// document lives unchanged.
const json* Member(const json& object, const char* key)
{
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() || found->is_null() ? nullptr : &*found;
}

std::optional<double> NumberAt(const json& object, std::initializer_list<const char*> path)
{
    // The list's backing array lasts until the call returns, so the span over it stays valid for
    // the whole walk.
    return NumberAt(object, std::span<const char* const>(path.begin(), path.size()));
}

std::optional<double> NumberAt(const json& object, std::span<const char* const> path)
{
    const json* at = &object;
    for (const char* key : path) {
        // Lets a caller hand over a fixed-size array padded with nullptr. An empty path leaves the
        // object itself to be read as the number.
        if (key == nullptr) break;
        at = Member(*at, key);
        if (at == nullptr) return std::nullopt;
    }
    if (!at->is_number()) return std::nullopt;
    const double value = at->get<double>();
    return std::isfinite(value) ? std::optional(value) : std::nullopt;
}

namespace {

std::string TextAt(const json& object, const char* key)
{
    const json* at = Member(object, key);
    // An empty result stands for a missing member, one that is not a string, and an empty string
    // alike; callers treat the three the same.
    return at != nullptr && at->is_string() ? at->get<std::string>() : std::string();
}

// The lateness histogram read back into closed ranges: each `le_ns` must
// be the top of one of the histogram's buckets, the buckets ascending, and
// their counts add up to the periods measured.
Outcome<std::vector<HistogramBucket>> ReadHistogram(const json& periods, std::uint64_t measured)
{
    const json* list = Member(periods, "lateness_histogram");
    // No histogram is acceptable whatever the count measured, but a list that is present, even an
    // empty one, must add up to it.
    if (list == nullptr) return std::vector<HistogramBucket>{};
    if (!list->is_array()) return Failure{"its lateness_histogram is not a list"};
    std::vector<HistogramBucket> buckets;
    std::uint64_t total = 0;
    for (const json& entry : *list) {
        const json* le = Member(entry, "le_ns");
        const json* count = Member(entry, "count");
        // The parser stores a non-negative integer as unsigned, so this test turns away negative
        // and fractional counts before the conversion below could change them.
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
            // Looking up the bound's bucket and comparing its top edge with the bound proves that
            // the bound is an edge and not a value inside a bucket.
            if (Histogram::Highest(index) != top) return Failure{"its lateness_histogram has an unknown bound"};
            bucket = {Histogram::Lowest(index), top, n};
        } else {
            // Negative lateness mirrors the positive buckets, so the edges swap roles. If a bucket
            // spanned 100 to 103, a bound of 103 would give 100 to 103, and a bound of -100 would
            // give -103 to -100.
            if (Histogram::Lowest(index) != magnitude) {
                return Failure{"its lateness_histogram has an unknown bound"};
            }
            bucket = {-Histogram::Highest(index), top, n};
        }
        // Comparing with the previous top refuses repeated and overlapping buckets as well as
        // unordered ones; gaps between buckets are fine.
        if (!buckets.empty() && bucket.low <= buckets.back().high) {
            return Failure{"its lateness_histogram is not in ascending order"};
        }
        // Tested by subtraction before adding, since an unsigned sum that wrapped round could
        // happen to equal the measured count.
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

}  // namespace

Outcome<Run> ReadRun(std::string_view name, const std::string& text, Check check)
{
    const auto failed = [&](const std::string& why) { return Failure{std::string(name) + ": " + why}; };
    Run run;
    run.header.name = name;
    // The false turns parse exceptions off: malformed text gives a discarded value, which the next
    // line tests.
    auto document = std::make_shared<json>(json::parse(text, nullptr, false));
    if (document->is_discarded()) return failed("not a JSON document");
    const json* program = Member(*document, "program");
    // This identity test runs in both modes and before the schema, so that an unrelated JSON file
    // is called that and not a report with a violation. Here schema_version need only be a finite
    // number.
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
    // The signal takes precedence; the error is read only when there is no signal text.
    if (run.header.endedBy.empty()) run.header.endedBy = TextAt(*document, "error");
    // A document without periods is still a valid run, with zero counts and an empty histogram.
    if (const json* periods = Member(*document, "periods")) {
        const auto measured = NumberAt(*periods, {"measured"});
        const auto requested = NumberAt(*periods, {"requested"});
        // Whole, non-negative and at most 1e15, the value is held exactly by a double, and the
        // cast to an unsigned integer loses nothing.
        if (!measured || *measured < 0 || *measured != std::floor(*measured) || *measured > 1e15) {
            return failed("its periods have no count of those measured");
        }
        run.measured = static_cast<std::uint64_t>(*measured);
        // A requested count that is missing, too large or below the measured one is replaced by
        // the measured one, so requested is never the smaller. With 980 measured, 1000 is kept but
        // 900 becomes 980.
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

std::vector<FindingCode> Findings(const json& document)
{
    std::vector<FindingCode> codes;
    const json* list = Member(document, "findings");
    if (list == nullptr || !list->is_array()) return codes;
    for (const json& finding : *list) {
        const std::string code = TextAt(finding, "code");
        // Findings without a code are dropped, since the code is what Missing matches on; repeated
        // codes stay in the list.
        if (!code.empty()) codes.push_back({code, TextAt(finding, "severity")});
    }
    return codes;
}

std::vector<FindingCode> Missing(const std::vector<FindingCode>& from, const std::vector<FindingCode>& in)
{
    std::vector<FindingCode> missing;
    for (const FindingCode& f : from) {
        // Severity is ignored, so a finding whose severity alone changed is not missing. Swapping
        // the two arguments gives the opposite direction.
        const bool found = std::any_of(in.begin(), in.end(), [&](const FindingCode& g) { return g.code == f.code; });
        if (!found) missing.push_back(f);
    }
    return missing;
}

namespace {

std::string Written(const json* value)
{
    if (value == nullptr) return "null";
    return value->is_string() ? value->get<std::string>() : value->dump();
}

}  // namespace

// The settings, and what the runs' machines said about themselves, where
// the two documents differ.
std::vector<SettingDifference> Settings(const json& old, const json& now)
{
    std::vector<SettingDifference> differences;
    const auto compare = [&](const std::string& name, const json* a, const json* b) {
        // The first test settles the case of one side absent; after it both pointers are set or
        // neither is, so the dereference is sound. Numbers compare by value, so 1000 equals
        // 1000.0.
        if ((a == nullptr) != (b == nullptr) || (a != nullptr && *a != *b))
            differences.push_back({name, Written(a), Written(b)});
    };
    // The union of both sides' keys, so a setting found in one document alone is still reported,
    // with "null" for the other. The set also fixes the order of the output.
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
    // Only the presence of per_cpu is compared, not its content. The answers are held as JSON
    // booleans so that compare can take their addresses and write "true" or "false".
    const json oldPerCpu = Member(old, "per_cpu") != nullptr, newPerCpu = Member(now, "per_cpu") != nullptr;
    compare("per_cpu", &oldPerCpu, &newPerCpu);
    const json* oldContext = Member(old, "context");
    const json* newContext = Member(now, "context");
    for (const char* key : {"os", "kernel", "cpu_model", "cpu_count", "cpu_governor"}) {
        compare(std::string("context.") + key, oldContext ? Member(*oldContext, key) : nullptr,
                newContext ? Member(*newContext, key) : nullptr);
    }
    // The clock source sits one level deeper than the other context values, hence its own lookup,
    // which gives nullptr if either level is absent.
    const auto clocksource = [](const json* context) -> const json* {
        const json* source = context ? Member(*context, "clocksource") : nullptr;
        return source ? Member(*source, "current") : nullptr;
    };
    compare("context.clocksource", clocksource(oldContext), clocksource(newContext));
    return differences;
}

}  // namespace report::compare
