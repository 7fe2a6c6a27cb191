// The noise check's loop over a scripted source, how its noise is shared
// among causes, the per-CPU interrupt lines it reads, and its --fail-if
// figures.

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <map>

#include "fake_os.h"
#include "report/judge/findings.h"
#include "report/judge/thresholds.h"
#include "report/measure/noise.h"
#include "report/options/options.h"
#include "report/os/proc_text.h"

namespace report {
namespace {

// A counter at 1 count a nanosecond that steps `stepNs` a read, with gaps
// added after chosen reads; the independent clock follows the counter
// (or its own script), the run delay grows where a gap is another task's.
class ScriptedSource : public NoiseCounter, public report_test::FakeOs {
public:
    std::int64_t stepNs = 20;
    std::map<std::int64_t, std::int64_t> gapAfterRead;  // read number -> extra ns
    std::map<std::int64_t, bool> gapIsOtherTask;        // read number -> the gap waited for the CPU
    std::int64_t independentOffsetAfterRead = -1;       // from this read on, the independent clock runs 1 s ahead
    std::int64_t stopAfterRead = -1;
    bool countsRunQueue = true;
    // What a read of the independent clock or of the run delay takes: the
    // loop's own work, which no gap may hold.
    std::int64_t checkCostNs = 0;

    std::int64_t Count() override
    {
        ++mReads;
        mNow += stepNs;
        if (const auto gap = gapAfterRead.find(mReads); gap != gapAfterRead.end()) {
            mNow += gap->second;
            if (gapIsOtherTask[mReads]) mRunQueue += gap->second;
        }
        return mNow;
    }
    const char* IndependentClockName() override { return "CLOCK_MONOTONIC_RAW"; }
    std::optional<std::int64_t> IndependentClockNs() override
    {
        mNow += checkCostNs;
        const bool ahead = independentOffsetAfterRead >= 0 && mReads >= independentOffsetAfterRead;
        return mNow + (ahead ? 1'000'000'000 : 0);
    }
    int StopSignal() override { return stopAfterRead >= 0 && mReads >= stopAfterRead ? 15 : 0; }
    report::OffCpu RunQueueSoFar() override
    {
        if (!countsRunQueue) return {};
        mNow += checkCostNs;
        return {std::nullopt, mRunQueue};
    }
    std::int64_t Reads() const { return mReads; }

private:
    std::int64_t mReads = 0, mNow = 0, mRunQueue = 0;
};

NoiseLoop Loop(ScriptedSource& source, std::int64_t lengthNs = 10 * kNoiseCheckEvery * 20,
               std::int64_t thresholdNs = 1000)
{
    return RunNoiseLoop(source, source, 1.0, NoisePlan{lengthNs, thresholdNs});
}

TEST(NoiseLoop, CountsTheGapsAboveTheThresholdOnly)
{
    ScriptedSource source;
    // Steps of 20 ns, then gaps whose whole step is at, just above and well
    // above the 1 us threshold.
    source.gapAfterRead = {{100, 980}, {200, 981}, {300, 50'000 - 20}, {9000, 2'000 - 20}};
    const NoiseLoop loop = Loop(source);
    EXPECT_EQ(loop.gaps, 3);
    EXPECT_EQ(loop.totalNs, 1'001 + 50'000 + 2'000);
    EXPECT_EQ(loop.gapsNs.Max(), 50'000);
    const std::vector<NoiseGap> largest = loop.largest.Sorted();
    ASSERT_EQ(largest.size(), 3u);
    EXPECT_EQ(largest[0].ns, 50'000);
    // It began at read 299: 298 steps and the two gaps before it after
    // the first reading.
    EXPECT_EQ(largest[0].atNs, 298 * 20 + 980 + 981);
    EXPECT_EQ(loop.independentClock, "CLOCK_MONOTONIC_RAW");
    // The loop's step is what is left of its span over its reads.
    EXPECT_NEAR(loop.StepNs(), 20.0, 0.1);
    EXPECT_NEAR(loop.Share(), static_cast<double>(loop.totalNs) / static_cast<double>(loop.spanNs), 1e-12);
    EXPECT_FALSE(loop.stopped);
}

TEST(NoiseLoop, TellsAnotherTasksGapsFromInterrupts)
{
    ScriptedSource source;
    source.gapAfterRead = {{100, 60'000}, {200, 70'000}, {300, 2'000}};
    source.gapIsOtherTask = {{100, true}};
    source.checkCostNs = 3'000;
    const NoiseLoop loop = Loop(source);
    // The reads of the run delay and the independent clock, 3 us each, make
    // no gap of their own.
    EXPECT_EQ(loop.gaps, 3);
    ASSERT_TRUE(loop.otherTaskGapsNs);
    EXPECT_EQ(loop.otherTaskGapsNs->Count(), 1u);
    std::map<std::int64_t, std::optional<bool>> bySize;
    for (const NoiseGap& gap : loop.largest.Sorted()) bySize[gap.ns] = gap.otherTask;
    EXPECT_EQ(bySize[60'020], std::optional<bool>(true));
    EXPECT_EQ(bySize[70'020], std::optional<bool>(false));
    // A short gap that may be among the largest is read too.
    EXPECT_EQ(bySize[2'020], std::optional<bool>(false));
    // The reads of the run delay after the gaps are no gap and no time
    // watched: the loop's step stays its reads' own.
    EXPECT_NEAR(loop.StepNs(), 20.0, 0.1);

    ScriptedSource uncounted;
    uncounted.countsRunQueue = false;
    uncounted.gapAfterRead = {{100, 60'000}};
    const NoiseLoop without = Loop(uncounted);
    EXPECT_FALSE(without.otherTaskGapsNs);
    EXPECT_FALSE(without.largest.Sorted().at(0).otherTask);
}

TEST(NoiseLoop, LeavesOutTheGapsOfAStretchThatTheIndependentClockContradicts)
{
    ScriptedSource source;
    // One gap in the first stretch, two in the third, whose end the
    // independent clock reads a second ahead of the counter.
    source.gapAfterRead = {{10, 5'000}, {2 * kNoiseCheckEvery + 1'000, 5'000}, {2 * kNoiseCheckEvery + 2'000, 5'000}};
    source.independentOffsetAfterRead = 3 * kNoiseCheckEvery - 200;
    const NoiseLoop loop = Loop(source);
    EXPECT_EQ(loop.gaps, 1);
    EXPECT_EQ(loop.implausible, 2);
    // Nor does the stretch's time count: the span is the other nine
    // stretches' steps and the gap that counted.
    EXPECT_NEAR(static_cast<double>(loop.spanNs), 9.0 * kNoiseCheckEvery * 20 + 5'000, 1'000);
}

TEST(NoiseLoop, EndsOnItsLengthOrWithinAStretchOfAStopRequest)
{
    ScriptedSource timed;
    const NoiseLoop full = Loop(timed, 5 * kNoiseCheckEvery * 20);
    EXPECT_GE(full.spanNs, 5 * kNoiseCheckEvery * 20 - 20);
    EXPECT_LE(timed.Reads(), 6 * kNoiseCheckEvery + 1);

    ScriptedSource stopped;
    stopped.stopAfterRead = kNoiseCheckEvery + 5;
    const NoiseLoop early = Loop(stopped);
    EXPECT_TRUE(early.stopped);
    // Two stretches, and the reading that resumed after the first check.
    EXPECT_LE(stopped.Reads(), 2 * kNoiseCheckEvery + 2);
}

TEST(LargestGaps, KeepsTheLongestBoundedLongestFirst)
{
    LargestGaps gaps;
    for (std::int64_t i = 0; i < 1000; ++i) gaps.Offer({i, (i * 7919) % 1000, std::nullopt});
    const std::vector<NoiseGap> sorted = gaps.Sorted();
    ASSERT_EQ(sorted.size(), LargestGaps::kMostKept);
    EXPECT_EQ(sorted.front().ns, 999);
    EXPECT_EQ(sorted.back().ns, 1000 - static_cast<std::int64_t>(LargestGaps::kMostKept));
    EXPECT_FALSE(gaps.WouldKeep(sorted.back().ns));
    EXPECT_TRUE(gaps.WouldKeep(sorted.back().ns + 1));
}

TEST(ShareNoise, AddsUpToTheNoiseWhateverTheCausesSay)
{
    NoiseLoop loop;
    loop.totalNs = 1'000'000;
    loop.gaps = 100;
    struct Case {
        const char* what;
        NoiseCauses causes;
        NoiseShares want;
    };
    const auto causes = [](std::optional<std::int64_t> runQueue, std::optional<double> steal,
                           std::optional<std::int64_t> interrupts, std::optional<std::int64_t> switches,
                           std::optional<double> interruptSeconds) {
        NoiseCauses c;
        c.runQueueNs = runQueue;
        c.stealSeconds = steal;
        c.interrupts = interrupts;
        c.involuntarySwitches = switches;
        c.interruptSeconds = interruptSeconds;
        return c;
    };
    const Case cases[] = {
        {"nothing counted", causes({}, {}, {}, {}, {}), {0, 0, 0, 1'000'000}},
        {"another task's wait, capped at the noise", causes(5'000'000, {}, {}, {}, {}), {1'000'000, 0, 0, 0}},
        {"steal after the wait", causes(400'000, 0.0002, {}, {}, {}), {400'000, 200'000, 0, 400'000}},
        // 100 gaps, 20 of them preemptions: 80 interrupts carry the rest.
        {"interrupts enough for the gaps left", causes(400'000, {}, 80, 20, {}), {400'000, 0, 600'000, 0}},
        {"half as many interrupts as gaps left", causes(0, {}, 50, 0, {}), {0, 0, 500'000, 500'000}},
        {"every gap a preemption", causes(0, {}, 50, 100, {}), {0, 0, 0, 1'000'000}},
        {"Windows: interrupt and DPC time", causes({}, {}, 7, {}, 0.0003), {0, 0, 300'000, 700'000}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const NoiseShares got = ShareNoise(loop, c.causes);
        EXPECT_DOUBLE_EQ(got.otherTaskNs, c.want.otherTaskNs);
        EXPECT_DOUBLE_EQ(got.stealNs, c.want.stealNs);
        EXPECT_DOUBLE_EQ(got.interruptNs, c.want.interruptNs);
        EXPECT_DOUBLE_EQ(got.unexplainedNs, c.want.unexplainedNs);
        EXPECT_DOUBLE_EQ(got.otherTaskNs + got.stealNs + got.interruptNs + got.unexplainedNs, 1'000'000);
    }
}

// A busy real-time thread's gaps that the kernel's limits explain: another
// task's, of the limit's window, no more than one a period.
TEST(ThrottledGaps, AreTheWindowsOfTheKernelsLimitsOnRealtimeTasks)
{
    const auto loop = [](std::initializer_list<std::pair<std::int64_t, bool>> gaps) {
        NoiseLoop l;
        l.spanNs = 3'000'000'000;
        std::int64_t at = 0;
        for (const auto& [ns, otherTask] : gaps) l.largest.Offer({at += 1'000'000'000, ns, otherTask});
        return l;
    };
    RealtimeLimits throttle;  // 950 ms of each second
    throttle.throttleRuntimeUs = 950'000;
    throttle.throttlePeriodUs = 1'000'000;
    RealtimeLimits fairServer;  // the kernel's defaults, unread
    fairServer.throttleRuntimeUs = 1'000'000;
    fairServer.throttlePeriodUs = 1'000'000;
    fairServer.fairServerRuntimeNs = 50'000'000;
    fairServer.fairServerPeriodNs = 1'000'000'000;
    fairServer.fairServerDefaults = true;
    RealtimeLimits none;
    none.throttleRuntimeUs = -1;
    none.throttlePeriodUs = 1'000'000;
    struct Case {
        const char* what;
        NoiseLoop loop;
        RealtimeLimits limits;
        std::int64_t gaps;
        const char* by;
    };
    const Case cases[] = {
        {"three windows of the throttle", loop({{52'000'000, true}, {51'000'000, true}, {50'500'000, true}}), throttle,
         3, "real-time throttling"},
        {"the fair server's", loop({{54'000'000, true}, {53'600'000, true}}), fairServer, 2, "the fair server"},
        {"an interrupt's gap of that length is not one", loop({{52'000'000, false}}), throttle, 0, ""},
        {"too short and too long", loop({{30'000'000, true}, {80'000'000, true}}), throttle, 0, ""},
        // More windows than periods: something else, not the limit.
        {"more than one a period",
         loop({{50'000'000, true}, {50'000'000, true}, {50'000'000, true}, {50'000'000, true}, {50'000'000, true}}),
         throttle, 0, ""},
        {"no limit", loop({{52'000'000, true}}), none, 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const ThrottledGaps found = FindThrottledGaps(c.loop, c.limits);
        EXPECT_EQ(found.gaps, c.gaps);
        EXPECT_EQ(found.by, c.by);
    }
    // Their time comes out of the other tasks' share, which their run-queue
    // wait holds, and the shares still add up.
    NoiseLoop l = loop({{52'000'000, true}, {51'000'000, true}});
    l.totalNs = 110'000'000;
    l.gaps = 10;
    NoiseCauses causes;
    causes.runQueueNs = 105'000'000;
    causes.interrupts = 8;
    causes.involuntarySwitches = 2;
    const ThrottledGaps throttled = FindThrottledGaps(l, throttle);
    ASSERT_EQ(throttled.ns, 103'000'000);
    const NoiseShares shares = ShareNoise(l, causes, throttled);
    EXPECT_DOUBLE_EQ(shares.throttleNs, 103'000'000);
    EXPECT_DOUBLE_EQ(shares.otherTaskNs, 2'000'000);
    EXPECT_DOUBLE_EQ(
        shares.otherTaskNs + shares.throttleNs + shares.stealNs + shares.interruptNs + shares.unexplainedNs,
        110'000'000);
    // And the finding names the limit, with its settings, and what to do.
    Results r;
    r.noise.emplace();
    CpuNoise cpu;
    cpu.cpu = 3;
    cpu.loop = l;
    cpu.causes = causes;
    cpu.throttled = throttled;
    cpu.shares = shares;
    r.noise->cpus.push_back(cpu);
    std::map<std::string, std::string> said;
    for (const Finding& f : FindingsOf(r, Figures{})) said[f.code] = f.sentence;
    ASSERT_TRUE(said.count("noise-throttled"));
    EXPECT_NE(said["noise-throttled"].find("off CPU 3 for 51.5 ms at a time, 2 times"), std::string::npos)
        << said["noise-throttled"];
    EXPECT_NE(said["noise-throttled"].find("sched_rt_runtime_us 950000 of sched_rt_period_us 1000000"),
              std::string::npos);
    EXPECT_FALSE(said.count("noise-other-task")) << said["noise-other-task"];
}

TEST(CpuColumnByName, ReadsOneCpusColumnWithEachLinesName)
{
    // CPU 1 offline: the header skips it.
    const char* interrupts =
        "           CPU0       CPU2       CPU3\n"
        "  0:         44          0          0   IO-APIC   2-edge      timer\n"
        " 24:          1        700          3  PCI-MSI 65536-edge      virtio0-config\n"
        "LOC:       1000       2000       3000   Local timer interrupts\n"
        "ERR:          0\n";
    const std::vector<NamedCount> cpu2 = CpuColumnByName(interrupts, 2);
    ASSERT_EQ(cpu2.size(), 3u);
    EXPECT_EQ(cpu2[0].name, "0: IO-APIC 2-edge timer");
    EXPECT_EQ(cpu2[1].name, "24: PCI-MSI 65536-edge virtio0-config");
    EXPECT_EQ(cpu2[1].count, 700);
    EXPECT_EQ(cpu2[2].name, "LOC: Local timer interrupts");
    EXPECT_EQ(cpu2[2].count, 2000);
    EXPECT_TRUE(CpuColumnByName(interrupts, 1).empty());
    const char* softirqs =
        "                    CPU0       CPU1\n          HI:          5          6\n       TIMER:        100        "
        "200\n";
    const std::vector<NamedCount> soft = CpuColumnByName(softirqs, 1);
    ASSERT_EQ(soft.size(), 2u);
    EXPECT_EQ(soft[1].name, "TIMER");
    EXPECT_EQ(soft[1].count, 200);

    const std::vector<NamedCount> grown =
        GrownByName({{"LOC", 10}, {"24", 5}, {"gone", 3}}, {{"LOC", 12}, {"24", 50}, {"new", 4}, {"same", 0}});
    ASSERT_EQ(grown.size(), 3u);
    EXPECT_EQ(grown[0].name, "24");
    EXPECT_EQ(grown[0].count, 45);
    EXPECT_EQ(grown[1].name, "new");
    EXPECT_EQ(grown[2].name, "LOC");
}

// Results with one checked CPU each of `shares` (its loop 1 s long).
Results WithNoise(std::vector<std::pair<std::int64_t, std::int64_t>> gapsAndMaxNs)
{
    Results r;
    NoiseCheck check;
    int cpu = 0;
    for (const auto& [gaps, maxNs] : gapsAndMaxNs) {
        CpuNoise c;
        c.cpu = cpu++;
        c.loop.spanNs = 1'000'000'000;
        c.loop.gaps = gaps;
        c.loop.totalNs = gaps * 1000;
        if (gaps != 0) c.loop.gapsNs.Record(maxNs);
        check.cpus.push_back(c);
    }
    r.noise = check;
    return r;
}

TEST(NoiseThresholds, JudgeTheNoisiestCpuAtTheirBounds)
{
    // The first CPU is the noisiest, so that a merge that keeps the last
    // one's figure shows.
    const Results r = WithNoise({{5000, 80'000}, {10, 2'000}});
    struct Case {
        const char* text;
        bool exceeded;
    };
    const Case cases[] = {
        {"noise_gaps>4999", true},    {"noise_gaps>5000", false},    {"noise_gaps>=5000", true},
        {"noise_max>79us", true},     {"noise_max>80us", false},     {"noise_max>=80us", true},
        {"noise_percent>0.49", true}, {"noise_percent>0.51", false}, {"noise_percent<0.51", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const report::Outcome<Threshold> t = ParseThreshold(c.text);
        ASSERT_TRUE(t) << t.Failed().reason;
        EXPECT_EQ(ExceededThresholds({*t}, r, Figures{}, {}).size(), c.exceeded ? 1u : 0u);
    }
    const report::Outcome<Threshold> t = ParseThreshold("noise_max>1ms");
    const std::vector<std::string> unjudged = ExceededThresholds({*t}, Results{}, Figures{}, {});
    ASSERT_EQ(unjudged.size(), 1u);
    EXPECT_NE(unjudged[0].find("cannot be judged: the noise check did not run"), std::string::npos);
    EXPECT_FALSE(ParseThreshold("noise_percent>abc"));
    EXPECT_FALSE(ParseThreshold("noise_max>5"));
    EXPECT_FALSE(ParseThreshold("noise_gaps>1.5"));
}

TEST(NoiseFindings, NameTheCauseAndTheCpu)
{
    Results r = WithNoise({{100, 150'000}, {100, 2'000}});
    CpuNoise& first = r.noise->cpus[0];
    first.shares = {0, 0, 0, 2'000'000, 0};  // 0.2 % unexplained
    // The longest gap that no other task took is tracked over all gaps:
    // the largest kept may all be other tasks'.
    for (int i = 0; i < 100; ++i) first.loop.largest.Offer({i, 400'000, true});
    first.loop.longestNotOtherTaskNs = 150'000;
    // Every cause counted, and none took it.
    first.causes.interrupts = 0;
    first.causes.involuntarySwitches = 0;
    first.causes.runQueueNs = 0;
    first.causes.stealSeconds = 0.0;
    CpuNoise& second = r.noise->cpus[1];
    second.causes.interrupts = 1000;
    second.causes.sources = {{"LOC: Local timer interrupts", 1000}};
    second.shares = {3'000'000, 0, 8'000'000, 0, 0};
    std::map<std::string, std::string> sentences;
    for (const Finding& f : FindingsOf(r, Figures{})) sentences[f.code] = f.sentence;
    ASSERT_TRUE(sentences.count("noise-interrupts"));
    EXPECT_NE(sentences["noise-interrupts"].find("CPU 1 loses 0.80 %"), std::string::npos);
    EXPECT_NE(sentences["noise-interrupts"].find("1000 a second from LOC"), std::string::npos);
    ASSERT_TRUE(sentences.count("noise-other-task"));
    EXPECT_NE(sentences["noise-other-task"].find("took 0.30 % of a busy thread's time on CPU 1 ("), std::string::npos)
        << sentences["noise-other-task"];
    ASSERT_TRUE(sentences.count("noise-unexplained"));
    EXPECT_NE(sentences["noise-unexplained"].find("CPU 0 lost 0.20 %"), std::string::npos);
    EXPECT_NE(sentences["noise-unexplained"].find("up to 150 us"), std::string::npos);

    // Where other tasks and steal are not counted (Windows), they cannot be
    // ruled out: the time is not attributed, nor the hardware blamed.
    Results uncounted = WithNoise({{100, 150'000}});
    uncounted.noise->cpus[0].shares = {0, 0, 0, 2'000'000, 0};
    uncounted.noise->cpus[0].loop.longestNotOtherTaskNs = 150'000;
    uncounted.noise->cpus[0].causes.interruptSeconds = 0.0;
    std::map<std::string, std::string> said;
    for (const Finding& f : FindingsOf(uncounted, Figures{})) said[f.code] = f.sentence;
    EXPECT_FALSE(said.count("noise-unexplained"));
    ASSERT_TRUE(said.count("noise-unattributed"));
    EXPECT_NE(said["noise-unattributed"].find("other tasks (programs or the system) or a hypervisor's steal, which "
                                              "this system does not count"),
              std::string::npos)
        << said["noise-unattributed"];
    EXPECT_EQ(said["noise-unattributed"].find("firmware"), std::string::npos);

    // Several CPUs over the bound: the worst one named, and how many more.
    for (const int more : {1, 13}) {
        Results many = WithNoise(std::vector<std::pair<std::int64_t, std::int64_t>>(1 + more, {100, 2'000}));
        for (CpuNoise& c : many.noise->cpus) c.shares = {3'000'000, 0, 0, 0, 0};
        std::map<std::string, std::string> on;
        for (const Finding& f : FindingsOf(many, Figures{})) on[f.code] = f.sentence;
        const std::string named = more == 1 ? "on CPU 0 (0 preemptions); 1 more CPU lost 0.10 % or more."
                                            : "; 13 more CPUs lost 0.10 % or more.";
        EXPECT_NE(on["noise-other-task"].find(named), std::string::npos) << on["noise-other-task"];
    }

    // Below a millisecond a second, nothing to say.
    Results quiet = WithNoise({{10, 2'000}});
    quiet.noise->cpus[0].shares = {500'000, 0, 400'000, 50'000, 0};
    for (const Finding& f : FindingsOf(quiet, Figures{})) EXPECT_FALSE(f.code.starts_with("noise-")) << f.code;
}

}  // namespace
}  // namespace report
