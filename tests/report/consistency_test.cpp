// The consistency check of a clock across CPUs, on a clock that each thread reads with an offset.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "fake_os.h"
#include "report/measure/consistency.h"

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
// A stop is asked for once `stop` says so; the independent clock reads
// what `now` gives, or nothing.
class OffsetSystem final : public report_test::FakeOs {
public:
    explicit OffsetSystem(
        std::int64_t step, std::vector<int> refused = {}, int failEvery = 0,
        std::function<bool()> stop = [] { return false; }, std::function<std::optional<std::int64_t>()> now = {},
        std::vector<int> silent = {})
        : mStep(step), mRefused(std::move(refused)), mFailEvery(failEvery), mStop(std::move(stop)),
          mNow(std::move(now)), mSilent(std::move(silent))
    {}
    report::Outcome<> PinToCpu(int cpu) override
    {
        tOffset = cpu * mStep;
        // Every read fails on a CPU of `silent`.
        tFailEvery = std::find(mSilent.begin(), mSilent.end(), cpu) != mSilent.end() ? 1 : mFailEvery;
        if (std::find(mRefused.begin(), mRefused.end(), cpu) == mRefused.end()) return {};
        return report::Failure("Invalid argument");
    }
    int StopSignal() override { return mStop() ? 15 : 0; }
    std::optional<std::int64_t> IndependentClockNs() override { return mNow ? mNow() : std::nullopt; }

private:
    const std::int64_t mStep;
    const std::vector<int> mRefused;
    const int mFailEvery;
    const std::function<bool()> mStop;
    const std::function<std::optional<std::int64_t>()> mNow;
    const std::vector<int> mSilent;
};

// The check through `system`.
report::Consistency Check(OffsetSystem system, const char* clock, double nsPerUnit, const std::vector<int>& cpus,
                          double seconds)
{
    const report::Outcome<report::Consistency> checked =
        report::CheckConsistency(system, clock, nsPerUnit, OffsetClock, cpus, seconds);
    EXPECT_TRUE(checked) << (checked ? "" : checked.Failed().reason);
    return checked ? *checked : report::Consistency{};
}

TEST(CheckConsistency, CountsTheInversionsOfThreadsThatDisagreeAndNoneForOneClock)
{
    const report::Consistency agree = Check(OffsetSystem(0), "shared", 1, {0, 1, 2}, 0.05);
    EXPECT_GT(agree.reads, 0);
    EXPECT_EQ(agree.inversions, 0);
    EXPECT_EQ(agree.cpus, (std::vector<int>{0, 1, 2}));
    EXPECT_TRUE(agree.unpinned.empty());
    const report::Consistency disagree = Check(OffsetSystem(1'000), "offset", 2, {0, 1}, 0.1);
    EXPECT_GT(disagree.inversions, 0);
    EXPECT_GT(disagree.maxInversionNs, 1'000.0) << "about 1,000 units of 2 ns";
    // Each thread's own readings rise, so only a reading that follows the
    // other thread's can be an inversion.
    EXPECT_GE(disagree.handoffs, disagree.inversions);
    EXPECT_LT(disagree.handoffs, disagree.reads);
    const report::Consistency alone = Check(OffsetSystem(1'000, {1}), "offset", 2, {0, 1}, 0.05);
    EXPECT_EQ(alone.handoffs, 0) << "no comparison across CPUs with one pinned thread";
    // Two pinned threads, but only CPU 0's reads answer: no reading ever
    // follows another thread's, so there is no hand-off, however many reads.
    const report::Consistency oneReads =
        Check(OffsetSystem(1'000, {}, 0, [] { return false; }, {}, {1}), "offset", 2, {0, 1}, 0.05);
    EXPECT_GT(oneReads.reads, 1);
    EXPECT_GT(oneReads.failedReads, 0);
    EXPECT_EQ(oneReads.handoffs, 0);
    EXPECT_EQ(oneReads.inversions, 0);
}

TEST(CheckConsistency, ClaimsOnlyTheCpusItPinnedAndLeavesFailedReadsOut)
{
    const report::Consistency some = Check(OffsetSystem(0, {1}), "shared", 1, {0, 1, 2}, 0.05);
    EXPECT_EQ(some.cpus, (std::vector<int>{0, 2}));
    EXPECT_EQ(some.unpinned, (std::vector<int>{1}));
    EXPECT_EQ(some.pinError, std::strerror(EINVAL));
    EXPECT_GT(some.reads, 0);

    const report::Consistency none = Check(OffsetSystem(0, {0, 1}), "shared", 1, {0, 1}, 30);
    EXPECT_TRUE(none.cpus.empty());
    EXPECT_EQ(none.reads, 0) << "one pinned thread or none compares nothing, and does not wait 30 s";

    const report::Consistency failing = Check(OffsetSystem(1'000, {}, 2), "shared", 1, {0, 1}, 0.05);
    EXPECT_GT(failing.failedReads, 0);
    EXPECT_GT(failing.reads, 0);
    EXPECT_LE(failing.maxInversionNs, 2'000.0) << "a failed read is never compared as a reading";
}

// The check is timed by the independent clock, not by a clock under test
// or the steady clock: here 15 minutes pass with each reading of it.
TEST(CheckConsistency, IsTimedByTheIndependentClock)
{
    std::atomic<std::int64_t> now{0};
    const OffsetSystem system(
        0, {}, 0, [] { return false; }, [&now]() -> std::optional<std::int64_t> { return now += 900'000'000'000; });
    const auto began = std::chrono::steady_clock::now();
    const report::Consistency timed = Check(system, "shared", 1, {0, 1}, 3'600);
    EXPECT_LT(std::chrono::steady_clock::now() - began, std::chrono::seconds(600)) << "not an hour";
    EXPECT_FALSE(timed.stopped);
    EXPECT_DOUBLE_EQ(timed.seconds, 3'600) << "what the independent clock says, at most the check's length";
}

TEST(CheckConsistency, EndsSoonAfterAStopRequest)
{
    std::atomic<int> polls{0};
    // The third poll asks to stop: a 3,600-second check ends at once.
    const report::Consistency stopped =
        Check(OffsetSystem(0, {}, 0, [&] { return ++polls >= 3; }), "shared", 1, {0, 1}, 3'600);
    EXPECT_TRUE(stopped.stopped);
    EXPECT_EQ(polls, 3);
    EXPECT_LT(stopped.seconds, 3'600);
}

// The default check takes two CPUs at a time: the first with each of the
// others, and each of those with the next. One CPU whose clock runs ahead
// of the rest is met by the first and its neighbour, and every pair is
// counted.
TEST(CheckConsistency, InPairsFindsTheOneCpuThatDisagreesAndNamesEveryCpu)
{
    class OneAhead final : public report_test::FakeOs {
    public:
        report::Outcome<> PinToCpu(int cpu) override
        {
            tOffset = cpu == 2 ? 1'000'000 : 0;
            tFailEvery = 0;
            if (cpu == 3) return report::Failure("Invalid argument");
            return {};
        }
    } system;
    const report::Outcome<report::Consistency> checked =
        report::CheckConsistencyInPairs(system, "offset", 1, OffsetClock, {0, 1, 2, 3}, 0.6);
    ASSERT_TRUE(checked);
    const report::Consistency& c = *checked;
    EXPECT_GT(c.inversions, 0);
    EXPECT_GT(c.maxInversionNs, 900'000.0);
    // Pairs (0, 1), (0, 2), (0, 3), (1, 2) and (2, 3): those with CPU 3,
    // whose thread cannot be pinned, compare nothing. Each of the others
    // has 0.12 s, time enough for a crowded machine to run both threads.
    EXPECT_EQ(c.pairs, 5 - 2);
    EXPECT_EQ(c.cpus, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(c.unpinned, (std::vector<int>{3}));
    EXPECT_LE(c.seconds, 0.6 + 1e-9) << "the pairs share the time";
}

// A continue after a stop during the check names the time it took, which
// the check's time leaves out.
TEST(CheckConsistency, AStopDuringTheCheckIsNamed)
{
    OffsetSystem system(0);
    system.interruptions = {{0, 0}, {1, 0}};
    const report::Outcome<report::Consistency> checked =
        report::CheckConsistency(system, "shared", 1, OffsetClock, {0, 1}, 0.05);
    ASSERT_TRUE(checked);
    EXPECT_GT(checked->stoppedSeconds, 0);
}

}  // namespace

// A thread that the system refuses ends either check with a Failure that
// names its CPU, once the threads already started have ended.
TEST(CheckConsistency, AThreadRefusedIsTheFailureOfEitherForm)
{
    class RefusesTheThird final : public report_test::FakeOs {
    public:
        report::Outcome<std::jthread> StartThread(std::function<void(std::stop_token)> body) override
        {
            if (++started == 3) return report::Failure("Resource temporarily unavailable");
            return FakeOs::StartThread(std::move(body));
        }
        int started = 0;
    };
    using Check =
        report::Outcome<report::Consistency> (*)(report::ConsistencySystem, const std::string&, double,
                                                 std::optional<std::int64_t> (*)(), const std::vector<int>&, double);
    for (const Check check : {&report::CheckConsistency, &report::CheckConsistencyInPairs}) {
        RefusesTheThird system;
        const report::Outcome<report::Consistency> checked = check(system, "shared", 1, OffsetClock, {0, 1, 4, 5}, 1);
        ASSERT_FALSE(checked);
        EXPECT_EQ(checked.Failed().reason, "cannot start the thread for CPU 4: Resource temporarily unavailable");
        EXPECT_EQ(system.started, 3) << "no thread is started after the one refused";
    }
}
