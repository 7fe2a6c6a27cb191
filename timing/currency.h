#pragma once
// Currency: an exact fixed-point number with four decimal places, held as a
// signed 64-bit integer (the stored integer) whose value is that integer
// divided by 10,000.
//
// The storage doubles as a plain 64-bit integer that an operating-system
// counter call fills through its address, so a raw count N becomes the value
// N / 10,000 with no conversion. Only the operations below exist: the
// component never adds, divides, negates, compares or parses Currency values.

#include <cstdint>
#include <type_traits>

#include "errors.h"

namespace timercheck::timing {

class Currency {
public:
    // Stored integers per unit of value.
    static constexpr std::int64_t kScale = 10'000;

    // An unassigned Currency is 0.
    constexpr Currency() noexcept = default;

    // The value whose stored integer is `raw`: a raw count of 25 is 0.0025.
    static constexpr Currency FromRaw(std::int64_t raw) noexcept
    {
        Currency c;
        c.mStored = raw;
        return c;
    }

    // The whole value i; exact for every 32-bit integer.
    static constexpr Currency FromInt32(std::int32_t i) noexcept
    {
        return FromRaw(static_cast<std::int64_t>(i) * kScale);
    }

    constexpr std::int64_t Raw() const noexcept { return mStored; }

    // The storage's address, for a counter call to write a raw count into.
    constexpr std::int64_t* RawStorage() noexcept { return &mStored; }

    // The double nearest to the stored integer divided by 10,000 (ties to
    // even): the number that the value's decimal text reads as.
    constexpr double ToDouble() const noexcept
    {
        constexpr std::int64_t kExact = std::int64_t{1} << 53;
        if (mStored >= -kExact && mStored <= kExact) {
            // Both operands are exact doubles, so the division rounds once.
            return static_cast<double>(mStored) / static_cast<double>(kScale);
        }
        // Beyond 2^53 the stored integer would round on its way to double,
        // and the division round again. So divide exactly in 128 bits, scaled
        // by 2^64 to keep some 104 significant bits, and let a remainder set
        // the lowest of them: the one rounding to double then knows whether
        // the quotient lies above a halfway point.
        __extension__ typedef unsigned __int128 Wide;
        const std::uint64_t magnitude =
            mStored < 0 ? 0 - static_cast<std::uint64_t>(mStored) : static_cast<std::uint64_t>(mStored);
        const Wide scaled = static_cast<Wide>(magnitude) << 64;
        Wide quotient = scaled / static_cast<Wide>(kScale);
        if (scaled % static_cast<Wide>(kScale) != 0) quotient |= 1;
        const double value = static_cast<double>(quotient) * 0x1p-64;
        return mStored < 0 ? -value : value;
    }

    // a - b, exactly; raises OverflowError when the difference leaves the range.
    friend constexpr Currency operator-(Currency a, Currency b)
    {
        std::int64_t difference;
        if (__builtin_sub_overflow(a.mStored, b.mStored, &difference)) throw OverflowError();
        return FromRaw(difference);
    }

    // a times a 16-bit factor, exactly; raises OverflowError when the product
    // leaves the range.
    friend constexpr Currency operator*(Currency a, std::int16_t factor)
    {
        std::int64_t product;
        if (__builtin_mul_overflow(a.mStored, static_cast<std::int64_t>(factor), &product)) {
            throw OverflowError();
        }
        return FromRaw(product);
    }

private:
    std::int64_t mStored = 0;
};

static_assert(sizeof(Currency) == 8 && alignof(Currency) == alignof(std::int64_t));
static_assert(std::is_standard_layout_v<Currency> && std::is_trivially_copyable_v<Currency>);

}  // namespace timercheck::timing
