/*
 * Checks the fixed-point Currency type, which stores a value as a 64-bit integer scaled by 10,000.
 * Most cases work on the stored integer through FromRaw() and Raw(), so that exact limits can be
 * tested without rounding. Arithmetic that leaves the 64-bit range must throw OverflowError and
 * never wrap, and the target of the failed assignment must keep its old value.
 */
#include "timing/currency.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <optional>

namespace {

using timercheck::timing::Currency;
using timercheck::timing::OverflowError;

constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();

// Stored integers in, expected stored integer out (nullopt: overflow).
struct SubtractionCase {
    // The multiplication test reuses this struct, with `a` as the value to multiply and
    // `difference` as the expected product.
    std::int64_t a;
    std::int64_t b;
    std::optional<std::int64_t> difference;
};

TEST(CurrencySubtraction, IsExactAndRaisesOverflowOnlyOutsideTheRange)
{
    // The last two rows show the asymmetry of the range: 0 - kMin would be 2^63, one above kMax,
    // while -1 - kMin is exactly kMax.
    const SubtractionCase cases[] = {
        {1'000, 250, 750},         // readings in order
        {250, 1'000, -750},        // minuend smaller: negative, no error
        {kMax, kMax, 0},           // largest readings never overflow
        {kMax, -1, std::nullopt},  // 922337203685477.5807 - (-0.0001)
        {-kMax, 1, kMin},          // reaches the smallest value exactly
        {kMin, 1, std::nullopt},   // one step further
        {0, kMin, std::nullopt},   // the smallest value has no positive counterpart
        {-1, kMin, kMax},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " - " << c.b);
        // 42 is none of the expected differences, so a success has to overwrite it and a throw has
        // to leave it alone.
        Currency target = Currency::FromRaw(42);
        if (c.difference) {
            target = Currency::FromRaw(c.a) - Currency::FromRaw(c.b);
            EXPECT_EQ(target.Raw(), *c.difference);
        } else {
            // The assignment belongs inside the macro: the subtraction throws before the
            // assignment can run, which is what keeps the target intact.
            EXPECT_THROW(target = Currency::FromRaw(c.a) - Currency::FromRaw(c.b), OverflowError);
            EXPECT_EQ(target.Raw(), 42) << "a failed subtraction must leave its target unchanged";
        }
    }
}

TEST(CurrencyMultiplication, ByTenThousandFitsUpToTheRangeDividedByTenThousand)
{
    // kMax divided by 10,000 and rounded down. The product 9,223,372,036,854,770,000 is 5,807
    // short of kMax, so one more unit in `a` overflows.
    constexpr std::int64_t kLimit = 922'337'203'685'477;  // 92,233,720,368.5477
    const SubtractionCase cases[] = {
        // a times 10,000; b unused
        {125, 0, 1'250'000},  // raw frequency 125 -> whole 125
        {kLimit, 0, kLimit * 10'000},  {-kLimit, 0, -kLimit * 10'000},
        {kLimit + 1, 0, std::nullopt}, {-kLimit - 1, 0, std::nullopt},
        {kMax, 0, std::nullopt},       {kMin, 0, std::nullopt},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.a << " * 10000");
        Currency target = Currency::FromRaw(7);
        if (c.difference) {
            // The factor is a plain integer, not a scaled one: stored 125 becomes stored
            // 1,250,000, which reads as 125.
            target = Currency::FromRaw(c.a) * std::int16_t{10'000};
            EXPECT_EQ(target.Raw(), *c.difference);
        } else {
            EXPECT_THROW(target = Currency::FromRaw(c.a) * std::int16_t{10'000}, OverflowError);
            EXPECT_EQ(target.Raw(), 7);
        }
    }
    EXPECT_EQ((Currency::FromRaw(kMin) * std::int16_t{1}).Raw(), kMin);
    // Negating kMin would need 2^63, one more than kMax.
    EXPECT_THROW(Currency::FromRaw(kMin) * std::int16_t{-1}, OverflowError);
}

TEST(CurrencyConversion, FromInt32IsTheWholeValueAndToDoubleDividesByTenThousand)
{
    for (std::int32_t i :
         {std::numeric_limits<std::int32_t>::min(), -1, 0, 250, std::numeric_limits<std::int32_t>::max()}) {
        // Widened to 64 bits before multiplying, since the int32 limits times 10,000 do not fit in
        // 32 bits.
        EXPECT_EQ(Currency::FromInt32(i).Raw(), std::int64_t{i} * 10'000);
        EXPECT_EQ(Currency::FromInt32(i).ToDouble(), static_cast<double>(i));
    }
    EXPECT_DOUBLE_EQ(Currency::FromRaw(25).ToDouble(), 0.0025);
    EXPECT_DOUBLE_EQ(Currency::FromRaw(125).ToDouble(), 0.0125);
    // A whole value whose stored integer is below 2^53 converts exactly.
    constexpr std::int64_t kWhole = 900'719'925'474;
    // The stored integer is 9,007,199,254,740,000, just under 2^53 = 9,007,199,254,740,992, so
    // exact comparison is valid here.
    EXPECT_EQ(Currency::FromRaw(kWhole * 10'000).ToDouble(), 900'719'925'474.0);
    EXPECT_EQ(Currency::FromRaw(-kWhole * 10'000).ToDouble(), -900'719'925'474.0);
    EXPECT_EQ(Currency{}.Raw(), 0);
    EXPECT_EQ(Currency{}.ToDouble(), 0.0);
}

TEST(CurrencyStorage, ARawCountWrittenThroughTheAddressIsTheStoredInteger)
{
    // Writing through RawStorage() applies no scaling, so a count of 25 reads as 0.0025.
    Currency reading;
    *reading.RawStorage() = 25;
    EXPECT_EQ(reading.Raw(), 25);
    EXPECT_DOUBLE_EQ(reading.ToDouble(), 0.0025);
}

}  // namespace
