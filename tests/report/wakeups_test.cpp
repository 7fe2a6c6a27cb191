// The wake-ups that say what their tail is: the sample, the steal timeline, the worst.

#include <gtest/gtest.h>

#include <cstdint>

#include "report/measure/measure.h"
#include "report/stats/wakeups.h"

namespace {

// The base rate of a cause is taken from a bounded, even sample of all
// wake-ups, which says ahead which it will keep, so that only those are
// read: a few thousand of 100,000. The timer slack is no other task's wait.
TEST(WakeupSample, KeepsABoundedEvenSampleReadingFewAndTakesTheSlackOff)
{
    report::WakeupSample sample;
    std::uint64_t taken = 0;
    for (std::uint64_t i = 0; i < 100'000; ++i) {
        if (!sample.Takes(i)) continue;
        ++taken;
        // One wake-up in four waited for a CPU for 40 us of its 60 us; the
        // later half of the run did so more often: one in two.
        const bool waited = i % (i < 50'000 ? 4 : 2) == 0;
        sample.Offer(i, {60'000, false, waited ? 40'000 : 0});
    }
    EXPECT_EQ(sample.Count(), report::WakeupSample::kMostKept);
    EXPECT_LT(taken, 8'000u) << "about 1,000 (1 + ln 100): 5,600";
    ASSERT_TRUE(sample.KeptFromCpuShare());
    EXPECT_NEAR(*sample.KeptFromCpuShare(), 0.375, 0.05) << "the whole run, not its start";
    // Offered one after another without asking, the same.
    report::WakeupSample streamed;
    for (std::uint64_t i = 0; i < 100'000; ++i) {
        streamed.Offer({60'000, false, i % (i < 50'000 ? 4 : 2) == 0 ? 40'000 : 0});
    }
    ASSERT_TRUE(streamed.KeptFromCpuShare());
    EXPECT_NEAR(*streamed.KeptFromCpuShare(), 0.375, 0.05);
    EXPECT_FALSE(sample.StolenShare()) << "no steal tied";

    const report::WorstWakeups::Wakeup slackened{60'000, false, 20'000};
    EXPECT_FALSE(slackened.KeptFromCpu()) << "20 us of a 60 us lateness";
    EXPECT_TRUE(slackened.KeptFromCpu(50'000)) << "of which 50 us was slack: 20 us of the other 10 us";
}

// --per-cpu's merge gives each CPU's wake-ups the same chance: a CPU that
// measured three times as many has three times the share of the sample,
// whichever is merged into which, and a small sample is kept whole.
TEST(WakeupSample, MergesInProportionToTheWakeUpsEachStandsFor)
{
    const auto offered = [](std::uint64_t count, bool waited) {
        report::WakeupSample sample;
        for (std::uint64_t i = 0; i < count; ++i) {
            if (sample.Takes(i)) sample.Offer(i, {60'000, false, waited ? 60'000 : 0});
        }
        return sample;
    };
    for (const bool busyFirst : {false, true}) {
        report::WakeupSample merged = offered(busyFirst ? 30'000 : 10'000, busyFirst);
        merged.Merge(offered(busyFirst ? 10'000 : 30'000, !busyFirst));
        ASSERT_EQ(merged.Count(), report::WakeupSample::kMostKept);
        EXPECT_NEAR(*merged.KeptFromCpuShare(), 0.75, 0.05) << "busy CPU merged " << (busyFirst ? "into" : "from");
    }
    report::WakeupSample few = offered(100, true);
    few.Merge(offered(300, false));
    EXPECT_EQ(few.Count(), 400u);
    EXPECT_DOUBLE_EQ(*few.KeptFromCpuShare(), 0.25);
}

// The steal time of a wake-up's CPU from the sample before its deadline to
// the one after its wake-up, or of every CPU where its CPU is unknown.
TEST(StealTimeline, GivesEachWakeUpTheStealAroundIt)
{
    report::StealTimeline steal({2, 5});
    steal.Add(100, {1.0, 3.0});
    steal.Add(200, {1.0, 3.5});
    steal.Add(300, {1.25, 3.5});
    EXPECT_EQ(steal.StolenNsBetween(150, 160, 5), 500'000'000);
    EXPECT_EQ(steal.StolenNsBetween(150, 160, 2), 0);
    EXPECT_EQ(steal.StolenNsBetween(150, 250, 2), 250'000'000) << "deadline and wake-up in two stretches";
    EXPECT_EQ(steal.StolenNsBetween(150, 250, -1), 750'000'000);
    EXPECT_EQ(steal.StolenNsBetween(200, 200, 2), 0) << "on a sample: the stretch that ends there";
    EXPECT_EQ(steal.StolenNsBetween(50, 150, 5), 0) << "before the first sample";
    EXPECT_EQ(steal.StolenNsBetween(250, 350, 2), 0) << "after the last";

    report::WorstWakeups worst;
    worst.SetCapacity(2);
    worst.Record({400'000'000, false, 0, 150, 160, 5});  // stolen 0.5 s, late 0.4 s
    worst.Record({600'000'000, false, 0, 150, 160, 5});  // late longer than stolen
    EXPECT_FALSE(worst.StealTied());
    worst.TieSteal(steal);
    EXPECT_TRUE(worst.StealTied());
    EXPECT_EQ(worst.Stolen(), 1u);
    EXPECT_EQ(worst.Explained(), 1u);
}

// A long run's steal samples thin out instead of growing: the first and
// the latest stay, and a span still finds the samples around it.
TEST(StealTimeline, KeepsABoundedNumberOfSamples)
{
    report::StealTimeline steal({0});
    const std::size_t offered = 10 * report::StealTimeline::kMostSamples + 7;
    for (std::size_t i = 0; i < offered; ++i) {
        steal.Add(static_cast<std::int64_t>(i) * 100, {static_cast<double>(i) * 0.001});
    }
    EXPECT_LE(steal.Samples(), report::StealTimeline::kMostSamples);
    EXPECT_GT(steal.Samples(), report::StealTimeline::kMostSamples / 4);
    const auto last = static_cast<std::int64_t>(offered - 1) * 100;
    EXPECT_GT(steal.StolenNsBetween(last - 50, last, 0), 0) << "the latest sample is kept";
    EXPECT_EQ(steal.StolenNsBetween(0, last, 0), static_cast<std::int64_t>(offered - 1) * 1'000'000);
}

// The sampler backs off while no measured CPU's steal grows, and samples
// at the shortest wait again as soon as one's does.
TEST(StealCadence, SamplesLessOftenWhileNoStealGrows)
{
    using std::chrono::milliseconds;
    report::StealTimeline steal({3, 7});
    report::StealCadence cadence;
    struct Step {
        std::vector<std::optional<double>> seconds;
        milliseconds next;
    };
    const Step steps[] = {
        {{1.0, 2.0}, milliseconds(200)},           // the first: nothing to hold it against
        {{1.0, 2.0}, milliseconds(400)},           // none grew
        {{1.0, std::nullopt}, milliseconds(800)},  // a CPU unread counts no growth
        {{1.0, 2.0}, milliseconds(800)},           // no longer than the longest
        {{1.0, 2.01}, milliseconds(100)},          // one CPU's grew
        {{1.0, 2.01}, milliseconds(200)},
        {{0.5, 2.01}, milliseconds(400)},  // a counter that went back is no steal
    };
    std::int64_t count = 0;
    for (const Step& step : steps) {
        cadence.After(steal.Add(count += 100, step.seconds));
        EXPECT_EQ(cadence.Next(), step.next) << "after the sample at " << count;
    }
    EXPECT_EQ(report::StealCadence().Next(), report::StealCadence::kShortest) << "the first wait";
}

TEST(WorstWakeups, KeepTheLatestAndMerge)
{
    report::WorstWakeups a, b;
    a.SetCapacity(2);
    b.SetCapacity(1);
    for (const std::int64_t ns : {5, 9, 1, 7}) a.Record({ns, ns == 9});
    b.Record({8, true});
    ASSERT_EQ(a.Count(), 2u);
    EXPECT_EQ(a.Sorted().front().latenessNs, 9);
    EXPECT_EQ(a.Sorted().back().latenessNs, 7);
    a.Merge(b);
    ASSERT_EQ(a.Count(), 3u);
    EXPECT_EQ(a.Sorted().back().latenessNs, 7);
    EXPECT_EQ(a.Preempted(), 2u) << "9 and 8";
}

}  // namespace
