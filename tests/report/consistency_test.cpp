// The consistency check of a clock across CPUs, on a clock that each thread reads with an offset.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <vector>

#include "report/consistency.h"

namespace {

// A clock that each thread reads with an offset of its own (1,000 per CPU
// number): whenever a reading of a lower CPU follows one of a higher, it
// goes back. Every `tFailEvery`-th read of a thread fails.
std::atomic<std::int64_t> gSharedCount{0};
thread_local std::int64_t tOffset = 0;
thread_local int tFailEvery = 0;
thread_local int tReads = 0;
std::optional<std::int64_t> OffsetClock()
{
    if (tFailEvery != 0 && ++tReads % tFailEvery == 0) return std::nullopt;
    return ++gSharedCount + tOffset;
}

// Pins by giving each thread its offset; refuses the CPUs in `refused`.
report::ConsistencyHooks Hooks(
    std::int64_t step, std::vector<int> refused = {}, int failEvery = 0,
    std::function<bool()> stop = [] { return false; })
{
    return {[=](int cpu) {
                tOffset = cpu * step;
                tFailEvery = failEvery;
                if (std::find(refused.begin(), refused.end(), cpu) == refused.end()) return true;
                errno = EINVAL;
                return false;
            },
            std::move(stop)};
}

TEST(CheckConsistency, CountsTheInversionsOfThreadsThatDisagreeAndNoneForOneClock)
{
    const report::Consistency agree = report::CheckConsistency("shared", 1, OffsetClock, {0, 1, 2}, 0.05, Hooks(0));
    EXPECT_GT(agree.reads, 0);
    EXPECT_EQ(agree.inversions, 0);
    EXPECT_EQ(agree.cpus, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(agree.unpinned.empty());
    const report::Consistency disagree = report::CheckConsistency("offset", 2, OffsetClock, {0, 1}, 0.1, Hooks(1'000));
    EXPECT_GT(disagree.inversions, 0);
    EXPECT_GT(disagree.maxInversionNs, 1'000.0) << "about 1,000 units of 2 ns";
    // Each thread's own readings rise, so only a reading that follows the
    // other thread's can be an inversion.
    EXPECT_GE(disagree.handoffs, disagree.inversions);
    EXPECT_LT(disagree.handoffs, disagree.reads);
    const report::Consistency alone =
        report::CheckConsistency("offset", 2, OffsetClock, {0, 1}, 0.05, Hooks(1'000, {1}));
    EXPECT_EQ(alone.handoffs, 0) << "no comparison across CPUs with one pinned thread";
}

TEST(CheckConsistency, ClaimsOnlyTheCpusItPinnedAndLeavesFailedReadsOut)
{
    const report::Consistency some = report::CheckConsistency("shared", 1, OffsetClock, {0, 1, 2}, 0.05, Hooks(0, {1}));
    EXPECT_EQ(some.cpus, (std::vector<int>{0, 2}));
    EXPECT_EQ(some.unpinned, (std::vector<int>{1}));
    EXPECT_EQ(some.pinError, std::strerror(EINVAL));
    EXPECT_GT(some.reads, 0);

    const report::Consistency none = report::CheckConsistency("shared", 1, OffsetClock, {0, 1}, 30, Hooks(0, {0, 1}));
    EXPECT_TRUE(none.cpus.empty());
    EXPECT_EQ(none.reads, 0) << "one pinned thread or none compares nothing, and does not wait 30 s";

    const report::Consistency failing =
        report::CheckConsistency("shared", 1, OffsetClock, {0, 1}, 0.05, Hooks(1'000, {}, 2));
    EXPECT_GT(failing.failedReads, 0);
    EXPECT_GT(failing.reads, 0);
    EXPECT_LE(failing.maxInversionNs, 2'000.0) << "a failed read is never compared as a reading";
}

// The check is timed by the independent clock, not by a clock under test
// or the steady clock: here 15 minutes pass with each reading of it.
TEST(CheckConsistency, IsTimedByTheIndependentClock)
{
    std::atomic<std::int64_t> now{0};
    report::ConsistencyHooks hooks = Hooks(0);
    hooks.nowNs = [&now]() -> std::optional<std::int64_t> { return now += 900'000'000'000; };
    const auto began = std::chrono::steady_clock::now();
    const report::Consistency timed = report::CheckConsistency("shared", 1, OffsetClock, {0, 1}, 3'600, hooks);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(600)) << "not an hour";
    EXPECT_FALSE(timed.stopped);
    EXPECT_DOUBLE_EQ(timed.seconds, 3'600) << "what the independent clock says, at most the check's length";
}

TEST(CheckConsistency, EndsSoonAfterAStopRequest)
{
    std::atomic<int> polls{0};
    // The third poll asks to stop: a 3,600-second check ends at once.
    const report::Consistency stopped = report::CheckConsistency("shared", 1, OffsetClock, {0, 1}, 3'600,
                                                                 Hooks(0, {}, 0, [&] { return ++polls >= 3; }));
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(polls, 3);
    EXPECT_LT(stopped.seconds, 3'600);
}

}  // namespace
