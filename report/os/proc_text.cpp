#include "report/os/proc_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace report {

namespace {

// The next line of `text`, taken off it.
std::string_view NextLine(std::string_view& text)
{
    const std::size_t end = text.find('\n');
    const std::string_view line = text.substr(0, end);
    text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
    return line;
}

// The next whitespace-separated word of `line`, taken off it; empty at
// the line's end.
std::string_view NextWord(std::string_view& line)
{
    const auto blank = [](char c) { return c == ' ' || c == '\t'; };
    std::size_t at = 0;
    while (at < line.size() && blank(line[at])) ++at;
    std::size_t end = at;
    while (end < line.size() && !blank(line[end])) ++end;
    const std::string_view word = line.substr(at, end - at);
    line.remove_prefix(end);
    return word;
}

// The whitespace-separated words of `line`.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    for (std::string_view word = NextWord(line); !word.empty(); word = NextWord(line)) words.push_back(word);
    return words;
}

std::optional<std::int64_t> Number(std::string_view word)
{
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), value);
    if (error != std::errc{} || end != word.data() + word.size() || value < 0) return std::nullopt;
    return value;
}

bool Listed(const std::vector<int>& cpus, std::int64_t cpu)
{
    return std::find(cpus.begin(), cpus.end(), cpu) != cpus.end();
}

}  // namespace

void ReadProcStat(std::string_view text, const std::vector<int>& cpus, long ticksPerSecond, SystemCounters& out)
{
    constexpr std::size_t kStealField = 8;  // cpu user nice system idle iowait irq softirq steal
    if (ticksPerSecond <= 0) return;
    const double ticks = static_cast<double>(ticksPerSecond);
    out.stealByCpu.assign(cpus.size(), std::nullopt);
    bool anyUnlisted = false;
    // Read up to ten times a second while the periods run: each line is taken
    // word by word, as far as the field wanted, with nothing allocated.
    while (!text.empty()) {
        std::string_view line = NextLine(text);
        const std::string_view name = NextWord(line);
        if (name.substr(0, 3) == "cpu") {
            std::string_view field;
            for (std::size_t i = 1; i <= kStealField; ++i) field = NextWord(line);
            const std::optional<std::int64_t> steal = Number(field);
            if (!steal) continue;
            if (name == "cpu") {
                out.all.stealSeconds = static_cast<double>(*steal) / ticks;
            } else if (const auto cpu = Number(name.substr(3))) {
                anyUnlisted = anyUnlisted || !Listed(cpus, *cpu);
                for (std::size_t i = 0; i < cpus.size(); ++i) {
                    if (cpus[i] == *cpu) out.stealByCpu[i] = static_cast<double>(*steal) / ticks;
                }
            }
        } else if (name == "intr") {
            out.all.interrupts = Number(NextWord(line));
        } else if (name == "softirq") {
            out.all.softirqs = Number(NextWord(line));
        }
    }
    // Added up in ticks, so that the sum carries no rounding of its own.
    double ticksStolen = 0;
    for (const std::optional<double>& steal : out.stealByCpu) {
        if (steal) {
            ticksStolen += std::round(*steal * ticks);
            out.measured.stealSeconds = ticksStolen / ticks;
        }
    }
    out.everyCpu = out.measured.stealSeconds.has_value() && !anyUnlisted;
}

std::optional<std::int64_t> SumOfCpuColumns(std::string_view text, const std::vector<int>& cpus)
{
    // The columns of the CPUs asked for.
    std::vector<std::size_t> columns;
    const std::vector<std::string_view> header = Words(NextLine(text));
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i].substr(0, 3) != "CPU") continue;
        if (const auto cpu = Number(header[i].substr(3)); cpu && Listed(cpus, *cpu)) columns.push_back(i);
    }
    if (columns.empty()) return std::nullopt;
    std::int64_t sum = 0;
    while (!text.empty()) {
        // "NAME:" and then a count per column.
        const std::vector<std::string_view> words = Words(NextLine(text));
        if (words.size() < header.size() + 1 || words[0].empty() || words[0].back() != ':') continue;
        for (const std::size_t column : columns) {
            // A text of counts beyond what 64 bits hold (not the kernel's)
            // sums to the largest, never past it.
            const std::int64_t count = Number(words[column + 1]).value_or(0);
            if (__builtin_add_overflow(sum, count, &sum)) sum = std::numeric_limits<std::int64_t>::max();
        }
    }
    return sum;
}

std::vector<NamedCount> CpuColumnByName(std::string_view text, int cpu)
{
    std::vector<NamedCount> counts;
    const std::vector<std::string_view> header = Words(NextLine(text));
    std::optional<std::size_t> column;
    for (std::size_t i = 0; i < header.size(); ++i) {
        if (header[i].substr(0, 3) == "CPU" && Number(header[i].substr(3)) == cpu) column = i;
    }
    if (!column) return counts;
    while (!text.empty()) {
        const std::vector<std::string_view> words = Words(NextLine(text));
        if (words.size() < header.size() + 1 || words[0].empty() || words[0].back() != ':') continue;
        std::string name(words[0].substr(0, words[0].size() - 1));
        // What follows the counts: the chip, the type and the device, or
        // a description ("Local timer interrupts").
        for (std::size_t i = header.size() + 1; i < words.size(); ++i) {
            name += (i == header.size() + 1 ? ": " : " ") + std::string(words[i]);
        }
        counts.push_back({std::move(name), Number(words[*column + 1]).value_or(0)});
    }
    return counts;
}

}  // namespace report
