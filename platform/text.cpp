#include "platform/text.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>
#include <string>
#include <string_view>
#include <system_error>

#include "timing/currency.h"

namespace timercheck::platform {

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

constexpr std::int64_t kExponentLimit = std::int64_t{1} << 40;

// Adds without overflow, holding the sum inside +-kExponentLimit: far beyond
// any exponent that a double can take, so the sign of the result is right.
std::int64_t SaturatedAdd(std::int64_t a, std::int64_t b)
{
    return std::clamp(a + b, -kExponentLimit, kExponentLimit);
}

// For a decimal number that from_chars has read ("0.00012", "340e5", "12.5"),
// the power of ten E with value = 0.d1d2... * 10^E and d1 not zero, held
// within +-kExponentLimit. A value under 1 has E <= 0.
std::int64_t DecimalExponent(std::string_view number)
{
    std::size_t i = 0;
    std::int64_t exponent = 0;
    bool significant = false;
    for (; i < number.size() && IsDigit(number[i]); ++i) {
        if (number[i] != '0') significant = true;
        if (significant) exponent = SaturatedAdd(exponent, 1);
    }
    if (i < number.size() && number[i] == '.') {
        for (++i; i < number.size() && IsDigit(number[i]); ++i) {
            if (significant) continue;
            if (number[i] != '0') {
                significant = true;
            } else {
                exponent = SaturatedAdd(exponent, -1);
            }
        }
    }
    if (i < number.size() && (number[i] == 'e' || number[i] == 'E')) {
        ++i;
        const bool negative = i < number.size() && number[i] == '-';
        if (i < number.size() && (number[i] == '-' || number[i] == '+')) ++i;
        std::int64_t written = 0;
        for (; i < number.size() && IsDigit(number[i]); ++i) {
            written = std::min(written * 10 + (number[i] - '0'), kExponentLimit);
        }
        exponent = SaturatedAdd(exponent, negative ? -written : written);
    }
    return exponent;
}

}  // namespace

String CurrencyToText(timing::Currency value)
{
    const std::int64_t stored = value.Raw();
    // The magnitude in unsigned arithmetic, which also holds that of the
    // smallest value, whose negation does not fit an int64_t.
    const std::uint64_t magnitude =
        stored < 0 ? 0 - static_cast<std::uint64_t>(stored) : static_cast<std::uint64_t>(stored);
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
    // Room for the digits of the largest double (309) and a sign.
    std::array<char, 320> buffer{};
    std::to_chars_result written;
    const bool whole = std::isfinite(value) && value == std::trunc(value);
    if (whole && std::fabs(value) <= kLargestExactWhole) {
        // Through an integer, so that -0 is written as 0.
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), static_cast<std::int64_t>(value));
    } else if (whole) {
        // Beyond 2^53 the doubles are spaced wider than 1, and 15 or even 17
        // significant digits no longer name each one; its exact digits do.
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::fixed, 0);
    } else {
        // Fifteen significant digits, the most that every double holds
        // exactly in decimal: a quotient such as 170 / 1e9 reads "1.7e-07",
        // not its binary residue "1.7000000000000001e-07".
        written = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, std::chars_format::general, 15);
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
    const bool startsNumber =
        first != last && (IsDigit(*first) || (*first == '.' && first + 1 != last && IsDigit(first[1])));
    if (!startsNumber) return 0.0;

    double magnitude = 0.0;
    const auto [end, error] = std::from_chars(first, last, magnitude, std::chars_format::general);
    if (error == std::errc::result_out_of_range) {
        // from_chars leaves the value unset here. Out of range means beyond
        // the largest double or below the smallest, so a value under 1 is
        // one too small to tell from zero.
        const std::string_view number(first, static_cast<std::size_t>(end - first));
        magnitude = DecimalExponent(number) <= 0 ? 0.0 : std::numeric_limits<double>::max();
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

std::string ToUtf8(const String& text)
{
    std::string utf8;
    utf8.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        char32_t c = text[i];
        const bool high = c >= 0xD800 && c <= 0xDBFF;
        if (high && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        if (c < 0x80) {
            utf8 += static_cast<char>(c);
        } else if (c < 0x800) {
            utf8 += static_cast<char>(0xC0 | (c >> 6));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            utf8 += static_cast<char>(0xE0 | (c >> 12));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            utf8 += static_cast<char>(0xF0 | (c >> 18));
            utf8 += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            utf8 += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            utf8 += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return utf8;
}

std::string ValidUtf8(std::string_view bytes)
{
    std::string valid;
    valid.reserve(bytes.size());
    const auto byte = [&bytes](std::size_t i) { return static_cast<unsigned char>(bytes[i]); };
    for (std::size_t i = 0; i < bytes.size();) {
        const unsigned char lead = byte(i);
        if (lead < 0x80) {
            valid += static_cast<char>(lead);
            ++i;
            continue;
        }
        // How many bytes follow the lead, and the range of the first of them
        // that keeps the form shortest and below U+10FFFF, off surrogates.
        std::size_t follow = 0;
        unsigned char low = 0x80, high = 0xBF;
        if (lead >= 0xC2 && lead <= 0xDF) {
            follow = 1;
        } else if (lead >= 0xE0 && lead <= 0xEF) {
            follow = 2;
            if (lead == 0xE0) low = 0xA0;
            if (lead == 0xED) high = 0x9F;
        } else if (lead >= 0xF0 && lead <= 0xF4) {
            follow = 3;
            if (lead == 0xF0) low = 0x90;
            if (lead == 0xF4) high = 0x8F;
        }
        std::size_t taken = 1;
        bool whole = follow != 0;
        for (std::size_t k = 1; whole && k <= follow; ++k) {
            const bool inRange =
                i + k < bytes.size() && byte(i + k) >= (k == 1 ? low : 0x80) && byte(i + k) <= (k == 1 ? high : 0xBF);
            if (!inRange) {
                whole = false;
                break;
            }
            ++taken;
        }
        if (whole) {
            valid.append(bytes.substr(i, taken));
        } else {
            valid += "\xEF\xBF\xBD";
        }
        i += taken;
    }
    return valid;
}

}  // namespace timercheck::platform
