/*
 * Turns the text of command-line values into typed ones, and nanoseconds back into text.
 * ParseInterval and ParseNoiseThreshold put their own range on ParseDuration's result, while
 * ParseThreshold reads its numbers itself because it also takes zero and ns. ParseOutput cannot
 * fail, so a mistyped format is noticed only if OutputFormatAccepted sees the same raw text;
 * OutputsAccepted then judges the parsed list as a whole. Refusals come back as a Failure worded
 * for the user.
 */
#include "report/options/options.h"

#include "report/stats/quantities.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstdio>

namespace report {

std::optional<std::int64_t> ParseDuration(std::string_view text)
{
    struct Unit {
        std::string_view suffix;
        double ns;
    };
    // "s" has to come last: "5ms" ends with it too, and would leave "5m", which is refused as a
    // number.
    constexpr Unit kUnits[] = {{"us", 1e3}, {"\u00b5s", 1e3}, {"ms", 1e6}, {"s", 1e9}};
    for (const Unit& unit : kUnits) {
        // The text must be longer than the suffix, so a bare unit never reaches the parser with no
        // digits.
        if (text.size() <= unit.suffix.size() || !text.ends_with(unit.suffix)) continue;
        const std::string_view number = text.substr(0, text.size() - unit.suffix.size());
        // Digits with an optional fraction: no sign, blank or exponent.
        if (number.find_first_not_of("0123456789.") != std::string_view::npos) return std::nullopt;
        double value = 0;
        const auto [end, error] =
            std::from_chars(number.data(), number.data() + number.size(), value, std::chars_format::fixed);
        // from_chars stops at what it cannot use, so the end is checked: "1.2.3s" stops after 1.2
        // and is refused. Zero is refused here as well.
        if (error != std::errc{} || end != number.data() + number.size() || !(value > 0)) return std::nullopt;
        const double ns = std::round(value * unit.ns);
        // Converting a double beyond the range of int64_t is undefined; 9e18 lies just below its
        // limit of about 9.22e18.
        if (ns > 9e18) return std::nullopt;
        return static_cast<std::int64_t>(ns);
    }
    return std::nullopt;
}

Outcome<std::int64_t> ParseInterval(const std::string& text)
{
    const auto ns = ParseDuration(text);
    if (!ns) return Failure("'" + text + "' is not a duration such as 100us, 1ms, 250ms or 1s");
    // Both ends are allowed, so "0.1ms" passes as 100'000 ns. The lower end also keeps zero out of
    // Options::Periods, which divides by the interval.
    if (*ns < kShortestIntervalNs || *ns > kLongestIntervalNs) return Failure(text + " is not from 100us to 1s");
    return *ns;
}

Outcome<std::int64_t> ParseNoiseThreshold(const std::string& text)
{
    const auto ns = ParseDuration(text);
    if (!ns) return Failure("'" + text + "' is not a duration such as 0.5us, 1us or 20us");
    // The limit is worded as 0.1us because ParseDuration knows no ns: "100ns" would match "s" and
    // leave "100n".
    if (*ns < 100 || *ns > 1'000'000'000) return Failure(text + " is not from 0.1us to 1s");
    return *ns;
}

std::string DurationText(std::int64_t ns)
{
    // %g keeps six significant digits and drops trailing zeros: 1'500'000 gives "1.5 ms",
    // 1'234'567 gives "1.23457 ms". The unit is chosen before this rounding, so 999'999'999 reads
    // "1000 ms", not "1 s".
    const auto in = [ns](double unit, const char* name) {
        char text[48];
        std::snprintf(text, sizeof text, "%g %s", static_cast<double>(ns) / unit, name);
        return std::string(text);
    };
    if (ns >= 1'000'000'000) return in(1e9, "s");
    if (ns >= 1'000'000) return in(1e6, "ms");
    if (ns >= 1'000) return in(1e3, "us");
    return in(1, "ns");
}

std::optional<Format> FormatNamed(std::string_view name)
{
    // The match is exact and case-sensitive: "JSON" names no format.
    for (const NamedFormat& named : kFormatNames) {
        if (named.name == name) return named.format;
    }
    return std::nullopt;
}

std::string FormatNamesText()
{
    std::string text;
    constexpr std::size_t kCount = std::size(kFormatNames);
    for (std::size_t i = 0; i < kCount; ++i) {
        // The separator goes before each name but the first, with " or " before the last, so the
        // text follows kFormatNames when a format is added.
        text += (i == 0 ? "" : i + 1 == kCount ? " or " : ", ") + std::string(kFormatNames[i].name);
    }
    return text;
}

OutputFile ParseOutput(const std::string& text, Format format)
{
    const std::size_t colon = text.find(':');
    if (colon != std::string::npos) {
        // Only the first colon splits: "json:a:b" writes to "a:b". "json:" yields an empty path,
        // which OutputsAccepted refuses; an unknown word stays part of a plain file's name.
        if (const std::optional<Format> named = FormatNamed(std::string_view(text).substr(0, colon))) {
            return {*named, text.substr(colon + 1), false};
        }
    }
    return {format, text, true};
}

Outcome<> OutputFormatAccepted(const std::string& text)
{
    // A word of two letters or more before the first colon reads as a
    // format; one letter is a drive (C:\report.json); a name with a path
    // before the colon is a file.
    const std::size_t colon = text.find(':');
    // Below 2 also covers a colon at the very start, where there is no word to judge.
    if (colon == std::string::npos || colon < 2) return {};
    const std::string_view word = std::string_view(text).substr(0, colon);
    if (word.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ") != std::string_view::npos)
        return {};
    // Letters of either case count as a word above, but the names are lower case, so "JSON:out" is
    // refused, not taken as a file.
    if (FormatNamed(word)) return {};
    return Failure{"no format '" + std::string(word) + "': " + FormatNamesText()
                   + " (a file whose name begins so is given as ./" + text + ")"};
}

Outcome<> OutputsAccepted(const std::vector<OutputFile>& outputs)
{
    int plain = 0;
    for (const OutputFile& file : outputs) {
        if (file.path.empty()) return Failure{"an empty FILE"};
        plain += file.plain ? 1 : 0;
    }
    if (plain > 1) return Failure{"a plain FILE may be given once; give the others as FORMAT:FILE"};
    // A plain file carries the --format format, so with --format json a plain FILE and a json:FILE
    // clash here.
    for (std::size_t i = 0; i < outputs.size(); ++i) {
        for (std::size_t k = 0; k < i; ++k) {
            if (outputs[k].format == outputs[i].format) return Failure{"each format may be written to one file only"};
        }
    }
    return {};
}

Outcome<Threshold> ParseThreshold(const std::string& text)
{
    // Splits at the first comparison sign. At position 0 there is no figure before it, which is
    // refused like a missing sign.
    const std::size_t at = text.find_first_of("<>=");
    if (at == std::string::npos || at == 0) {
        return Failure{"'" + text + "' is not FIGURE>VALUE, such as p99>500us, backward_steps>0 or finding=problem"};
    }
    Threshold t;
    t.text = text;
    t.figure = text.substr(0, at);
    // "=" joins a "<" or ">" before it but not another "=". In "p99>=500us" the sign is at 3 and
    // the value starts at 5; "finding==problem" leaves "=problem" as the value, refused below.
    const std::size_t after = text.size() > at + 1 && text[at + 1] == '=' && text[at] != '=' ? at + 2 : at + 1;
    t.op = text.substr(at, after - at);
    const std::string value = text.substr(after);
    const auto number = [](std::string_view digits, double& out) {
        // The character test comes first because from_chars alone would accept a minus sign, "inf"
        // and "nan".
        if (digits.empty() || digits.find_first_not_of("0123456789.") != std::string_view::npos) return false;
        const auto [end, error] =
            std::from_chars(digits.data(), digits.data() + digits.size(), out, std::chars_format::fixed);
        return error == std::errc{} && end == digits.data() + digits.size();
    };
    if (t.figure == "finding") {
        constexpr std::string_view kSeverities[] = {"info", "warning", "problem"};
        for (std::size_t i = 0; i < std::size(kSeverities); ++i) {
            if (value == kSeverities[i] && t.op == "=") {
                // The index is the severity that Threshold::bound documents, so the order of
                // kSeverities matters: "finding=problem" gives 2. Other operators are refused.
                t.bound = static_cast<double>(i);
                return t;
            }
        }
        return Failure{"'" + text + "': finding= takes info, warning or problem"};
    }
    // A bound beyond what any figure can reach (a count of 10^18, a
    // duration of 10^18 ns, some 31 years) is a mistake, not a threshold.
    constexpr double kLargestBound = 1e18;
    constexpr std::uint64_t kLargestCount = 1'000'000'000'000'000'000;
    for (const std::string_view name : kThresholdCounts) {
        if (t.figure != name) continue;
        // number() also stores the bound as a double; the pass over the digits below only checks
        // the limit. "5.0" is refused for its point.
        if (!number(value, t.bound) || value.find('.') != std::string::npos) {
            return Failure{"'" + text + "': " + t.figure + " takes a whole number"};
        }
        // Compared as digits: a double rounds 10^18 + 1 down to 10^18.
        std::uint64_t whole = 0;
        const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), whole);
        if (error != std::errc{} || end != value.data() + value.size() || whole > kLargestCount) {
            return Failure{"'" + text + "': " + t.figure + " takes a whole number up to 1000000000000000000"};
        }
        return t;
    }
    if (t.figure == kThresholdNoisePercent) {
        // Needs no lower test, as number() takes no sign. A trailing "%" is refused too.
        if (!number(value, t.bound) || t.bound > 100) {
            return Failure{"'" + text + "': noise_percent takes a number from 0 to 100, such as 0.5"};
        }
        return t;
    }
    if (LatenessStatistic(t.figure) != nullptr || t.figure == kThresholdNoiseMax) {
        struct Unit {
            std::string_view suffix;
            double ns;
        };
        // As in ParseDuration, "s" stays last, since the other suffixes end with it.
        constexpr Unit kUnits[] = {{"ns", 1}, {"us", 1e3}, {"\u00b5s", 1e3}, {"ms", 1e6}, {"s", 1e9}};
        for (const Unit& unit : kUnits) {
            if (!value.ends_with(unit.suffix)) continue;
            double amount = 0;
            // Once a suffix fits, no other unit is tried: a bad or empty amount leaves the loop
            // for the Failure after it.
            if (!number(std::string_view(value).substr(0, value.size() - unit.suffix.size()), amount)) break;
            // The bound is not rounded to whole nanoseconds, and zero is allowed: "max>0us" is a
            // valid threshold.
            t.bound = amount * unit.ns;
            if (t.bound > kLargestBound) {
                return Failure{"'" + text + "': " + t.figure + " takes a duration up to 1000000000s"};
            }
            return t;
        }
        return Failure{"'" + text + "': " + t.figure + " takes a duration such as 500us or 2ms"};
    }
    // This list is written by hand, so a name added to kThresholdCounts has to be added here too.
    return Failure{"'" + text + "': no figure '" + t.figure
                   + "'; one of min, mean, median, p95, p99, p99.9, max, backward_steps, inversions, failed_reads, "
                     "failed_periods, implausible_periods, overruns, stopped_periods, noise_gaps, noise_max, "
                     "noise_percent, finding"};
}

}  // namespace report
