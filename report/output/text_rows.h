#pragma once
// What the text report's sections share: printf-style formatting into a
// string, and the aligned "  label   value" row.

#include <cstdarg>
#include <cstdio>
#include <ostream>
#include <string>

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

}  // namespace report::text
