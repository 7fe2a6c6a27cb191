#pragma once
// Checked arithmetic: each operation gives the exact result or raises the
// error that the component's callers expect, never a wrapped or non-finite
// value.

#include <cmath>
#include <cstdint>

#include "timing/errors.h"

namespace timercheck::timing {

inline std::int32_t CheckedAdd(std::int32_t a, std::int32_t b)
{
    std::int32_t sum;
    if (__builtin_add_overflow(a, b, &sum)) throw OverflowError();
    return sum;
}

inline std::int32_t CheckedSub(std::int32_t a, std::int32_t b)
{
    std::int32_t difference;
    if (__builtin_sub_overflow(a, b, &difference)) throw OverflowError();
    return difference;
}

// Tests a floating-point result the way the hardware status flags would: a
// NaN from finite operands is an invalid operation, an infinity from a
// division by zero is that, any other infinity an overflow. The operands that
// reach these functions are always finite, so the result alone decides.
inline double CheckedFloat(double result, bool divisorWasZero = false)
{
    if (std::isnan(result)) throw FloatingPointError(FloatingPointError::Kind::InvalidOperation);
    if (std::isinf(result)) {
        throw FloatingPointError(divisorWasZero ? FloatingPointError::Kind::DivisionByZero
                                                : FloatingPointError::Kind::Overflow);
    }
    return result;
}

inline double CheckedDivide(double dividend, double divisor)
{
    return CheckedFloat(dividend / divisor, divisor == 0.0);
}

}  // namespace timercheck::timing
