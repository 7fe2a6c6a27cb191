#include "report/os/proc_text.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdint>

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

// The whitespace-separated words of `line`.
std::vector<std::string_view> Words(std::string_view line)
{
    std::vector<std::string_view> words;
    std::size_t at = 0;
    while (true) {
        at = line.find_first_not_of(" \t", at);
        if (at == std::string_view::npos) return words;
        const std::size_t end = std::min(line.find_first_of(" \t", at), line.size());
        words.push_back(line.substr(at, end - at));
        at = end;
    }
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
    while (!text.empty()) {
        const std::vector<std::string_view> words = Words(NextLine(text));
        if (words.size() < 2) continue;
        const std::string_view name = words[0];
        if (name.substr(0, 3) == "cpu" && words.size() > kStealField) {
            const std::optional<std::int64_t> steal = Number(words[kStealField]);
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
            out.all.interrupts = Number(words[1]);
        } else if (name == "softirq") {
            out.all.softirqs = Number(words[1]);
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
        for (const std::size_t column : columns) sum += Number(words[column + 1]).value_or(0);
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
