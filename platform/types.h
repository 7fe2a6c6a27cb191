#pragma once
// The value types that every layer shares.

#include <cstdint>
#include <string>

namespace timercheck::platform {

// A 16-bit truth value: true is stored as -1 (all bits set), false as 0, and
// any non-zero value counts as true.
using Boolean = std::int16_t;
inline constexpr Boolean True = -1;
inline constexpr Boolean False = 0;

// An owned text of UTF-16 characters: it maps onto QString and onto the
// Windows wide-string calls without conversion.
using String = std::u16string;

}  // namespace timercheck::platform
