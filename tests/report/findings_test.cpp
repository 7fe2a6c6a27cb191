// The findings and the --fail-if thresholds over fixed results: each
// finding fires on the figures that call for it and stays quiet on a
// machine that does not; each threshold reads, or is refused, as written.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <functional>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "report/figures/figures.h"
#include "report/figures/results.h"
#include "report/judge/findings.h"
#include "report/judge/thresholds.h"
#include "report/options/options.h"

namespace {

// A quiet machine: every figure as a well-kept Linux host has it.
report::Results Quiet()
{
    report::Results r;
    r.highResolution = true;
    r.frequency = 1'000'000'000;
    r.readCost = report::ReadCost{{10'000, 18, 20, 25, 30, 400}, 0};
    report::ClockFigures raw;
    raw.traits = {"CLOCK_MONOTONIC_RAW", report::ClockKind::Interval, false, 1, 1.0, {}};
    raw.readCostNs = {10'000, 18, 20, 25, 30, 400};
    report::ClockFigures counter = raw;
    counter.traits.name = "CLOCK_MONOTONIC";
    counter.traits.componentCounter = true;
    r.clocks = {counter, raw};
    report::Consistency check;
    check.clock = "CLOCK_MONOTONIC";
    check.cpus = {0, 1};
    r.consistency = {check};
    r.settings.policy = "SCHED_OTHER";
    r.settings.slackNs = 1;
    r.settings.pmQosUs = 0;
    report::Periods periods;
    periods.requested = 200;
    periods.intervalNs = 1'000'000;
    for (int i = 0; i < 200; ++i) {
        periods.latenessNs.Record(50'000 + 100 * i);
        periods.deviationNs.Record(0);
    }
    r.periods = periods;
    r.timerResolution = report::TimerResolution{"CLOCK_MONOTONIC", 1, true, {}, {}, {}, {}, {}, {}, {}, {}};
    r.timeSync =
        report::TimeSync{"CLOCK_MONOTONIC_RAW", report::Drift{0.1, 0.01}, {}, {true, 5, 2'000, 10, {}, {}, {}, {}}};
    r.system = report::SystemInfo{"Debian", "Linux",         "cpu",         2,
                                  "tsc",    {"tsc", "hpet"}, "performance", {{"POLL", 0, false}, {"C1", 2, false}},
                                  {0}};
    return r;
}

// The findings as a document lists them, code to severity (one, or two
// where it depends on the run: "warning, or info"): the rows of
// docs/report.md's table ("| `code` | severity | ..."), or the manual
// page's headings (".BR code \" (\" severity )").
using Severities = std::set<std::string>;
std::map<std::string, Severities> Documented(const std::string& file, const std::regex& entry)
{
    std::ifstream in(std::string(TIMERCHECK_SOURCE_DIR) + "/" + file);
    std::map<std::string, Severities> found;
    std::string line;
    std::smatch match;
    while (std::getline(in, line)) {
        if (!std::regex_match(line, match, entry)) continue;
        found[match[1]].insert(match[2]);
        if (match[3].matched) found[match[1]].insert(match[3]);
    }
    return found;
}

const std::map<std::string, Severities>& InTheGuide()
{
    static const auto table =
        Documented("docs/report.md",
                   std::regex(R"(^\| `([a-z-]+)` \| (info|warning|problem)(?:, or (info|warning|problem))? \|.*)"));
    return table;
}

// The codes that docs/guide.md gives a section of their own ("### `code`").
std::set<std::string> SectionsOfTheGuide()
{
    std::set<std::string> codes;
    for (const auto& [code, severities] : Documented("docs/guide.md", std::regex(R"(^### `([a-z-]+)`()$)")))
        codes.insert(code);
    return codes;
}

const std::map<std::string, Severities>& InTheManual()
{
    static const auto table = Documented(
        "man/timercheck-report.1",
        std::regex(R"(^\.BR ([a-z-]+) " \(" (info|warning|problem)(?: ", or " (info|warning|problem))? \)$)"));
    return table;
}

// Whether `table` gives `code` the severity `severity`.
bool Gives(const std::map<std::string, Severities>& table, const std::string& code, const char* severity)
{
    const auto entry = table.find(code);
    return entry != table.end() && entry->second.count(severity) != 0;
}

std::vector<std::string> Codes(const report::Results& r)
{
    std::vector<std::string> codes;
    for (const report::Finding& f : report::FindingsOf(r, report::BuildFigures(r))) codes.push_back(f.code);
    return codes;
}

TEST(Findings, AQuietMachineHasNone)
{
    // Counted preemptions, but only one of the two worst wake-ups was kept
    // from its CPU, and steal time under 1 %.
    report::Results quiet = Quiet();
    quiet.periods->preemptions = 3;
    quiet.periods->worst.SetCapacity(2);
    quiet.periods->worst.Record({69'900, false, 30'000});  // waited for the CPU, under half its lateness
    quiet.periods->worst.Record({69'800, true});
    // All CPUs' steal at 5 %, but the measured CPU's under 1 %.
    quiet.onAllCpus.stealSeconds = 1.0;
    quiet.measuredCpus = {0};
    quiet.onMeasuredCpus.stealSeconds = 0.05;
    quiet.periodsSeconds = 10;
    // Deep states that are disabled, or below a PM QoS held, are no finding.
    quiet.system->idleStates.push_back({"C10", 890, true});
    quiet.system->idleStates.push_back({"C6", 170, false});
    quiet.settings.pmQosUs = 100;
    EXPECT_TRUE(Codes(quiet).empty()) << testing::PrintToString(Codes(quiet));
    EXPECT_TRUE(Codes(Quiet()).empty()) << testing::PrintToString(Codes(Quiet()));
}

struct Case {
    const char* code;
    std::function<void(report::Results&)> make;
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.code;
}

class FindingFires : public testing::TestWithParam<Case> {};

// Each change to the quiet machine gives its finding, and that one only.
TEST_P(FindingFires, OnTheFiguresThatCallForIt)
{
    report::Results r = Quiet();
    GetParam().make(r);
    EXPECT_EQ(Codes(r), std::vector<std::string>{GetParam().code});
    // Its sentence comes whole, however long its figures make it, and its
    // severity is the one that the guide and the manual page give it.
    for (const report::Finding& f : report::FindingsOf(r, report::BuildFigures(r))) {
        ASSERT_FALSE(f.sentence.empty());
        EXPECT_EQ(f.sentence.back(), '.') << f.sentence;
        EXPECT_TRUE(Gives(InTheGuide(), f.code, report::SeverityName(f.severity)))
            << "docs/report.md does not give " << f.code << " the severity " << report::SeverityName(f.severity);
        EXPECT_TRUE(Gives(InTheManual(), f.code, report::SeverityName(f.severity)))
            << "the manual page does not give " << f.code << " the severity " << report::SeverityName(f.severity);
    }
}

// The findings table, the manual page and the guide's sections list every
// finding that the report can give, and no other.
TEST(Findings, TheGuideAndTheManualListEveryCodeAndNoOther)
{
    const std::set<std::string> codes(report::FindingCodes().begin(), report::FindingCodes().end());
    std::set<std::string> guide, manual;
    for (const auto& [code, severity] : InTheGuide()) guide.insert(code);
    for (const auto& [code, severity] : InTheManual()) manual.insert(code);
    EXPECT_EQ(guide, codes) << "docs/report.md's findings table";
    EXPECT_EQ(manual, codes) << "the manual page's FINDINGS";
    EXPECT_EQ(SectionsOfTheGuide(), codes) << "docs/guide.md's sections of the findings";
}

// A Windows run whose system timer ran at `currentMs`, which asked for
// `askedMs` (0: did not ask).
void Windows(report::Results& r, double currentMs, int askedMs)
{
    report::TimerResolution t;
    t.clock = "QueryPerformanceCounter";
    t.coarsestMs = 15.625;
    t.finestMs = 0.5;
    t.currentMs = currentMs;
    t.beforeMs = t.afterMs = 15.625;
    t.devCapsMinMs = 1;
    t.devCapsMaxMs = 1'000'000;
    r.timerResolution = t;
    if (askedMs != 0) r.settings.timerResolutionMs = askedMs;
    r.system->clocksource.clear();
}

INSTANTIATE_TEST_SUITE_P(
    Each, FindingFires,
    testing::Values(
        Case{"timer-slack", [](report::Results& r) { r.settings.slackNs = 50'000; }},
        Case{"clocksource-not-tsc", [](report::Results& r) { r.system->clocksource = "hpet"; }},
        Case{"tsc-rejected",
             [](report::Results& r) {
                 r.system->clocksource = "hpet";
                 r.system->availableClocksources = {"hpet", "acpi_pm"};
             }},
        Case{"clock-went-back", [](report::Results& r) { r.consistency[0].inversions = 1; }},
        Case{"clock-went-back", [](report::Results& r) { r.clocks[1].backwardSteps = 3; }},
        Case{"clock-went-back", [](report::Results& r) { r.backwardSteps = 1; }},
        Case{"failed-measurements", [](report::Results& r) { r.failedReads = 2; }},
        Case{"failed-measurements", [](report::Results& r) { r.periods->failed = 1; }},
        Case{"high-resolution-timers-off",
             [](report::Results& r) {
                 r.timerResolution->resolutionNs = 4'000'000;
                 r.timerResolution->highResolutionTimers = false;
             }},
        Case{"coarse-system-timer", [](report::Results& r) { Windows(r, 15.625, 0); }},
        Case{"system-timer-raised", [](report::Results& r) { Windows(r, 1, 0); }},
        // Finer than this run asked: another program holds it so.
        Case{"system-timer-raised", [](report::Results& r) { Windows(r, 1, 5); }},
        Case{"ntp-unsynchronised", [](report::Results& r) { r.timeSync->system.synchronised = false; }},
        Case{"ntp-max-error", [](report::Results& r) { r.timeSync->system.maxErrorUs = 16'000'000; }},
        Case{"ntp-frequency-correction", [](report::Results& r) { r.timeSync->system.frequencyPpm = -250; }},
        Case{"time-service-unread",
             [](report::Results& r) {
                 r.timeSync->system = {};
                 r.timeSync->system.error = "adjtimex: Operation not permitted";
             }},
        Case{"pm-qos-not-held",
             [](report::Results& r) {
                 r.settings.pmQosUs.reset();
                 r.system->idleStates.clear();  // unknown: nothing says whether they are deep
             }},
        Case{"pm-qos-not-held",
             [](report::Results& r) {
                 r.settings.pmQosUs.reset();
                 r.settings.pmQosInForceUs = report::kPmQosNoneUs;  // read, and no one holds it
                 r.system->idleStates.clear();
             }},
        Case{"deep-idle-states",
             [](report::Results& r) {
                 r.settings.pmQosUs.reset();
                 r.system->idleStates.push_back({"C6", 170, false});
             }},
        Case{"deep-idle-states",
             [](report::Results& r) {
                 r.settings.pmQosUs = 200;  // held above C6's exit: C6 stays allowed
                 r.system->idleStates.push_back({"C6", 170, false});
             }},
        Case{"powersave-governor", [](report::Results& r) { r.system->governor = "powersave"; }},
        Case{"tail-preempted",
             [](report::Results& r) {
                 r.periods->preemptions = 40;
                 r.periods->worst.SetCapacity(2);
                 r.periods->worst.Record({69'900, true});
                 r.periods->worst.Record({69'800, true});
             }},
        Case{"tail-preempted",
             [](report::Results& r) {
                 // No preemption counted, but both waited for the CPU for
                 // half their lateness or more.
                 r.periods->runQueueNs = 2'000'000;
                 r.periods->worst.SetCapacity(2);
                 r.periods->worst.Record({69'900, false, 40'000});
                 r.periods->worst.Record({69'800, false, 34'900});
             }},
        Case{"steal-time",
             [](report::Results& r) {
                 r.onAllCpus.stealSeconds = 1.0;  // of 2 CPUs for 10 s: 5 %
                 r.periodsSeconds = 10;
             }},
        Case{"steal-time",
             [](report::Results& r) {
                 // 5 % of the measured CPU, though under 1 % of all.
                 r.onAllCpus.stealSeconds = 0.15;
                 r.measuredCpus = {1};
                 r.onMeasuredCpus.stealSeconds = 0.5;
                 r.periodsSeconds = 10;
             }},
        Case{"counter-read-dear",
             [](report::Results& r) {
                 r.readCost->ns.median = 700;  // an HPET read beside the TSC's 20 ns
             }},
        Case{"overruns", [](report::Results& r) { r.periods->overruns = 3; }},
        Case{"stopped",
             [](report::Results& r) {
                 r.periods->stopped = 1;
                 r.periods->stoppedNs = 3'000'000'000;
             }},
        Case{"implausible-readings",
             [](report::Results& r) {
                 r.periods->failed = r.periods->implausible = 1;
                 r.periods->failures = {{7, "the counter moved 9e+09 s against RAW's 1 s"}};
                 r.periods->independentClock = "RAW";
             }},
        Case{"implausible-readings", [](report::Results& r) { r.readCost->implausiblePairs = 1; }},
        Case{"implausible-readings",
             [](report::Results& r) {
                 r.timeSync->drift.reset();
                 r.timeSync->driftNote = "the counter moved -4 s against RAW's 1 s";
             }}),
    [](const testing::TestParamInfo<Case>& info) {
        std::string name = std::string(info.param.code) + "_" + std::to_string(info.index);
        std::replace(name.begin(), name.end(), '-', '_');
        return name;
    });

// The overruns' remedy follows the waits: where they wake on a system
// timer's ticks (Windows), its period and relative sleeps; else the
// interval, the scheduling and the load.
TEST(Findings, TheOverrunsRemedyFollowsTheWaits)
{
    report::Results r = Quiet();
    r.periods->overruns = 3;
    const auto remedy = [&r] {
        for (const report::Finding& f : report::FindingsOf(r, report::BuildFigures(r))) {
            if (f.code == "overruns") return f.remedy;
        }
        return std::string("none");
    };
    EXPECT_NE(remedy().find("--realtime"), std::string::npos) << remedy();
    EXPECT_EQ(remedy().find("--timer-resolution"), std::string::npos) << remedy();
    r.timerResolution = report::TimerResolution{};
    r.timerResolution->currentMs = 15.625;
    EXPECT_NE(remedy().find("--timer-resolution 1"), std::string::npos) << remedy();
    EXPECT_NE(remedy().find("--sleep relative"), std::string::npos) << remedy();
    r.timerResolution->currentMs = 1.0;
    EXPECT_EQ(remedy().find("--timer-resolution"), std::string::npos) << remedy();
    EXPECT_NE(remedy().find("--sleep relative"), std::string::npos) << remedy();
}

// Another process's PM QoS holds the CPUs as this run's own would: no
// finding that nothing held them, and no deep state above it.
TEST(Findings, APmQosHeldByAnotherProcessCounts)
{
    report::Results r = Quiet();
    r.settings.pmQosUs.reset();
    r.system->idleStates = {{"C6", 170, false}};
    EXPECT_EQ(Codes(r), std::vector<std::string>{"deep-idle-states"});
    r.settings.pmQosInForceUs = 100;
    EXPECT_TRUE(Codes(r).empty()) << testing::PrintToString(Codes(r));
    r.system->idleStates.clear();
    EXPECT_TRUE(Codes(r).empty()) << testing::PrintToString(Codes(r));
}

// Windows with the timer raised by the report itself is as asked, no
// finding; the most severe finding comes first.
TEST(Findings, OwnTimerRequestIsNoFindingAndProblemsComeFirst)
{
    report::Results r = Quiet();
    Windows(r, 1, 1);
    EXPECT_TRUE(Codes(r).empty());
    r.settings.slackNs = 50'000;
    r.backwardSteps = 1;
    EXPECT_EQ(Codes(r), (std::vector<std::string>{"clock-went-back", "timer-slack"}));
}

// A cause is the tail's only where the worst wake-ups hold it clearly more
// often than all periods do: a machine on which every wake-up waits for
// its CPU has no tail that contention explains apart.
TEST(Findings, ACauseOfTheTailMustStandOutFromAllPeriods)
{
    report::Results r = Quiet();
    r.periods->preemptions = 40;
    r.periods->worst.SetCapacity(2);
    r.periods->worst.Record({69'900, true});
    r.periods->worst.Record({69'800, true});
    for (int i = 0; i < 10; ++i) r.periods->sample.Offer({20'000, i < 3});  // 30 % of all periods preempted
    const auto findings = report::FindingsOf(r, report::BuildFigures(r));
    ASSERT_EQ(findings.size(), 1u);
    EXPECT_EQ(findings[0].code, "tail-preempted");
    EXPECT_NE(findings[0].sentence.find("2 of the worst 2 wake-ups (the latest 1 %, against 30 % of all periods)"),
              std::string::npos)
        << findings[0].sentence;
    for (int i = 0; i < 10; ++i) r.periods->sample.Offer({20'000, true});  // now 65 %
    EXPECT_TRUE(Codes(r).empty()) << testing::PrintToString(Codes(r));
}

// Windows' findings speak of Windows: a coarse system timer is only worth
// knowing where the deadline waits used a high-resolution waitable timer,
// which does not wait for the tick, and a warning where they did not or
// where the run slept relative intervals; a time service that cannot be
// read is not a matter of a Linux sandbox.
TEST(Findings, WindowsFindingsFollowTheWaitsThatTheRunUsed)
{
    const auto finding = [](const report::Results& r, const std::string& code) {
        for (const report::Finding& f : report::FindingsOf(r, report::BuildFigures(r))) {
            if (f.code == code) return f;
        }
        return report::Finding{};
    };
    report::Results r = Quiet();
    Windows(r, 15.625, 0);
    r.timerResolution->highResolutionWaits = true;
    const report::Finding fine = finding(r, "coarse-system-timer");
    EXPECT_EQ(fine.severity, report::Severity::Info);
    EXPECT_NE(fine.sentence.find("high-resolution waitable timer, which does not wait for the tick"), std::string::npos)
        << fine.sentence;
    r.settings.sleep = report::SleepKind::Relative;
    EXPECT_EQ(finding(r, "coarse-system-timer").severity, report::Severity::Warning);
    r.settings.sleep = report::SleepKind::Absolute;
    r.timerResolution->highResolutionWaits = false;
    EXPECT_EQ(finding(r, "coarse-system-timer").severity, report::Severity::Warning);

    r.timeSync->system = {};
    r.timeSync->system.error = "GetSystemTimeAdjustmentPrecise: not in this kernel32";
    const report::Finding unread = finding(r, "time-service-unread");
    EXPECT_EQ(unread.remedy.find("adjtimex"), std::string::npos) << unread.remedy;
    EXPECT_NE(unread.remedy.find("w32tm"), std::string::npos) << unread.remedy;
}

TEST(Thresholds, ReadAsWrittenOrRefusedWithTheReason)
{
    struct Row {
        const char* text;
        const char* figure;
        const char* op;
        double bound;
    };
    for (const Row& row :
         {Row{"p99>500us", "p99", ">", 500'000}, Row{"max>=2ms", "max", ">=", 2'000'000},
          Row{"p99.9>1.5ms", "p99.9", ">", 1'500'000}, Row{"median<10ns", "median", "<", 10},
          Row{"backward_steps>0", "backward_steps", ">", 0}, Row{"finding=warning", "finding", "=", 1}}) {
        const auto t = report::ParseThreshold(row.text);
        ASSERT_TRUE(t) << row.text << ": " << t.Failed().reason;
        EXPECT_EQ(t->figure, row.figure);
        EXPECT_EQ(t->op, row.op);
        EXPECT_DOUBLE_EQ(t->bound, row.bound) << row.text;
    }
    for (const char* bad :
         {"p99", ">5ms", "p98>1ms", "p99>1", "p99>-1ms", "max>1e3us", "inversions>1.5", "finding>warning",
          "finding=fatal",
          // Bounds that no figure can reach.
          "max>99999999999999999999s", "max>18446744073709551616us", "backward_steps>99999999999999999999",
          "overruns>2000000000000000000", "noise_percent>101"}) {
        const auto t = report::ParseThreshold(bad);
        ASSERT_FALSE(t) << bad;
        EXPECT_NE(t.Failed().reason.find(bad), std::string::npos)
            << "the reason names the value: " << t.Failed().reason;
    }
}

// Every operator at, just below and just above its bound, for a count
// that adds the counter's backward steps to the clocks' (2 + 3) and for an
// exact statistic (the largest lateness, 69,900 ns).
TEST(Thresholds, EachOperatorHoldsAtBelowAndAboveItsBound)
{
    report::Results r = Quiet();
    r.backwardSteps = 2;
    r.clocks[1].backwardSteps = 3;
    const report::Figures f = report::BuildFigures(r);
    struct Row {
        const char* op;
        bool below, at, above;  // exceeded with the bound one less than the figure, equal, one more
    };
    const Row rows[] = {
        {">", true, false, false}, {">=", true, true, false}, {"<", false, false, true},
        {"<=", false, true, true}, {"=", false, true, false},
    };
    const auto exceeded = [&](const std::string& text) {
        const auto t = report::ParseThreshold(text);
        EXPECT_TRUE(t) << text << ": " << (t ? "" : t.Failed().reason);
        return t && !report::ExceededThresholds({*t}, r, f, {}).empty();
    };
    for (const Row& row : rows) {
        EXPECT_EQ(exceeded(std::string("backward_steps") + row.op + "4"), row.below) << row.op;
        EXPECT_EQ(exceeded(std::string("backward_steps") + row.op + "5"), row.at) << row.op;
        EXPECT_EQ(exceeded(std::string("backward_steps") + row.op + "6"), row.above) << row.op;
        EXPECT_EQ(exceeded(std::string("max") + row.op + "69899ns"), row.below) << row.op;
        EXPECT_EQ(exceeded(std::string("max") + row.op + "69900ns"), row.at) << row.op;
        EXPECT_EQ(exceeded(std::string("max") + row.op + "69901ns"), row.above) << row.op;
    }
}

TEST(Thresholds, ExceededOnesGiveALineEachInTheirOrder)
{
    report::Results r = Quiet();
    r.consistency[0].inversions = 2;
    const auto parse = [](const char* text) { return *report::ParseThreshold(text); };
    const report::Figures f = report::BuildFigures(r);
    const auto findings = report::FindingsOf(r, f);
    const std::vector<std::string> lines =
        report::ExceededThresholds({parse("p99>60us"), parse("p99>100us"), parse("inversions>0"), parse("p99.9>1ms"),
                                    parse("finding=problem"), parse("failed_reads>0")},
                                   r, f, findings);
    ASSERT_EQ(lines.size(), 4u) << testing::PrintToString(lines);
    EXPECT_EQ(lines[0].rfind("p99>60us: the p99 lateness was 69.", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "inversions>0: it was 2");
    EXPECT_EQ(lines[2], "p99.9>1ms: cannot be judged: p99.9 needs 1000 periods, the run measured 200");
    EXPECT_EQ(lines[3].rfind("finding=problem: problem [clock-went-back]", 0), 0u) << lines[3];

    // The counts of a troubled run; a count that the run could not make
    // cannot pass, as a statistic that it does not carry cannot.
    r.periods->overruns = 4;
    r.periods->stopped = 1;
    r.consistency.clear();
    r.consistencyNote = "--consistency 0";
    const std::vector<std::string> troubled = report::ExceededThresholds(
        {parse("overruns>0"), parse("stopped_periods>1"), parse("implausible_periods>0"), parse("inversions>0")}, r,
        report::BuildFigures(r), {});
    EXPECT_EQ(troubled, (std::vector<std::string>{
                            "overruns>0: it was 4",
                            "inversions>0: cannot be judged: the consistency check did not run (--consistency 0)"}));
    r.periods.reset();
    EXPECT_EQ(report::ExceededThresholds({parse("overruns>0")}, r, report::BuildFigures(r), {}),
              std::vector<std::string>{"overruns>0: cannot be judged: no period was measured"});
}

}  // namespace
