// The periods when the machine is in trouble: overruns, readings that an
// independent clock contradicts, stopped time, stops, failed reads and errors.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "measure_fixture.h"
#include "report/measure/measure.h"
#include "report/stats/wakeups.h"
#include "timing/ctimer.h"

namespace {

using report_test::FakeOs;
using report_test::QueueWakeUps;
using report_test::ReportTest;

// A deadline that had passed when the wait for it would begin is an
// overrun: not waited for, not a wake-up, and the schedule moves on to the
// next deadline ahead; the run still ends at its last deadline. Period 1
// wakes 2.5 s late, past the deadlines of periods 2 and 3.
TEST_F(ReportTest, DeadlinesThatPassedBeforeTheWaitAreOverrunsNotWakeUps)
{
    timercheck::timing::cTimer timer = Calibrated(10);
    QueueWakeUps(os, {5'500'000, 6'000'050, 7'000'050});
    const report::Periods periods = Measure(timer, {5, kSecond, report::SleepKind::Absolute, true});
    EXPECT_EQ(system.deadlines, (std::vector<std::int64_t>{2'000'000, 3'000'000, 6'000'000, 7'000'000}));
    EXPECT_EQ(periods.overruns, 2);
    EXPECT_EQ(periods.firstOverrun, 2);
    ASSERT_EQ(periods.Measured(), 3u) << "one wake-up for each wait";
    EXPECT_EQ(periods.latenessNs.Max(), 2'500'000'000);
    EXPECT_EQ(periods.latenessNs.Min(), 50'000'000 / 1'000) << "the next wake-up is late by its own wait only";
    // Period 4 ran from the late wake-up to its own deadline, three
    // deadlines on: its deviation is its lateness less the one before.
    // From the Reset at 5,500,030 to the Interval at 6,000,070, less the
    // 10-count overhead and three intervals.
    EXPECT_NEAR(periods.deviationMs.at(1), 500.03 - 3'000, 1e-9);
    EXPECT_FALSE(periods.partial);

    // Relative sleeps have no deadline to overrun.
    timercheck::timing::cTimer relative = Calibrated(0);
    system = FakeOs{};
    os.QueueCounts({0, 1'000, 1'000, 1'000, 1'000, 9'000'000, 9'000'000, 9'000'000, 9'000'000, 9'000'000});
    const report::Periods sleeps = Measure(relative, {1, 1'000'000, report::SleepKind::Relative, false});
    EXPECT_EQ(sleeps.overruns, 0);
    EXPECT_EQ(sleeps.Measured(), 1u);
}

// Each period's readings are held against an independent clock: a counter
// that jumps 9e9 s ahead (for one reading or for good), steps 5 s back or
// moves half a second in a second fails the period whose readings span
// the jump, with the reason, and the
// deadlines start afresh from the new readings, so that every other period
// is measured as usual.
TEST_F(ReportTest, ReadingsThatTheIndependentClockContradictsFailTheirPeriod)
{
    constexpr std::int64_t kJump = 9'000'000'000'000'000;  // 9e9 s in counts at 1 MHz
    struct Case {
        const char* what;
        std::vector<std::int64_t> woke;
        const char* reason;
        // A wake-up before its deadline sleeps the rest of its interval (at
        // most one), and the next period starts after it: three reads
        // more, and the independent clock read once more.
        std::vector<std::int64_t> afterSleep = {};
        std::int64_t sleptNs = 0;
    };
    const Case cases[] = {
        {"ahead for good",
         {3'000'050, kJump + 4'000'050, kJump + 5'000'100, kJump + 6'000'150},
         "the counter moved 9e+09 s against RAW's 1 s"},
        // The wait lasted its interval by the independent clock: nothing
        // is left of it to sleep.
        {"5 s back for good", {3'000'050, -1'000'000 + 50, 150, 1'000'200}, "the counter moved -4 s against RAW's 1 s"},
        // Too little, not backwards: half a second where a second passed.
        {"half a second in a second",
         {3'000'050, 3'500'050, 4'500'150, 5'500'200},
         "the counter moved 500 ms against RAW's 1 s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        timercheck::timing::cTimer timer = Calibrated(0);
        QueueWakeUps(os, c.woke, c.afterSleep);
        // The independent clock reads true time: one second a period, and
        // the sleep after a wake-up before its deadline.
        system.independentNs = {-kSecond, 0, kSecond, 2 * kSecond};
        if (c.sleptNs != 0) system.independentNs.push_back(2 * kSecond + c.sleptNs);
        for (std::int64_t i = 1; i <= 2; ++i) system.independentNs.push_back(2 * kSecond + c.sleptNs + i * kSecond);
        const report::Periods periods = Measure(timer, {4, kSecond, report::SleepKind::Absolute, false});
        ASSERT_EQ(periods.failures.size(), 1u);
        EXPECT_EQ(periods.failures[0].period, 2);
        EXPECT_EQ(periods.failures[0].reason, c.reason);
        EXPECT_EQ(periods.implausible, 1);
        EXPECT_EQ(periods.independentClock, "RAW");
        EXPECT_EQ(periods.Measured(), 3u);
        EXPECT_EQ(periods.overruns, 0) << "the jump is not the thread falling behind";
        EXPECT_LT(periods.latenessNs.Max(), 1'000'000) << "no figure spans the jump";
        EXPECT_GT(periods.deviationNs.Min(), -1'000'000);
    }
    // One wild wake-up reading between two sound ones: the readings around
    // it bound it.
    Fresh();
    timercheck::timing::cTimer timer = Calibrated(0);
    os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055});
    os.QueueCounts({kJump, 3'000'070, 3'000'075, 3'000'080, 3'000'085});
    system.independentNs = {-kSecond, 0, kSecond};
    const report::Periods wild = Measure(timer, {1, kSecond, report::SleepKind::Absolute, false});
    ASSERT_EQ(wild.failures.size(), 1u);
    EXPECT_EQ(wild.failures[0].reason, "the wake-up's reading lies outside the readings around it");
    EXPECT_EQ(wild.Measured(), 0u);
}

// Where the counter disagrees with the clock that the system sleeps on, a
// wait ends before its deadline by the counter, or outlasts the bound that
// the independent clock sets it (one interval and 10 ms): the period
// fails, with the reason, and never gives a figure. An early wake-up
// sleeps the rest of its interval, and a run that the independent clock
// says has lasted its length ends, what is left failed.
TEST_F(ReportTest, AWaitThatTheCounterSaysEndedEarlyOrNeverFailsItsPeriod)
{
    struct Case {
        const char* what;
        std::vector<std::int64_t> woke, independent;
        int overdueAt;
        std::int64_t failedPeriod;
        const char* reason;
        std::vector<std::int64_t> sleeps;
        std::uint64_t measured;
        // The next period starts after the sleep: three reads more.
        std::vector<std::int64_t> afterSleep = {};
    };
    const Case cases[] = {
        {"woke half a second early",
         {3'000'050, 3'500'000, 5'000'050},
         {-kSecond, 0, kSecond, kSecond * 3 / 2, 2 * kSecond, 3 * kSecond},
         0,
         2,
         "the wake-up came 500 ms before its deadline by the counter: the counter and the clock that the "
         "waits sleep on disagree",
         {500'000'000},
         2,
         {4'000'010, 4'000'015, 4'000'020}},
        // The third wait is overdue: whatever the counter read after it.
        {"outlasted its bound",
         {3'000'050, 4'000'050, 5'000'100},
         {-kSecond, 0, kSecond, 2 * kSecond, 3 * kSecond},
         3,
         2,
         "the system's clock had not reached the deadline when RAW had passed the interval and 10 ms: the "
         "counter and the clock that the waits sleep on disagree",
         {},
         2},
        // The independent clock's 8 s in a period fail that period too.
        {"the run's length passed by the independent clock",
         {3'000'050, 4'000'050},
         {-kSecond, 0, kSecond, 10 * kSecond},
         0,
         3,
         "the run reached its length by RAW before the counter reached this deadline",
         {},
         1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        timercheck::timing::cTimer timer = Calibrated(0);
        QueueWakeUps(os, c.woke, c.afterSleep);
        system.independentNs = c.independent;
        system.overdueAt = c.overdueAt;
        const report::Periods periods = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        ASSERT_EQ(periods.failures.size(), 3 - c.measured);
        EXPECT_EQ(periods.failures.back().period, c.failedPeriod);
        EXPECT_EQ(periods.failures.back().reason, c.reason);
        EXPECT_EQ(periods.Measured(), c.measured);
        EXPECT_EQ(periods.Measured() + static_cast<std::uint64_t>(periods.failed), 3u);
        EXPECT_EQ(system.sleeps, c.sleeps);
        EXPECT_GE(periods.latenessNs.Min(), 0) << "no wake-up is before its deadline";
        // Each wait is bounded from the independent clock's latest reading.
        ASSERT_GE(system.bounds.size(), 2u);
        EXPECT_EQ(system.bounds[0], -kSecond + kSecond + 10'000'000);
        EXPECT_EQ(system.bounds[1], kSecond + 10'000'000);
    }
}

// A period in which the process was continued after a stop, or the machine
// was suspended, is stopped time: counted apart, left out of the figures,
// and the deadlines after it start afresh instead of counting as overruns.
TEST_F(ReportTest, StoppedTimeIsCountedApartAndLeftOutOfTheFigures)
{
    struct Case {
        const char* what;
        std::vector<report::Interruptions> interruptions;  // at the start, after each period
        std::int64_t suspendedNs;
    };
    const Case cases[] = {
        {"SIGCONT in period 2", {{0, 0}, {0, 0}, {1, 0}, {1, 0}}, 0},
        {"suspended in period 2", {{0, 0}, {0, 0}, {0, 3 * kSecond}, {0, 3 * kSecond}}, 3 * kSecond},
        {"a suspend below the noise", {{0, 0}, {0, 0}, {0, 999'999}, {0, 999'999}}, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        timercheck::timing::cTimer timer = Calibrated(0);
        // Period 2 wakes 3 s late; period 3 is due 1 s after that wake-up
        // when the schedule starts afresh, 2 s before it otherwise.
        const bool stopped = c.suspendedNs >= 0;
        // Not stopped, the deadlines of period 3 and after lie behind that
        // wake-up: overruns, up to the run's end.
        std::vector<std::int64_t> woke = {3'000'050, 7'000'000};
        if (stopped) woke.push_back(8'000'085);
        QueueWakeUps(os, woke);
        system.interruptions = c.interruptions;
        const report::Periods periods = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        if (!stopped) {
            EXPECT_EQ(periods.stopped, 0);
            EXPECT_EQ(periods.Measured(), 2u);
            EXPECT_EQ(periods.overruns, 1);
            continue;
        }
        EXPECT_EQ(periods.stopped, 1);
        EXPECT_EQ(periods.stoppedNs, 3 * kSecond);
        EXPECT_EQ(periods.suspendedNs, c.suspendedNs);
        EXPECT_EQ(periods.Measured(), 2u);
        EXPECT_EQ(periods.overruns, 0);
        EXPECT_EQ(system.deadlines.back(), 8'000'035) << "one interval after the stopped wake-up's readings";
        EXPECT_EQ(periods.latenessNs.Max(), 50'000);
        EXPECT_EQ(periods.failed, 0);
    }
}

// A wake-up far later than a timer makes it (here 3 s, for 1 s periods,
// whose bound is 1 s) beyond what its thread waited for a CPU was held:
// frozen or traced, stopped time counted apart with what the system says
// of it, never a lateness. Where the wait for a CPU covers it, or the
// system does not count that wait, it stays a wake-up late by that much.
TEST_F(ReportTest, AWakeUpHeldBeyondWhatATimerCanDoIsStoppedTimeNotLateness)
{
    struct Case {
        const char* what;
        std::int64_t runQueueInPeriod2Ns;  // -1: not counted
        bool held;
    };
    const Case cases[] = {
        {"waited for no CPU: held", 2'000, true},
        {"waited 3 s for a CPU: kept from it", 3 * kSecond, false},
        {"the wait not counted", -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Fresh();
        timercheck::timing::cTimer timer = Calibrated(0);
        // Period 2 wakes 3 s late; held, period 3 is due 1 s after its
        // wake-up's readings, else its deadline had passed: an overrun.
        std::vector<std::int64_t> woke = {3'000'050, 7'000'000};
        if (c.held) woke.push_back(8'000'085);
        QueueWakeUps(os, woke);
        if (c.runQueueInPeriod2Ns >= 0) {
            system.offCpuAfter = [&c](std::size_t waits) {
                return report::OffCpu{0, static_cast<std::int64_t>(waits) + (waits >= 3 ? c.runQueueInPeriod2Ns : 0)};
            };
        }
        system.holdSeen = "its cgroup was frozen";
        const report::Periods periods = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        EXPECT_EQ(periods.held, c.held ? 1 : 0);
        EXPECT_EQ(periods.stopped, c.held ? 1 : 0);
        EXPECT_EQ(periods.Measured(), 2u);
        EXPECT_EQ(periods.overruns, c.held ? 0 : 1);
        if (c.held) {
            EXPECT_GT(periods.heldNs, 2'999'000'000);
            EXPECT_LE(periods.heldNs, periods.stoppedNs);
            EXPECT_EQ(periods.heldBy, "its cgroup was frozen");
            EXPECT_LT(periods.latenessNs.Max(), 1'000'000) << "the hold is no wake-up's lateness";
        } else {
            EXPECT_EQ(periods.latenessNs.Max(), 3 * kSecond);
            EXPECT_EQ(periods.heldBy, "");
        }
    }
}

// The worst wake-ups are at most WorstWakeups::kMostKept however long the
// run, and a run that ended early keeps the worst 1 % of what it measured.
TEST_F(ReportTest, TheWorstWakeUpsAreOnePercentOfWhatWasMeasuredAndBounded)
{
    timercheck::timing::cTimer timer = Calibrated(0);
    std::vector<std::int64_t> woke;
    for (std::int64_t k = 1; k <= 250; ++k) woke.push_back((k + 2) * 1'000'000 + k);
    QueueWakeUps(os, woke);
    system.stopAt = 252;  // the first wait, then 250 measured periods
    const report::Periods stopped = Measure(timer, {10'000, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(stopped.Measured(), 250u);
    ASSERT_EQ(stopped.worst.Count(), 3u) << "1 % of 250 measured, not of the 10,000 planned";
    EXPECT_EQ(stopped.worst.Sorted().front().latenessNs, 250'000);

    report::WorstWakeups worst;
    worst.SetCapacity(report::WorstWakeups::kMostKept);
    for (std::int64_t ns = 0; ns < 5'000; ++ns) worst.Record({ns});
    EXPECT_EQ(worst.Count(), report::WorstWakeups::kMostKept);
    EXPECT_EQ(worst.Sorted().back().latenessNs, 4'000);
}

TEST_F(ReportTest, RelativeSleepsAreLateByWhatTheyOverslept)
{
    timercheck::timing::cTimer timer = Calibrated(0);
    // A 1.4 ms interval sleeps 1 ms where sleeps count whole milliseconds.
    os.QueueCounts({
        0,                                         // the start of the run
        1'090, 1'100, 1'100,                       // the first wake-up: Reset
        1'150, 2'400, 2'400, 2'400, 2'410, 2'410,  // asleep; woke 250 us late; Interval; Reset
        2'500, 3'520, 3'520, 3'520, 3'530, 3'530,  // asleep; woke 20 us late; Interval; Reset
    });
    const report::Periods periods = Measure(timer, {2, 1'400'000, report::SleepKind::Relative, false});
    EXPECT_EQ(system.sleeps, (std::vector<std::int64_t>{1'000'000, 1'000'000, 1'000'000}));
    EXPECT_TRUE(system.deadlines.empty());
    EXPECT_EQ(periods.intervalNs, 1'000'000);
    EXPECT_EQ(periods.latenessNs.Max(), 250'000);
    EXPECT_EQ(periods.latenessNs.Min(), 20'000);
    // Reset to Interval: 1,300 and 1,110 counts of a 1 ms sleep.
    EXPECT_EQ(periods.deviationNs.Max(), 300'000);
    EXPECT_EQ(periods.deviationNs.Min(), 110'000);
    EXPECT_TRUE(periods.deviationMs.empty()) << "no samples kept unless asked for";
}

TEST_F(ReportTest, AStopKeepsThePeriodsMeasuredOrNoneBeforeTheFirst)
{
    timercheck::timing::cTimer timer = Calibrated(0);
    os.QueueCounts({1'000'000, 2'000'000, 2'000'000, 2'000'000, 3'000'000, 3'000'000, 3'000'000, 3'000'000, 3'000'000});
    system.stopAt = 3;
    const report::Periods some = Measure(timer, {10, kSecond, report::SleepKind::Absolute, false});
    EXPECT_TRUE(some.partial);
    EXPECT_TRUE(some.error.empty());
    EXPECT_EQ(some.Measured(), 1u);

    os.QueueCounts({5'000'000});
    system = FakeOs{};
    system.stopAt = 1;
    const report::Periods none = Measure(timer, {10, kSecond, report::SleepKind::Absolute, false});
    EXPECT_TRUE(none.partial);
    EXPECT_EQ(none.Measured(), 0u);
}

TEST_F(ReportTest, AnIntervalThatOverflowsFailsItsPeriodAndTheNextStartsAfresh)
{
    timercheck::timing::cTimer timer = Calibrated(0);
    constexpr std::int64_t kMin = std::numeric_limits<std::int64_t>::min();
    os.QueueCounts({
        1'000'000,                                              // the start of the run
        2'000'000, kMin + 10, 2'000'000,                        // the first Reset reads a count that jumped far back
        3'000'000, 3'000'000, 3'000'000, 3'000'000, 3'000'000,  // woke; Interval overflows; Reset
        4'000'000, 4'000'000, 4'000'000, 4'000'000, 4'000'000,  // woke; Interval from the new start; Reset
    });
    const report::Periods periods = Measure(timer, {2, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(periods.failed, 1);
    ASSERT_EQ(periods.failures.size(), 1u);
    EXPECT_EQ(periods.failures[0].period, 1);
    EXPECT_EQ(periods.failures[0].reason, "interval: overflow");
    ASSERT_EQ(periods.Measured(), 1u);
    EXPECT_EQ(periods.deviationNs.Max(), 0);
    EXPECT_FALSE(periods.partial);
}

// Three periods of exactly 1 s at 1 MHz, with one counter read of the
// second period failing: the read numbered `failing` of the five that each
// period takes (the report's wake-up reading, the component's Interval, the
// report's reading after it, the component's Reset, the report's reading
// after that). The component does not test its Interval's read, which
// leaves a stale count.
TEST_F(ReportTest, APeriodWhoseCounterReadFailedIsAFailedPeriodNeverAFigure)
{
    const struct {
        int failing;
        std::int64_t period;  // the period that fails
        const char* reason;
        std::int64_t failedReads, failedResets;
    } cases[] = {
        {0, 2, "counter read failed", 1, 0},
        {1, 2, "interval: a reading outside the report's readings around it", 0, 0},
        {2, 2, "counter read failed", 1, 0},
        {3, 3, "reset: counter read failed", 0, 1},
        {4, 3, "counter read failed", 1, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        Fresh();
        timercheck::timing::cTimer timer = Calibrated(0);
        os.QueueCounts({0, 1'000'000, 1'000'000, 1'000'000});
        for (std::int64_t k = 1; k <= 3; ++k) {
            for (int read = 0; read < 5; ++read) {
                const std::int64_t now = (k + 1) * 1'000'000;
                if (k == 2 && read == c.failing) {
                    // A failed read: what it stored is the previous period's.
                    os.counterReads.push_back({now - 1'000'000, 0});
                } else {
                    os.counterReads.push_back({now, 1});
                }
            }
        }
        const report::Periods periods = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        EXPECT_EQ(periods.Measured(), 2u);
        ASSERT_EQ(periods.failures.size(), 1u);
        EXPECT_EQ(periods.failures[0].period, c.period);
        EXPECT_EQ(periods.failures[0].reason, c.reason);
        EXPECT_EQ(reader.FailedReads(), c.failedReads);
        EXPECT_EQ(periods.failedResets, c.failedResets);
        EXPECT_EQ(periods.deviationNs.Min(), 0) << "no figure from a failed read";
        EXPECT_EQ(periods.deviationNs.Max(), 0);
        EXPECT_EQ(periods.latenessNs.Max(), 0);
    }
}

TEST_F(ReportTest, AnErrorEndsThePeriodsAndKeepsThoseMeasured)
{
    constexpr std::int64_t kMax = std::numeric_limits<std::int64_t>::max();
    // The third deadline lies beyond the counter's range: at 1 MHz, and at
    // 1 GHz, where the counts are nanoseconds.
    for (const std::int64_t frequency : {1'000'000, 1'000'000'000}) {
        SCOPED_TRACE(frequency);
        Fresh();
        os.frequency = frequency;
        timercheck::timing::cTimer timer = Calibrated(0);
        const std::int64_t half = frequency / 2;
        os.QueueCounts({kMax - 5 * half, kMax - 3 * half, kMax - 3 * half, kMax - 3 * half});
        os.QueueCounts({kMax - half, kMax - half, kMax - half, kMax - half, kMax - half});
        const report::Periods beyond = Measure(timer, {3, kSecond, report::SleepKind::Absolute, false});
        EXPECT_EQ(system.deadlines, (std::vector<std::int64_t>{kMax - 3 * half, kMax - half}))
            << "the first two deadlines fit, the third does not";
        EXPECT_EQ(beyond.Measured(), 1u);
        EXPECT_TRUE(beyond.partial);
        EXPECT_EQ(beyond.error, "the deadline of period 3 lies beyond the counter's 64-bit range");
    }

    // The system refuses the third wait.
    Fresh();
    timercheck::timing::cTimer timer = Calibrated(0);
    system.failAt = 3;
    os.QueueCounts({0, 1'000'000, 1'000'000, 1'000'000, 2'000'000, 2'000'000, 2'000'000, 2'000'000, 2'000'000});
    const report::Periods refused = Measure(timer, {5, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(refused.Measured(), 1u);
    EXPECT_TRUE(refused.partial);
    EXPECT_EQ(refused.error, std::string("the wait for a deadline: ") + std::strerror(EINVAL));

    // The counter does not answer at the start of the periods.
    os.counterReads.push_back({0, 0});
    const report::Periods dead = Measure(timer, {5, kSecond, report::SleepKind::Absolute, false});
    EXPECT_EQ(dead.Measured(), 0u);
    EXPECT_EQ(dead.error, "the counter did not answer at the start of the periods");
}

}  // namespace
