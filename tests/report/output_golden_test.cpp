// The three writers against checked-in expected files: a fixed, hand-built
// set of results rendered as text, JSON and metrics. A change in any writer
// shows as a diff of tests/golden/. After a change that is meant, rewrite
// the files with TIMERCHECK_UPDATE_GOLDEN=1 and read the diff.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>

#include <nlohmann/json.hpp>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/output/json.h"
#include "report/output/openmetrics.h"
#include "report/output/text.h"

namespace {

constexpr double kEnded = 1'800'000'000.25;

// One CPU's periods: lateness `first`, `first` + `step`, ... for `count`
// periods, each deviating from the interval by its lateness less the one
// before, and the values in `extra` as well.
report::Periods CpuRun(int count, std::int64_t first, std::int64_t step, std::initializer_list<std::int64_t> extra)
{
    report::Periods p;
    p.requested = count + static_cast<std::int64_t>(extra.size());
    p.intervalNs = 1'000'000;
    std::int64_t last = first;
    const auto record = [&](std::int64_t lateness) {
        p.latenessNs.Record(lateness);
        p.latenessBuckets.Record(lateness);
        p.deviationNs.Record(lateness - last);
        last = lateness;
    };
    for (int i = 0; i < count; ++i) record(first + step * i);
    for (const std::int64_t ns : extra) record(ns);
    return p;
}

// A run of everything: a clock with a quote and a backslash in its name,
// a missing and a failed clock, two CPUs merged, one with a failed period,
// early (negative) wake-ups and wake-ups exactly on bucket bounds, enough
// periods for p95 and p99 but not for p99.9.
report::Results Full()
{
    report::Results r;
    r.version = "1.2.3";
    r.highResolution = true;
    r.frequency = 1'000'000'000;
    r.resolution = "1/1000000000 seconds";
    r.apiOverheadCounts = 25;
    r.readCostPairs = 10'000;
    r.readCost = report::ReadCost{{10'000, 20.5, 25, 31, 40, 9'000}, 0.0004};
    r.granularity = report::Granularity{10'000, 1, 0.125, 0};

    report::ClockFigures measured;
    measured.traits = {"clock \"a\\b\"", report::ClockKind::Interval, true, 1, 1.0, {}};
    measured.pairs = 10'000;
    measured.readCostNs = {10'000, 18, 21, 29, 35, 700};
    measured.smallestStepNs = 21;
    measured.stepBoundedByReadCost = true;
    measured.equalShare = 0.125;  // a share: the text shows it as a percentage
    measured.verdict = "fine and cheap";
    report::ClockFigures missing;
    missing.traits = {"CLOCK_TAI", report::ClockKind::Interval, false, 1, {}, {}};
    missing.available = false;
    missing.missing = "not on this system";
    missing.verdict = "missing";
    report::ClockFigures failed;
    failed.traits = {"TSC", report::ClockKind::Interval, false, 0.357, {}, 2.8e9};
    failed.pairs = 10'000;
    failed.failed = "3 of 20000 reads failed";
    failed.verdict = "failed";
    r.clocks = {measured, missing, failed};

    report::Consistency consistency;
    consistency.clock = "clock \"a\\b\"";
    consistency.cpus = {0, 1};
    consistency.unpinned = {2};
    consistency.pinError = "Invalid argument";
    consistency.seconds = 1;
    consistency.reads = 5'000'000;
    consistency.handoffs = 1'600'000;
    consistency.inversions = 2;
    consistency.maxInversionNs = 45;
    r.consistency = {consistency};

    r.speed = report::SpeedTests{100,
                                 2.5e-7,
                                 {"Is high resolution timer : True", "Frequence : 1/1000000000 seconds",
                                  "API Overhead :0.000000025", "Speed : 2.5e-07 seconds"},
                                 65'535,
                                 0.00016};

    r.settings.intervalNs = 1'000'000;
    r.settings.seconds = 1;
    r.settings.perCpu = true;
    r.settings.policy = "SCHED_FIFO";
    r.settings.priority = 80;
    r.settings.slackNs = 1;
    r.settings.cpus = {0, 1};
    r.settings.pmQosInForceUs = 20;  // another process holds it

    // CPU 0: 80 wake-ups from 10 us by 1 us, then two early ones. CPU 1:
    // 60 from 50 us by 5 us, then wake-ups exactly on 100 us and 1 ms and
    // one 2 ms late, and a failed period.
    report::Periods cpu0 = CpuRun(80, 10'000, 1'000, {-3'000, -250'000});
    report::Periods cpu1 = CpuRun(60, 50'000, 5'000, {100'000, 1'000'000, 2'000'000});
    cpu1.requested += 1;
    cpu1.Fail(61, "interval: overflow");
    cpu1.cpuSeconds = 0.01;
    // CPU 0 fell behind twice and was stopped once, for 2.5 s.
    cpu0.requested += 3;
    cpu0.overruns = 2;
    cpu0.firstOverrun = 40;
    cpu0.stopped = 1;
    cpu0.stoppedNs = 2'500'000'000;
    cpu0.independentClock = cpu1.independentClock = "CLOCK_MONOTONIC_RAW";
    // CPU 1's worst wake-up (1 % of 64 periods, so one) waited for its CPU
    // for all its 2 ms; CPU 0's worst was preempted.
    cpu0.preemptions = 1;
    cpu0.runQueueNs = 5'000;
    cpu0.voluntarySwitches = 82;
    cpu0.worst.SetCapacity(1);
    cpu0.worst.Record({89'000, true, 0});
    cpu1.preemptions = 0;
    cpu1.runQueueNs = 2'000'000;
    cpu1.worst.SetCapacity(1);
    cpu1.worst.Record({2'000'000, false, 2'000'000});
    // A sample of all periods: one of four kept from its CPU.
    for (int i = 0; i < 4; ++i) cpu1.sample.Offer({50'000, i == 0, 0});
    r.perCpu = {{0, cpu0}, {1, cpu1}};
    report::Periods all = cpu0;
    all.Merge(cpu1);
    all.cpuSeconds = 0.02;
    // 10 ms of steal time around both worst wake-ups, on a CPU not known.
    report::StealTimeline steal({0, 1});
    steal.Add(-10, {0.0, 0.0});
    steal.Add(10, {0.01, 0.0});
    all.worst.TieSteal(steal);
    r.periods = all;

    r.backwardSteps = 1;
    r.failedReads = 0;
    r.timerResolution = report::TimerResolution{"CLOCK_MONOTONIC", 1, true, {}, {}, {}, {}, {}, {}, {}, {}};
    r.timeSync =
        report::TimeSync{"CLOCK_MONOTONIC_RAW", report::Drift{-1.5, 0.25}, {}, {true, 7.25, 2'000, 15, {}, {}, {}, {}}};
    r.system = report::SystemInfo{"Debian \"test\" C:\\os",
                                  "Linux 6.1",
                                  "A processor",
                                  2,
                                  "tsc",
                                  {"tsc", "hpet"},
                                  "powersave",
                                  {{"POLL", 0, false}, {"C1", 2, false}, {"C6", 170, false}, {"C10", 890, true}},
                                  {0, 1}};
    r.allowedCpus = {0, 1};
    r.periodsSeconds = 1.25;
    r.onAllCpus = {0.05, 2'600, 310};
    r.measuredCpus = {0, 1};
    r.onMeasuredCpus = {0.04, 2'500, 300};

    // The noise check on both CPUs: CPU 0 with interrupts, another task's
    // turns and a stretch the independent clock contradicted; CPU 1 not
    // pinned.
    r.settings.noiseSeconds = 2;
    r.settings.noiseThresholdNs = 1'000;
    report::NoiseCheck noise;
    noise.lengthNs = 2'000'000'000;
    noise.thresholdNs = 1'000;
    noise.counter = "TSC (rdtscp)";
    report::CpuNoise noisy;
    noisy.cpu = 0;
    report::NoiseLoop& loop = noisy.loop;
    loop.spanNs = 2'000'000'000;
    loop.reads = 80'000'000;
    loop.otherTaskGapsNs.emplace();
    for (int i = 0; i < 2'000; ++i) {
        const std::int64_t ns = i % 100 == 0 ? 60'000 : 2'000 + i % 7;
        ++loop.gaps;
        loop.totalNs += ns;
        loop.gapsNs.Record(ns);
        loop.largest.Offer({std::int64_t{i} * 1'000'000, ns, ns >= 10'000 ? std::optional(true) : std::nullopt});
        if (ns >= 10'000) loop.otherTaskGapsNs->Record(ns);
    }
    loop.implausible = 3;
    loop.independentClock = "CLOCK_MONOTONIC_RAW";
    noisy.causes.interrupts = 1'950;
    noisy.causes.softirqs = 400;
    noisy.causes.sources = {{"LOC: Local timer interrupts", 1'900}, {"softirq TIMER", 380}};
    noisy.causes.stealSeconds = 0.0;
    noisy.causes.involuntarySwitches = 20;
    noisy.causes.runQueueNs = 1'200'000;
    noisy.shares = report::ShareNoise(loop, noisy.causes);
    report::CpuNoise unpinned;
    unpinned.cpu = 1;
    unpinned.error = "pinning to CPU 1: Invalid argument";
    noise.cpus = {noisy, unpinned};
    r.noise = noise;
    return r;
}

// A run that a stop signal ended before its first period, in a sandbox
// that refused the read of the time service.
report::Results StoppedBeforeAnyPeriod()
{
    report::Results r = Full();
    r.clocks.clear();
    r.consistency.clear();
    r.consistencyNote = "fewer than two CPUs";
    r.perCpu.clear();
    r.settings.perCpu = false;
    r.settings.cpus.clear();
    report::Periods none;
    none.requested = 1'000;
    none.intervalNs = 1'000'000;
    none.partial = true;
    r.periods = none;
    report::TimeDiscipline refused;
    refused.error = "adjtimex: Operation not permitted";
    r.timeSync =
        report::TimeSync{"CLOCK_MONOTONIC_RAW", std::nullopt, "the run was too short to carry a figure", refused};
    r.stoppedBy = "SIGTERM";
    r.noise.reset();
    r.noiseNote = "the run was stopped before the noise check";
    return r;
}

// A counter that does not answer: only the counter and the context.
report::Results NoCounter()
{
    report::Results r;
    r.version = "1.2.3";
    r.error = "";
    r.system = report::SystemInfo{"Windows 10.0.19045", "Windows NT 10.0.19045", "", 0, "", {}, {}, {}, {}};
    return r;
}

std::vector<report::Finding> Findings(const report::Results& r)
{
    return report::FindingsOf(r, report::BuildFigures(r));
}

std::string Text(const report::Results& r)
{
    std::ostringstream out;
    report::WriteText(out, r);
    report::WriteFindings(out, Findings(r));
    return out.str();
}

// Pretty-printed, so that a diff of the file shows the key that changed.
std::string Json(const report::Results& r)
{
    return nlohmann::ordered_json::parse(report::ToJson(r, report::BuildFigures(r), Findings(r))).dump(2) + "\n";
}

std::string Metrics(const report::Results& r)
{
    return report::ToOpenMetrics(r, report::BuildFigures(r), Findings(r), kEnded);
}

std::string GoldenPath(const std::string& name)
{
    return std::string(TIMERCHECK_GOLDEN_DIR) + "/" + name;
}

// Compares `actual` with the expected file, or rewrites the file.
void ExpectGolden(const std::string& name, const std::string& actual)
{
    const char* update = std::getenv("TIMERCHECK_UPDATE_GOLDEN");
    if (update != nullptr && std::string(update) == "1") {
        std::ofstream(GoldenPath(name), std::ios::binary) << actual;
        return;
    }
    std::ifstream file(GoldenPath(name), std::ios::binary);
    ASSERT_TRUE(file) << "no expected file " << GoldenPath(name);
    std::ostringstream expected;
    expected << file.rdbuf();
    EXPECT_EQ(actual, expected.str()) << name << " differs; TIMERCHECK_UPDATE_GOLDEN=1 rewrites it";
}

struct Case {
    const char* name;
    report::Results (*results)();
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class Golden : public testing::TestWithParam<Case> {};

TEST_P(Golden, EachWriterLaysOutTheFiguresAsExpected)
{
    const report::Results r = GetParam().results();
    const std::string name = GetParam().name;
    ExpectGolden(name + ".txt", Text(r));
    ExpectGolden(name + ".json", Json(r));
    ExpectGolden(name + ".prom", Metrics(r));
    ExpectGolden(name + ".line", report::OneLine(r, report::BuildFigures(r), Findings(r)));
}

// The line for a log stays one line whatever an error's text holds.
TEST(OneLine, StaysOneLineAndNamesTheError)
{
    report::Results r = Full();
    r.error = "the periods: cannot start\nthe thread";
    const std::string line = report::OneLine(r, report::BuildFigures(r), Findings(r));
    EXPECT_EQ(line.find('\n'), line.size() - 1) << line;
    EXPECT_EQ(line.rfind("timercheck-report: partial, ended by an error in the periods: cannot start the thread;", 0),
              0)
        << line;
}

// How a run ended, beside the figures: its status, the step, and whether
// the figures are this run's.
TEST(RunOutcome, IsWrittenAsItsOwnFamilies)
{
    ExpectGolden("outcome.prom", report::ToOpenMetrics(report::RunOutcome{143, "stopped \"early\"", false, kEnded}));
}

INSTANTIATE_TEST_SUITE_P(Runs, Golden,
                         testing::Values(Case{"full", Full}, Case{"stopped_before_any_period", StoppedBeforeAnyPeriod},
                                         Case{"no_counter", NoCounter}),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// Text that reached the results without being made valid UTF-8 (a clock's
// or a CPU's name) never makes a writer throw, nor leaves the JSON or the
// metrics invalid: each bad byte is U+FFFD there.
TEST(Writers, NeverThrowOnBytesThatAreNotUtf8)
{
    report::Results r = Full();
    r.system->os = "Caf\xe9 \xff";
    r.noise->cpus[0].causes.sources[0].name = "24: virtio\xc0";
    std::string json, metrics;
    ASSERT_NO_THROW(json = Json(r));
    ASSERT_NO_THROW(metrics = Metrics(r));
    EXPECT_EQ(nlohmann::json::parse(json)["context"]["os"], "Caf\xef\xbf\xbd \xef\xbf\xbd");
    EXPECT_NE(metrics.find("os=\"Caf\xef\xbf\xbd \xef\xbf\xbd\""), std::string::npos);
    EXPECT_EQ(metrics.find('\xe9'), std::string::npos);
}

}  // namespace
