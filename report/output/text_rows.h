#pragma once
// What the text report's sections share: printf-style formatting into a
// string, the aligned "  label   value" row, and the forms of CPU lists,
// durations and distributions that several sections write.

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

#include "report/figures/figures.h"

namespace report::text {

// printf-style formatting into a std::string of whatever length it takes;
// the compiler checks the arguments against the format: GNU's, which
// MinGW-w64's C library follows too (clang knows it as plain printf).
#if defined(__clang__)
#define TIMERCHECK_PRINTF(string, first) [[gnu::format(printf, string, first)]]
#else
#define TIMERCHECK_PRINTF(string, first) [[gnu::format(gnu_printf, string, first)]]
#endif
TIMERCHECK_PRINTF(1, 2) inline std::string Printf(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    va_list again;
    va_copy(again, args);
    const int length = std::vsnprintf(nullptr, 0, format, args);
    va_end(args);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::vsnprintf(text.data(), text.size() + 1, format, again);
    va_end(again);
    return text;
}

inline void Row(std::ostream& out, const char* label, const std::string& value)
{
    out << Printf("  %-24s ", label) << value << '\n';
}

// "0 1 2 3": the CPUs by number.
std::string CpuList(const std::vector<int>& cpus);

// "CPU 3", "CPUs 0-3, 6": runs of CPUs that follow each other as ranges.
std::string CpuRanges(const std::vector<int>& cpus);

// label, in the unit and format that `value` gives.
template <typename Value>
inline std::string FigureList(const Distribution& d, Value value)
{
    std::string text;
    for (const Figure& figure : d.figures) {
        text += (text.empty() ? "" : "  ") + std::string(figure.statistic->label) + " "
                + (figure.value ? value(*figure.value) : std::string("n/a"));
    }
    return text;
}

// ", 4 periods; p95 needs 20, p99 100": what a summary rests on, and what
// a figure without a value would need.
std::string Basis(const Distribution& d, const char* what);

// A duration in nanoseconds in the unit that suits it.
std::string NsText(double ns);

// "+0.125": milliseconds with their sign; what rounds to nothing is
// "+0.000", never "-0.000".
std::string Ms(Duration d);

// "min +0.010  median ... ms, 100 periods": the lateness figures.
std::string LatenessSummary(const Distribution& lateness);

}  // namespace report::text
