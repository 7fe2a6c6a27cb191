#include "platform/text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

namespace {

// The texts written here are ASCII, so widening is a character-by-character
// copy.
String Widen(std::string_view ascii)
{
    return String(ascii.begin(), ascii.end());
}

constexpr double kLargestExactWhole = 9007199254740992.0;  // 2^53

bool IsBlank(char16_t c)
{
    return c == u' ' || c == u'\t';
}

bool IsDigit(char c)
{
    return c >= '0' && c <= '9';
}

}  // namespace

String CurrencyToText(timing::Currency value)
{
    const std::int64_t stored = value.Raw();
    // The magnitude in unsigned arithmetic, which also holds that of the
    // smallest value, whose negation does not fit an int64_t.
    const std::uint64_t magnitude = stored < 0 ? 0 - static_cast<std::uint64_t>(stored)
                                               : static_cast<std::uint64_t>(stored);
    const auto scale = static_cast<std::uint64_t>(timing::Currency::kScale);
    std::uint64_t fraction = magnitude % scale;

    std::array<char, 32> buffer{};
    char* out = buffer.data();
    if (stored < 0) *out++ = '-';
    out = std::to_chars(out, buffer.data() + buffer.size(), magnitude / scale).ptr;
    if (fraction != 0) {
        *out++ = '.';
        for (std::uint64_t unit = scale / 10; unit != 0 && fraction != 0; unit /= 10) {
            *out++ = static_cast<char>('0' + fraction / unit);
            fraction %= unit;
        }
    }
    return Widen({buffer.data(), static_cast<std::size_t>(out - buffer.data())});
}

String DoubleToText(double value)
{
    std::array<char, 64> buffer{};
    std::to_chars_result written;
    if (std::isfinite(value) && value == std::trunc(value) && std::fabs(value) <= kLargestExactWhole) {
        // Whole numbers are written as plain digits; -0 is written as 0.
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(),
                                static_cast<std::int64_t>(value));
    } else {
        // Fifteen significant digits, the most that every double holds
        // exactly in decimal: a quotient such as 170 / 1e9 reads "1.7e-07",
        // not its binary residue "1.7000000000000001e-07".
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value,
                                std::chars_format::general, 15);
    }
    return Widen({buffer.data(), static_cast<std::size_t>(written.ptr - buffer.data())});
}

String BooleanToText(Boolean value)
{
    return value != 0 ? u"True" : u"False";
}

double TextToNumber(const String& text)
{
    std::size_t begin = 0;
    while (begin < text.size() && IsBlank(text[begin])) ++begin;

    // Copy the ASCII prefix; a number ends at the first character beyond it.
    std::string ascii;
    for (std::size_t i = begin; i < text.size() && text[i] < 0x80; ++i) {
        ascii += static_cast<char>(text[i]);
    }

    const char* first = ascii.data();
    const char* const last = ascii.data() + ascii.size();
    bool negative = false;
    if (first != last && (*first == '+' || *first == '-')) {
        negative = *first == '-';
        ++first;
    }
    // Only digits or a point followed by a digit start a number: this keeps
    // out "inf", "nan" and a second sign, which from_chars would accept.
    const bool startsNumber = first != last
        && (IsDigit(*first) || (*first == '.' && first + 1 != last && IsDigit(first[1])));
    if (!startsNumber) return 0.0;

    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value unset here; tell overflow from underflow
        // by the decimal exponent's sign.
        const std::string_view digits(first, static_cast<std::size_t>(end - first));
        const std::size_t e = digits.find_first_of("eE");
        const bool tiny = e != std::string_view::npos && e + 1 < digits.size() && digits[e + 1] == '-';
        magnitude = tiny ? 0.0 : std::numeric_limits<double>::max();
    }
    return negative ? -magnitude : magnitude;
}

String DateTimeToText(const DateTime& value)
{
    std::array<char, 64> buffer{};
    char* out = buffer.data();
    const auto put = [&out](int number, int width, char after) {
        char digits[16];
        const auto end = std::to_chars(digits, digits + sizeof digits, number).ptr;
        for (auto n = end - digits; n < width; ++n) *out++ = '0';
        for (const char* p = digits; p != end; ++p) *out++ = *p;
        if (after != '\0') *out++ = after;
    };
    put(value.year, 4, '-');
    put(value.month, 2, '-');
    put(value.day, 2, ' ');
    put(value.hour, 2, ':');
    put(value.minute, 2, ':');
    put(value.second, 2, '\0');
    return Widen({buffer.data(), static_cast<std::size_t>(out - buffer.data())});
}

}  // namespace platform
