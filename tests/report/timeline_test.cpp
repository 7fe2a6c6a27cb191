// The run over time: bins of 1 s that widen to stay within their bound,
// a p99 from each bin's own wake-ups, and timelines of several threads
// added bin by bin.
#include <gtest/gtest.h>

#include <cstdint>

#include "report/stats/timeline.h"

namespace {

using report::Timeline;
constexpr std::int64_t kSecond = 1'000'000'000;

TEST(Timeline, BinsOfASecondWithTheirOwnFigures)
{
    Timeline t;
    // Second 0: 100 wake-ups of 50 us and one of 3 ms; second 2: one
    // overrun and one stopped period, no wake-up.
    for (int i = 0; i < 100; ++i) t.Wakeup(i * 5'000'000, 50'000);
    t.Wakeup(900'000'000, 3'000'000);
    t.Overruns(2 * kSecond + 1, 3);
    t.Stopped(2 * kSecond + 5);
    const auto bins = t.Bins();
    ASSERT_EQ(bins.size(), 3U);
    EXPECT_EQ(bins[0].wakeups, 101U);
    EXPECT_EQ(bins[0].maxNs, 3'000'000);
    ASSERT_TRUE(bins[0].p99Ns);
    // Rank 100 of 101 is a 50 us wake-up: the top of its level, at most
    // sqrt(2) above it.
    EXPECT_GE(*bins[0].p99Ns, 50'000);
    EXPECT_LE(*bins[0].p99Ns, 70'711);
    EXPECT_EQ(bins[1].wakeups, 0U);
    EXPECT_EQ(bins[2].overruns, 3);
    EXPECT_EQ(bins[2].stopped, 1);
    EXPECT_FALSE(bins[2].p99Ns);
}

TEST(Timeline, LevelsHoldWhatTheyClaim)
{
    for (const std::int64_t ns : {std::int64_t{-5}, std::int64_t{0}, std::int64_t{999}, std::int64_t{1'000},
                                  std::int64_t{1'001}, std::int64_t{1'414}, std::int64_t{1'415}, std::int64_t{2'000},
                                  std::int64_t{123'456}, std::int64_t{9'000'000'000'000}}) {
        const std::size_t level = Timeline::LevelOf(ns);
        SCOPED_TRACE(ns);
        if (level < Timeline::kLevels - 1) {
            EXPECT_LE(ns, Timeline::TopOf(level));
        }
        if (level > 0) {
            EXPECT_GT(ns, Timeline::TopOf(level - 1));
        }
    }
}

TEST(Timeline, ALongRunWidensItsBinsAndKeepsEveryCount)
{
    Timeline t;
    // A day of one wake-up a second.
    for (std::int64_t s = 0; s < 86'400; ++s) t.Wakeup(s * kSecond, s == 50'000 ? 9'000'000 : 80'000);
    const auto bins = t.Bins();
    EXPECT_LE(bins.size(), Timeline::kMostBins);
    EXPECT_EQ(t.BinNs(), 256 * kSecond);
    std::uint64_t wakeups = 0;
    std::int64_t largest = 0;
    for (const auto& bin : bins) {
        wakeups += bin.wakeups;
        largest = std::max(largest, bin.maxNs);
    }
    EXPECT_EQ(wakeups, 86'400U);
    EXPECT_EQ(largest, 9'000'000);
    // The spike stays where it was.
    EXPECT_EQ(bins[50'000 / 256].maxNs, 9'000'000);
}

TEST(Timeline, ThreadsAddUpAtTheWiderBins)
{
    Timeline a, b;
    a.Wakeup(0, 10'000);
    a.Wakeup(3 * kSecond, 20'000);
    for (std::int64_t s = 0; s < 600; ++s) b.Wakeup(s * kSecond, 30'000);  // widened to 2 s
    a.Merge(b);
    EXPECT_EQ(a.BinNs(), 2 * kSecond);
    const auto bins = a.Bins();
    EXPECT_EQ(bins[0].wakeups, 3U);  // a's 0 s, b's 0 s and 1 s
    EXPECT_EQ(bins[1].wakeups, 3U);  // a's 3 s, b's 2 s and 3 s
    EXPECT_EQ(bins[1].maxNs, 30'000);
    EXPECT_EQ(bins.size(), 300U);
}

}  // namespace
