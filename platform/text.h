#pragma once
// Conversions between values and text. They do not depend on the process
// locale: numbers are always written and read with a '.' decimal point and
// no grouping, so a text that one of them writes reads back the same under
// any locale. Each conversion to text returns a new String.

#include <string>
#include <string_view>

// Relative, so that the installed headers find each other.
#include "clock.h"
#include "types.h"

// Currency is the timing component's value type; its text is here, with the
// other conversions, and a caller that holds one has its definition.
namespace timercheck::timing {
class Currency;
}

namespace timercheck::platform {

// A whole value as its decimal digits alone, a minus sign first when
// negative ("125", "-3"); a value with a fraction with up to four decimals,
// trailing zeros dropped and nothing rounded ("0.0025", "-0.5").
String CurrencyToText(timing::Currency value);

// A whole number as its exact decimal digits alone ("1", "5050",
// "9007199254740994", "10000000000000000"), which TextToNumber reads back as
// the same double; any other value rounded to 15 significant digits,
// trailing zeros dropped and an exponent where printf's %g would use one
// ("0.1", "1.7e-07", "0.333333333333333"); "inf", "-inf" or "nan" for the
// non-finite ones.
String DoubleToText(double value);

// "True" for any non-zero value, "False" for zero.
String BooleanToText(Boolean value);

// The decimal number that `text` begins with, after any leading blanks: an
// optional sign, digits with an optional '.' fraction, and an optional
// exponent ("41 ticks" gives 41, "-2.5e3x" gives -2500). A text that begins
// with no such number gives 0 ("Label2", "", "inf", "nan" and "0x10" all
// do). The result is always finite: a number too large for a double gives
// the largest finite double of its sign, one too small to be told from zero
// gives zero, whether it is written with an exponent or not.
double TextToNumber(const String& text);

// The date and the time to the second, as "2026-12-18 09:07:27".
String DateTimeToText(const DateTime& value);

// `text` in UTF-8, for byte-oriented output (a terminal, a file, JSON). A
// surrogate without its pair becomes U+FFFD, the replacement character.
std::string ToUtf8(const String& text);

// `bytes` as valid UTF-8, for text that comes from outside (a file of the
// system, a device's name): each byte that does not begin or continue a
// well-formed sequence (a stray continuation byte, an overlong form, a
// surrogate, a code point above U+10FFFF, a sequence cut short) becomes
// U+FFFD, one for each maximal ill-formed part, as Unicode recommends;
// valid text comes back as it was.
std::string ValidUtf8(std::string_view bytes);

}  // namespace timercheck::platform
