/*
 * Walks a JSON document and the built-in schema together and reports the first violation as a JSON
 * pointer followed by a reason. Violation tests one value against one schema node and passes
 * members and choices to two helpers, which call it again for the values beneath. It acts only on
 * the schema keywords it looks up; others have no effect, so a new keyword in the schema needs
 * code here. The schema is parsed once and shared, while the depth count belongs to one Checker,
 * made afresh for each document.
 */
#include "report/compare/schema_check.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <regex>
#include <string>

namespace report {

namespace {

using nlohmann::json;

// The schema, built in (the generated report/schema_text.h holds it as
// raw strings, one for each 16 KiB).
constexpr const char* kSchemaParts[] = {
#include "report/compare/schema_text.h"
};

// The largest whole number a document may hold: no count of a run, and no
// duration of one in nanoseconds, comes near it.
constexpr double kLargestWhole = 1e18;

const json& Schema()
{
    // Parsed on the first call, and the initialisation of a local static is thread-safe. The parts
    // are joined first because a cut by size can fall anywhere, leaving a single part that is not
    // JSON by itself.
    static const json schema = [] {
        std::string text;
        for (const char* part : kSchemaParts) text += part;
        return json::parse(text);
    }();
    return schema;
}

// A pointer's next step, escaped as RFC 6901 says.
std::string Step(const std::string& at, const std::string& key)
{
    std::string escaped;
    // Going character by character keeps the ~ of an escape from being escaped again: the key
    // "a/b~c" adds "/a~1b~0c".
    for (const char c : key) {
        if (c == '~') {
            escaped += "~0";
        } else if (c == '/') {
            escaped += "~1";
        } else {
            escaped += c;
        }
    }
    return at + "/" + escaped;
}

std::string Shown(const json& value)
{
    // Non-ASCII characters are written as escapes and invalid UTF-8 is replaced, not thrown on.
    // The text is therefore plain ASCII, and the cut at 37 bytes plus three dots, 40 in all,
    // cannot split a character.
    std::string text = value.dump(-1, ' ', true, json::error_handler_t::replace);
    if (text.size() > 40) text = text.substr(0, 37) + "...";
    return text;
}

bool IsWhole(const json& value)
{
    if (value.is_number_integer()) return true;
    if (!value.is_number_float()) return false;
    const double number = value.get<double>();
    return std::isfinite(number) && number == std::floor(number);
}

bool OfType(const json& value, const std::string& type)
{
    if (type == "null") return value.is_null();
    if (type == "boolean") return value.is_boolean();
    if (type == "object") return value.is_object();
    if (type == "array") return value.is_array();
    if (type == "string") return value.is_string();
    if (type == "number") return value.is_number();
    if (type == "integer") return IsWhole(value);
    // A type name not listed above matches no value, so it shows up as a violation and does not
    // pass unnoticed.
    return false;
}

class Checker {
public:
    // The first violation of `schema` by `value` at `at`; none when it
    // holds.
    std::optional<std::string> Violation(const json& value, const json& schema, const std::string& at)
    {
        // Such a node sets no constraint here. An additionalProperties of false is handled in
        // ObjectViolation before it would reach this point.
        if (!schema.is_object()) return std::nullopt;
        if (const auto ref = schema.find("$ref"); ref != schema.end()) {
            // Only references into the schema's own $defs are followed; any other is reported as a
            // violation. Keywords beside a $ref are still checked afterwards.
            const std::string target = ref->get<std::string>();
            constexpr char kDefs[] = "#/$defs/";
            if (target.rfind(kDefs, 0) != 0) return at + ": the schema's reference " + target + " is not followed";
            // Counts references followed inside one another, so a schema that refers to itself
            // cannot recurse without end on a deeply nested document. The decrement afterwards
            // keeps neighbouring values from adding up.
            if (++mDepth > 64) return at + ": nested too deep";
            // sizeof includes the terminating zero, so one less is the prefix's 8 characters:
            // "#/$defs/run" looks up "run".
            auto found = Violation(value, Schema().at("$defs").at(target.substr(sizeof kDefs - 1)), at);
            --mDepth;
            if (found) return found;
        }
        if (const auto types = schema.find("type"); types != schema.end()) {
            bool any = false;
            if (types->is_string()) {
                any = OfType(value, types->get<std::string>());
            } else {
                // A list of types is met by any one of them, which is how a value that may be null
                // can be described.
                for (const json& type : *types) any = any || OfType(value, type.get<std::string>());
            }
            if (!any) return at + ": " + Shown(value) + " is not of type " + types->dump();
        }
        if (value.is_number() && !IsWhole(value) && !std::isfinite(value.get<double>())) {
            return at + ": not a finite number";
        }
        // Applies to whole numbers whatever the schema says, including ones written as 1e19. What
        // passes fits a signed 64-bit integer, whose limit is about 9.2e18, so later integer reads
        // stay in range.
        if (IsWhole(value) && std::fabs(value.get<double>()) > kLargestWhole) {
            return at + ": " + Shown(value) + " is beyond any count of a run (10^18)";
        }
        if (const auto constant = schema.find("const"); constant != schema.end() && value != *constant) {
            return at + ": " + Shown(value) + " is not " + Shown(*constant);
        }
        if (const auto choices = schema.find("enum"); choices != schema.end()) {
            bool listed = false;
            for (const json& choice : *choices) listed = listed || value == choice;
            if (!listed) return at + ": " + Shown(value) + " is not one of " + Shown(*choices);
        }
        // With a limit of 0, minimum accepts 0 while exclusiveMinimum refuses it. The comparison
        // is made in double precision.
        if (value.is_number()) {
            const double number = value.get<double>();
            if (const auto low = schema.find("minimum"); low != schema.end() && number < low->get<double>()) {
                return at + ": " + Shown(value) + " is less than " + low->dump();
            }
            if (const auto low = schema.find("exclusiveMinimum"); low != schema.end() && number <= low->get<double>()) {
                return at + ": " + Shown(value) + " is not more than " + low->dump();
            }
            if (const auto high = schema.find("maximum"); high != schema.end() && number > high->get<double>()) {
                return at + ": " + Shown(value) + " is more than " + high->dump();
            }
        }
        if (value.is_string()) {
            if (const auto pattern = schema.find("pattern"); pattern != schema.end()) {
                const std::regex expression(pattern->get<std::string>(), std::regex::ECMAScript);
                // A search, not a full match: as in JSON Schema, a pattern covers the whole string
                // only if it carries its own ^ and $.
                if (!std::regex_search(value.get<std::string>(), expression)) {
                    return at + ": " + Shown(value) + " does not match " + pattern->dump();
                }
            }
        }
        if (value.is_object()) {
            if (auto found = ObjectViolation(value, schema, at)) return found;
        }
        if (value.is_array()) {
            if (const auto most = schema.find("maxItems");
                most != schema.end() && value.size() > most->get<std::size_t>()) {
                return at + ": more than " + most->dump() + " items";
            }
            if (const auto least = schema.find("minItems");
                least != schema.end() && value.size() < least->get<std::size_t>()) {
                return at + ": fewer than " + least->dump() + " items";
            }
            if (const auto items = schema.find("items"); items != schema.end()) {
                for (std::size_t i = 0; i < value.size(); ++i) {
                    // Array positions count from 0, so the second finding is reported at
                    // "/findings/1".
                    if (auto found = Violation(value[i], *items, at + "/" + std::to_string(i))) return found;
                }
            }
        }
        // Reached only when the node's other keywords hold, so a violation of those is named
        // before any about the choices.
        if (const auto choices = schema.find("oneOf"); choices != schema.end())
            return OneOfViolation(value, *choices, at);
        return std::nullopt;
    }

private:
    std::optional<std::string> ObjectViolation(const json& value, const json& schema, const std::string& at)
    {
        // Required keys come first, and the pointer names the absent key itself, such as
        // "/periods/measured: missing".
        if (const auto required = schema.find("required"); required != schema.end()) {
            for (const json& key : *required) {
                if (!value.contains(key.get<std::string>())) return Step(at, key.get<std::string>()) + ": missing";
            }
        }
        const auto properties = schema.find("properties");
        const auto additional = schema.find("additionalProperties");
        for (const auto& [key, member] : value.items()) {
            // A key listed in properties is checked by that entry alone; additionalProperties
            // concerns only the rest. Where the schema has neither for a key, the member is
            // accepted unchecked.
            if (properties != schema.end() && properties->contains(key)) {
                if (auto found = Violation(member, properties->at(key), Step(at, key))) return found;
            } else if (additional != schema.end()) {
                // False forbids the key outright. True falls through to Violation, which finds
                // nothing to check in a boolean, and an object there is applied as the member's
                // schema.
                if (additional->is_boolean() && !additional->get<bool>())
                    return Step(at, key) + ": not a key of the report";
                if (auto found = Violation(member, *additional, Step(at, key))) return found;
            }
        }
        return std::nullopt;
    }

    // Exactly one choice holds. Where none does, the violation named is
    // that of the choice of the value's own kind (the object where an
    // object or null may stand), which says most.
    std::optional<std::string> OneOfViolation(const json& value, const json& choices, const std::string& at)
    {
        int holding = 0;
        std::optional<std::string> first, ofItsKind;
        // The loop goes on after a match, since a second one must be noticed. For null against an
        // object or null, the first choice fails and the second holds, leaving exactly one.
        for (const json& choice : choices) {
            std::optional<std::string> found = Violation(value, choice, at);
            if (!found) {
                ++holding;
                continue;
            }
            const auto type = choice.find("type");
            // Only a choice with a single type name of its own can be of the value's kind; one
            // that gives its type through a $ref or as a list can be named only as the first
            // violation.
            const bool itsKind = type != choice.end() && type->is_string() && OfType(value, type->get<std::string>());
            if (itsKind && !ofItsKind) ofItsKind = found;
            if (!first) first = found;
        }
        if (holding == 1) return std::nullopt;
        if (holding > 1) return at + ": " + Shown(value) + " matches more than one of the schema's choices";
        return ofItsKind ? ofItsKind : first;
    }

    int mDepth = 0;
};

}  // namespace

Outcome<> CheckReportDocument(const nlohmann::json& document)
{
    Checker checker;
    if (std::optional<std::string> violation = checker.Violation(document, Schema(), "")) {
        // A violation at the root has an empty pointer and starts with a colon; the slash gives
        // the message a visible place, as in "/: ...".
        if (violation->front() == ':') violation->insert(0, "/");
        return Failure{*violation};
    }
    return {};
}

}  // namespace report
