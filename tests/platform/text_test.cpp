#include "platform/text.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <limits>
#include <locale>
#include <random>
#include <stdexcept>
#include <string>

#include "timing/currency.h"

namespace {

using timercheck::platform::String;
using timercheck::timing::Currency;

// Stored values are ten-thousandths: 12,345,678 reads 1234.5678 and 25 reads 0.0025, with zeros
// kept after the point but dropped at the end. The smallest stored value has no positive
// counterpart in 64 bits, so a writer that negates before taking digits would overflow on the last
// case.
TEST(CurrencyToText, WritesWholeValuesAsDigitsAndFractionsUnrounded)
{
    const struct {
        std::int64_t stored;
        const char16_t* text;
    } cases[] = {
        {1'250'000, u"125"},
        {-30'000, u"-3"},
        {0, u"0"},
        {25, u"0.0025"},
        {-3, u"-0.0003"},
        {5'000, u"0.5"},
        {12'345'678, u"1234.5678"},
        {10'000'000'000'000, u"1000000000"},
        {std::numeric_limits<std::int64_t>::max(), u"922337203685477.5807"},
        {std::numeric_limits<std::int64_t>::min(), u"-922337203685477.5808"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(timercheck::platform::CurrencyToText(Currency::FromRaw(c.stored)), c.text) << c.stored;
    }
}

// ToDouble must give the double nearest to the exact value, which is what
// its decimal text reads as. Below 2^53 one division does that; beyond it,
// converting the stored integer first rounds twice, and for stored integers
// such as the first two below that lands on the wrong neighbour.
TEST(CurrencyToDouble, IsTheDoubleThatTheDecimalTextReadsAs)
{
    // Compares for exact equality, not nearness: being one neighbouring double off is the very
    // error looked for. The text carries the exact decimal value, so reading it rounds once.
    const auto agrees = [](std::int64_t stored) {
        const Currency value = Currency::FromRaw(stored);
        return value.ToDouble() == timercheck::platform::TextToNumber(timercheck::platform::CurrencyToText(value));
    };
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // Whole numbers up to here all have a double of their own; 2^53 + 1 is the first without one,
    // so converting it before dividing already rounds.
    constexpr std::int64_t k2To53 = std::int64_t{1} << 53;
    const std::int64_t edges[] = {5'258'986'265'376'043'509,
                                  -591'064'915'700'530'116,
                                  kMax,
                                  kMin,
                                  kMin + 1,
                                  k2To53 + 1,
                                  -k2To53 - 1,
                                  k2To53,
                                  25,
                                  -3};
    for (const std::int64_t stored : edges) {
        EXPECT_TRUE(agrees(stored)) << stored;
    }
    // The seed is fixed and the standard defines this generator's sequence, so a failing value
    // comes up again on the next run. Reading the 64 bits as signed covers negative amounts as
    // well.
    std::mt19937_64 random(2026);
    for (int i = 0; i < 100'000; ++i) {
        const auto stored = static_cast<std::int64_t>(random());
        // Stops at the first disagreement, which keeps a broken conversion from printing up to
        // 100,000 failures.
        ASSERT_TRUE(agrees(stored)) << stored;
    }
}

// Whole numbers get their exact digits at any size, so the double nearest 10^23 shows as
// 99999999999999991611392 and not as a rounded 1 with zeros. Negative zero loses its sign. Other
// values are cut to fifteen significant digits, which hides the binary error of a quotient such as
// 0.017 / 100000.
TEST(DoubleToText, WritesWholeNumbersAsDigitsAndOthersToFifteenDigits)
{
    const struct {
        double value;
        const char16_t* text;
    } cases[] = {
        {1.0, u"1"},
        {5050.0, u"5050"},
        {-0.0, u"0"},
        {-42.0, u"-42"},
        {9007199254740992.0, u"9007199254740992"},
        {-9007199254740992.0, u"-9007199254740992"},
        {0.1, u"0.1"},
        {1.5e-7, u"1.5e-07"},
        {-2.5e-6, u"-2.5e-06"},
        {9007199254740994.0, u"9007199254740994"},  // 2^53 + 2
        {1e16, u"10000000000000000"},
        {-1e17, u"-100000000000000000"},
        {18446744073709551616.0, u"18446744073709551616"},  // 2^64, beyond any integer type
        {1e23, u"99999999999999991611392"},                 // the double nearest 10^23, exactly
        {0.017 / 100000, u"1.7e-07"},                       // not 1.7000000000000001e-07
        {1.0 / 3.0, u"0.333333333333333"},
        {123456789.125, u"123456789.125"},
        {-0.0003 / 0.01, u"-0.03"},
        {std::numeric_limits<double>::infinity(), u"inf"},
    };
    for (const auto& c : cases) EXPECT_EQ(timercheck::platform::DoubleToText(c.value), c.text) << c.value;

    // Whole numbers of every magnitude read back bit for bit, every other
    // value to 15 digits.
    constexpr double kLargest = std::numeric_limits<double>::max();
    for (double value : {1.0, 4096.0, 9007199254740991.0, -9007199254740992.0, 9007199254740994.0,
                         std::nextafter(1e16, 0.0), 1e300, -1e300, kLargest, -kLargest}) {
        const String text = timercheck::platform::DoubleToText(value);
        // A point or an exponent in the text would fail here, even if it read back to the right
        // value.
        EXPECT_EQ(text.find_first_not_of(u"-0123456789"), String::npos) << value;
        EXPECT_EQ(timercheck::platform::TextToNumber(text), value) << value;
    }
    // Rounding to fifteen digits moves a value by at most 5 parts in 10^15, so the tolerance is
    // relative: 1/3 written as 0.333333333333333 is off by 1 part in 10^15. A fixed tolerance
    // would let any result near zero pass for -1e-300.
    for (double value : {0.1, 1.0 / 3.0, 123456.789e-9, -1e-300}) {
        EXPECT_NEAR(timercheck::platform::TextToNumber(timercheck::platform::DoubleToText(value)), value,
                    std::fabs(value) * 1e-14);
    }
}

// Neither 1 nor the smallest 16-bit value equals the constant True, so the conversion has to test
// against False.
TEST(BooleanToText, AnyNonZeroValueIsTrue)
{
    EXPECT_EQ(timercheck::platform::BooleanToText(timercheck::platform::True), u"True");
    EXPECT_EQ(timercheck::platform::BooleanToText(1), u"True");
    EXPECT_EQ(timercheck::platform::BooleanToText(std::numeric_limits<std::int16_t>::min()), u"True");
    EXPECT_EQ(timercheck::platform::BooleanToText(timercheck::platform::False), u"False");
}

// Reading stops at the first character that cannot continue a number, and a text without a number
// gives 0. Beyond the range of a double the result is the largest finite one with the text's sign,
// or 0 when too small. Digits and exponent count together: 0.00001e400 is 1e395 and too large,
// 100e-400 is 1e-398 and too small. The last exponent does not even fit in a 64-bit integer.
TEST(TextToNumber, ReadsTheLeadingNumberAndIsAlwaysFinite)
{
    constexpr double kLargest = std::numeric_limits<double>::max();
    const struct {
        String text;
        double value;
    } cases[] = {
        {u"Label2", 0},
        {u"", 0},
        {u"41", 41},
        {u"41 ticks", 41},
        {u"41abc", 41},
        {u"  \t7", 7},
        {u"-2.5e3x", -2500},
        {u"+3", 3},
        {u".5", 0.5},
        {u"1e", 1},
        {u"12\u00e9", 12},
        {u"\u0661", 0},  // a non-ASCII digit starts no number
        {u"inf", 0},
        {u"-inf", 0},
        {u"nan", 0},
        {u"infinity", 0},
        {u"0x10", 0},
        {u"--1", 0},
        {u"- 1", 0},
        {u"1e400", kLargest},
        {u"-1e400", -kLargest},
        {u"1e-400", 0},
        {u"-1e-400", 0},
        // Out of range without an exponent: decided by the value, not by the
        // notation.
        {u"0." + std::u16string(400, u'0') + u"1", 0},
        {u"-." + std::u16string(400, u'0') + u"1", 0},
        {u"0.000" + std::u16string(400, u'0') + u"5e3", 0},
        {u"1" + std::u16string(400, u'0'), kLargest},
        {u"0.00001e400", kLargest},
        {u"100e-400", 0},
        {u"1" + std::u16string(400, u'0') + u"e-1000", 0},
        {u"0." + std::u16string(400, u'0') + u"1e99999999999999999999999", kLargest},
    };
    for (const auto& c : cases) {
        // The length stands for the text, as some inputs run to more than 400 characters.
        SCOPED_TRACE(c.text.size());
        const double value = timercheck::platform::TextToNumber(c.text);
        EXPECT_TRUE(std::isfinite(value));
        // Negative zero compares equal to 0, so the sign of an underflowed result such as that of
        // -1e-400 is left open.
        EXPECT_EQ(value, c.value);
    }
}

TEST(DateTimeToText, WritesDateAndTimeToTheSecondWithLeadingZeros)
{
    // The fields are written as given: the year is padded to four digits, and a leap second stays
    // 60 instead of rolling into the next minute.
    EXPECT_EQ(timercheck::platform::DateTimeToText({2026, 12, 18, 9, 7, 27}), u"2026-12-18 09:07:27");
    EXPECT_EQ(timercheck::platform::DateTimeToText({999, 1, 2, 0, 0, 0}), u"0999-01-02 00:00:00");
    EXPECT_EQ(timercheck::platform::DateTimeToText({2024, 2, 29, 23, 59, 60}), u"2024-02-29 23:59:60");
}

TEST(CurrentDateTime, GivesAPlausibleLocalDateAndTime)
{
    const auto now = timercheck::platform::CurrentDateTime();
    EXPECT_GE(now.year, 2024);
    EXPECT_TRUE(now.month >= 1 && now.month <= 12);
    EXPECT_TRUE(now.day >= 1 && now.day <= 31);
    EXPECT_TRUE(now.hour >= 0 && now.hour <= 23);
    // Ten characters of date, a space and eight of time.
    EXPECT_EQ(timercheck::platform::DateTimeToText(now).size(), 19u);
}

// Under a locale with a decimal comma, numbers must still be written with a
// point and read back the same.
TEST(TextConversions, DoNotChangeWithTheProcessLocale)
{
    const char* previous = std::setlocale(LC_ALL, nullptr);
    // Copied at once, because a later setlocale call may overwrite the string that the pointer
    // refers to.
    const std::string saved = previous ? previous : "C";
    const char* chosen = nullptr;
    // The POSIX name, then the Windows names of the same locale.
    for (const char* name : {"de_DE.UTF-8", "de-DE", "German_Germany.1252"}) {
        if (std::setlocale(LC_ALL, name) != nullptr) {
            chosen = name;
            break;
        }
    }
    // Nothing needs restoring on this way out: a setlocale call that fails leaves the locale as it
    // was.
    if (chosen == nullptr) GTEST_SKIP() << "no German locale is installed";
    ASSERT_STREQ(std::localeconv()->decimal_point, ",") << chosen;
    std::locale savedGlobal;
    try {
        // Constructing the named locale is what can throw, before the global one is replaced, so
        // savedGlobal then still holds the current one and restoring it below does no harm.
        savedGlobal = std::locale::global(std::locale(chosen));
    } catch (const std::runtime_error&) {
        // This C++ library knows only the C locale; the C one is set.
    }

    // With the German conventions in force, 0.25 would come out as 0,25, and reading 2.5 would
    // stop at the point and give 2.
    EXPECT_EQ(timercheck::platform::DoubleToText(0.25), u"0.25");
    EXPECT_EQ(timercheck::platform::DoubleToText(1234567.0), u"1234567");
    EXPECT_EQ(timercheck::platform::CurrencyToText(Currency::FromRaw(25)), u"0.0025");
    EXPECT_EQ(timercheck::platform::TextToNumber(u"2.5"), 2.5);
    EXPECT_EQ(timercheck::platform::TextToNumber(timercheck::platform::DoubleToText(1e-7)), 1e-7);

    // The C++ locale goes back first, since setting a named one also sets the C locale; the second
    // call then has the last word.
    std::locale::global(savedGlobal);
    std::setlocale(LC_ALL, saved.c_str());
}

// A cut-off sequence is replaced as one unit as long as its bytes were a valid beginning: E2 82
// before x gives one U+FFFD. Where the second byte is already not allowed after the first, as in
// E0 80 AF or ED A0 80, each byte gets its own.
TEST(ValidUtf8, ReplacesEachIllFormedPartAndKeepsValidText)
{
    const std::string r = "\xEF\xBF\xBD";  // U+FFFD
    const struct {
        const char* what;
        // Strings with a length, not C strings, because the last case has a NUL in the middle.
        std::string in, out;
    } cases[] = {
        {"ASCII", "Debian GNU/Linux 12", "Debian GNU/Linux 12"},
        {"two, three and four bytes", "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "Caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a Latin-1 byte", "Caf\xE9 Linux", "Caf" + r + " Linux"},
        {"a stray continuation byte", "a\x80z", "a" + r + "z"},
        {"an overlong slash", "\xC0\xAF", r + r},
        {"an overlong three-byte form", "\xE0\x80\xAF", r + r + r},
        {"a surrogate", "\xED\xA0\x80", r + r + r},
        {"above U+10FFFF", "\xF4\x90\x80\x80", r + r + r + r},
        {"a sequence cut short, then ASCII", "\xE2\x82x", r + "x"},
        {"cut short at the end", "ab\xF0\x9F\x98", "ab" + r},
        {"bytes that never begin a sequence", "\xF5\xFF\xFE", r + r + r},
        {"a NUL stays", std::string("a\0b", 3), std::string("a\0b", 3)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(timercheck::platform::ValidUtf8(c.in), c.out);
        // Valid text is a fixed point.
        EXPECT_EQ(timercheck::platform::ValidUtf8(c.out), c.out);
    }
}

}  // namespace
