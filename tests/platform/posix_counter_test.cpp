// The counter emulation's conversion of clock readings to nanoseconds, at
// the edges of the 64-bit range.

#include "platform/posix/counter.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The largest count is exactly 9,223,372,036 s and 854,775,807 ns; one nanosecond more is refused.
// At the low end, -9,223,372,037 s alone lies below the smallest count, and the 145,224,192 ns
// added bring it back to exactly that count, so a conversion that judges the product of the
// seconds on its own would refuse a reading that fits.
TEST(NanosecondsOf, WritesReadingsThatFitAndRefusesTheOthersUntouched)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    // No fitting case yields this value, so a refused call that still wrote a result shows up in
    // the second check.
    constexpr std::int64_t kUnwritten = 12345;
    const struct {
        time_t seconds;
        long nanoseconds;
        bool fits;
        std::int64_t count;
    } cases[] = {
        {0, 0, true, 0},
        {1, 5, true, 1'000'000'005},
        {86'400, 999'999'999, true, 86'400'999'999'999},
        {9'223'372'036, 854'775'807, true, kMax},
        {9'223'372'036, 854'775'808, false, kUnwritten},
        {9'223'372'037, 0, false, kUnwritten},
        {std::numeric_limits<time_t>::max(), 999'999'999, false, kUnwritten},
        {-1, 500'000'000, true, -500'000'000},
        {-9'223'372'037, 145'224'192, true, kMin},
        {-9'223'372'037, 145'224'191, false, kUnwritten},
        {std::numeric_limits<time_t>::min(), 0, false, kUnwritten},
    };
    for (const auto& c : cases) {
        std::int64_t count = kUnwritten;
        EXPECT_EQ(timercheck::platform::NanosecondsOf(timespec{c.seconds, c.nanoseconds}, &count), c.fits)
            << c.seconds << " s " << c.nanoseconds << " ns";
        EXPECT_EQ(count, c.count) << c.seconds << " s " << c.nanoseconds << " ns";
    }
}

}  // namespace
