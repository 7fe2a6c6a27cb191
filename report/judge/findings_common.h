#pragma once
// What the findings' rules share: a number formatted into their text,
// and a lateness statistic of the figures.

#include <cstdio>
#include <optional>
#include <string>

#include "report/figures/figures.h"

namespace report::findings {

// `format` with `value`, however long the text comes out.
inline std::string Text(const char* format, double value)
{
    const int length = std::snprintf(nullptr, 0, format, value);
    std::string text(length > 0 ? static_cast<std::size_t>(length) : 0, '\0');
    if (length > 0) std::snprintf(text.data(), text.size() + 1, format, value);
    return text;
}

// The lateness statistic in nanoseconds, where the figures have it.
inline std::optional<double> LatenessNs(const Figures& f, const Statistic& statistic)
{
    if (!f.periods) return std::nullopt;
    const Figure* figure = f.periods->lateness.Find(statistic);
    if (figure == nullptr || !figure->value) return std::nullopt;
    return figure->value->InNs();
}

}  // namespace report::findings
