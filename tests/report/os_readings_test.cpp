// The system's readings made plain: /proc's counters and the CPUs' power states merged.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "report/os/proc_text.h"
#include "report/os/readings.h"
#include "report/os/retry.h"

namespace {

// The CPUs' counters from fixed texts of /proc/stat, /proc/interrupts and
// /proc/softirqs: the measured CPUs' columns and lines, and all CPUs'.
TEST(ProcCounters, ReadTheMeasuredCpusAndAll)
{
    const char* stat =
        "cpu  100 0 50 9000 0 0 0 300 0 0\n"
        "cpu0 50 0 25 4500 0 0 0 100 0 0\n"
        "cpu2 50 0 25 4500 0 0 0 200 0 0\n"
        "cpu3 50 0 25\n"
        "intr 12345 0 7 0\n"
        "ctxt 999\n"
        "softirq 678 0 1 2\n";
    report::SystemCounters counters;
    report::ReadProcStat(stat, {2}, 100, counters);
    EXPECT_EQ(counters.all.stealSeconds, 3.0);
    EXPECT_EQ(counters.measured.stealSeconds, 2.0);
    EXPECT_EQ(counters.all.interrupts, 12345);
    EXPECT_EQ(counters.all.softirqs, 678);
    report::SystemCounters unlisted;
    report::ReadProcStat(stat, {1}, 100, unlisted);
    EXPECT_FALSE(unlisted.measured.stealSeconds) << "CPU 1 has no line: offline";
    report::SystemCounters cut;
    report::ReadProcStat(stat, {3}, 100, cut);
    EXPECT_FALSE(cut.measured.stealSeconds) << "CPU 3's line ends before its steal";
    EXPECT_FALSE(counters.everyCpu);
    report::SystemCounters both;
    report::ReadProcStat(stat, {0, 2}, 100, both);
    EXPECT_TRUE(both.everyCpu);
    EXPECT_EQ(both.stealByCpu, (std::vector<std::optional<double>>{1.0, 2.0}));

    // The header names the online CPUs, not always from 0; ERR and MIS are
    // totals of one column.
    const char* interrupts =
        "           CPU0       CPU2\n"
        "  0:         10          1   IO-APIC   2-edge      timer\n"
        "LOC:       5000       7000   Local timer interrupts\n"
        "ERR:          3\n"
        "MIS:          0\n";
    EXPECT_EQ(report::SumOfCpuColumns(interrupts, {2}), 7001);
    EXPECT_EQ(report::SumOfCpuColumns(interrupts, {0, 2}), 12011);
    EXPECT_FALSE(report::SumOfCpuColumns(interrupts, {1}));
    // Counts that no kernel writes, whose sum would pass 64 bits (found by
    // the fuzzer): the sum stops at the largest.
    const char* huge =
        "           CPU0       CPU2\n"
        "  0:  9223372036854775807   1\n"
        "LOC:  13459   9223372036854775807\n";
    EXPECT_EQ(report::SumOfCpuColumns(huge, {0, 2}), std::numeric_limits<std::int64_t>::max());
    const char* softirqs =
        "                    CPU0       CPU2\n"
        "          HI:          1          2\n"
        "       TIMER:        560        580\n";
    EXPECT_EQ(report::SumOfCpuColumns(softirqs, {0}), 561);
    EXPECT_FALSE(report::SumOfCpuColumns("", {0}));
}

// The measured CPUs' governors and idle states, merged: what a wake-up on
// any of them can meet.
TEST(PowerStates, TheMeasuredCpusAreMerged)
{
    EXPECT_EQ(report::MergedGovernors({"performance", "", "powersave", "performance"}), "performance, powersave");
    EXPECT_EQ(report::MergedGovernors({"", ""}), "");
    report::SystemInfo mixed;
    mixed.governor = "performance, powersave";
    EXPECT_TRUE(mixed.HasGovernor("powersave"));
    EXPECT_TRUE(mixed.HasGovernor("performance"));
    EXPECT_FALSE(mixed.HasGovernor("power"));

    // C6 is disabled on CPU 0 only, and slower to leave on CPU 1; C10 is
    // disabled on both; C3 only CPU 1 has.
    const std::vector<report::IdleState> merged = report::MergedIdleStates({
        {{"POLL", 0, false}, {"C6", 170, true}, {"C10", 890, true}},
        {{"POLL", 0, false}, {"C3", 40, false}, {"C6", 200, false}, {"C10", 900, true}},
    });
    ASSERT_EQ(merged.size(), 4u);
    const auto named = [&merged](const std::string& name) {
        return *std::find_if(merged.begin(), merged.end(),
                             [&name](const report::IdleState& s) { return s.name == name; });
    };
    EXPECT_FALSE(named("C6").disabled);
    EXPECT_EQ(named("C6").exitLatencyUs, 200);
    EXPECT_TRUE(named("C10").disabled);
    EXPECT_EQ(named("C10").exitLatencyUs, 900);
    EXPECT_FALSE(named("C3").disabled);
}

}  // namespace

// A step held up by another program (a reader of the file being
// replaced) is tried again for a moment, never for another error, and
// never for longer than the limit.
TEST(TryWhileHeld, TriesAgainWhileHeldAndOnlyForAMoment)
{
    constexpr unsigned long kHeld = 32;  // a sharing violation
    constexpr unsigned long kOther = 3;  // a folder that is not there
    struct Case {
        const char* what;
        std::vector<unsigned long> results;  // of each try, the last repeated
        unsigned long returned;
        int tries;
    };
    const Case cases[] = {
        {"done at once", {0}, 0, 1},
        {"held twice, then done", {kHeld, kHeld, 0}, 0, 3},
        {"another error is not tried again", {kOther, 0}, kOther, 1},
        {"held, then another error", {kHeld, kOther}, kOther, 2},
        // 5 + 10 + ... + 200 ms waits until 2 s have passed: 16 tries.
        {"held for ever gives up", {kHeld}, kHeld, 16},
    };
    for (const Case& c : cases) {
        int tries = 0;
        std::chrono::milliseconds waited{0};
        const auto step = [&] {
            const auto at = std::min<std::size_t>(static_cast<std::size_t>(tries), c.results.size() - 1);
            ++tries;
            return c.results[at];
        };
        const auto held = [](unsigned long code) { return code == kHeld; };
        const auto wait = [&](std::chrono::milliseconds pause) { waited += pause; };
        EXPECT_EQ(report::os::TryWhileHeld(step, held, wait), c.returned) << c.what;
        EXPECT_EQ(tries, c.tries) << c.what;
        EXPECT_LE(waited, report::os::kHeldFor + std::chrono::milliseconds{200}) << c.what;
    }
}
