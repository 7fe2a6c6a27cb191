#pragma once
// What the comparison reads of a run's document: its header, its histogram
// and counts, its findings and its settings, each checked for its type
// where it is read, since a document from elsewhere can hold anything.
// For compare.cpp alone.

#include <nlohmann/json.hpp>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "report/compare/compare.h"

namespace report::compare {

struct Run {
    RunHeader header;
    std::shared_ptr<const nlohmann::json> document;
    std::vector<HistogramBucket> histogram;
    std::uint64_t measured = 0;
    std::uint64_t requested = 0;
};

// The member `key` of an object; none where it is missing or null.
const nlohmann::json* Member(const nlohmann::json& object, const char* key);
// The finite number at `path` (the keys from the top, up to the first
// nullptr where there is one); none otherwise.
std::optional<double> NumberAt(const nlohmann::json& object, std::initializer_list<const char*> path);
std::optional<double> NumberAt(const nlohmann::json& object, std::span<const char* const> path);

// The document read and checked (against the schema, or only the parts
// read); a Failure names it.
Outcome<Run> ReadRun(std::string_view name, const std::string& text, Check check);

// The findings' codes of a document.
std::vector<FindingCode> Findings(const nlohmann::json& document);
// Those of `from` whose code is not in `in`.
std::vector<FindingCode> Missing(const std::vector<FindingCode>& from, const std::vector<FindingCode>& in);
// The settings, and what the runs' machines said about themselves, where
// two documents differ.
std::vector<SettingDifference> Settings(const nlohmann::json& old, const nlohmann::json& now);

}  // namespace report::compare
