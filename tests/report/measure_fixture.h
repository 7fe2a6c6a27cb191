#pragma once
// The periods' fixture: a test with a fresh fake counter, reader and fake
// system (whose waits return at once and record what they were asked
// for), over the scripted fake counter.

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "fake_os.h"
#include "fake_system.h"
#include "report/measure/measure.h"
#include "timing/ctimer.h"

// A named namespace, not an anonymous one: the suites of several files
// share the one fixture class.
namespace report_test {

class ReportTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetOs();
        os.frequency = 1'000'000;
    }
    void TearDown() override { EXPECT_TRUE(os.counterReads.empty()) << "scripted counter reads left unused"; }
    // A fresh fake counter, reader and system, for each case of a table.
    void Fresh()
    {
        fake::ResetOs();
        os.frequency = 1'000'000;
        reader = report::CounterReader{};
        system = FakeOs{};
    }

    // A timer whose calibration finds a read cost of `overhead` counts.
    timercheck::timing::cTimer Calibrated(std::int64_t overhead)
    {
        os.QueueCounts({0, 0, overhead});
        return timercheck::timing::cTimer();
    }
    report::Periods Measure(timercheck::timing::cTimer& timer, report::PeriodPlan plan,
                            const report::Progress& progress = {})
    {
        return report::MeasurePeriods(timer, plan, os.frequency, reader, system, progress);
    }

    static constexpr std::int64_t kSecond = 1'000'000'000;
    fake::System& os = fake::Os();
    report::CounterReader reader;
    FakeOs system;
};

// Periods of 1 s at 1 MHz from a start at 1,000,000 counts: deadline j at
// (j + 1) * 1,000,000. Each wake-up is read five times (the wake-up, the
// component's Interval, the report's reading, the Reset, the report's
// reading), at `woke` and 20, 25, 30, 35 counts later.
// `afterSecond` are read after the second wake-up's five: a wake-up before
// its deadline sleeps the rest of its interval, and the next period starts
// after that sleep (a read, the Reset, a read).
inline void QueueWakeUps(fake::System& os, const std::vector<std::int64_t>& woke,
                         const std::vector<std::int64_t>& afterSecond = {})
{
    os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055});
    for (std::size_t i = 0; i < woke.size(); ++i) {
        const std::int64_t count = woke[i];
        os.QueueCounts({count, count + 20, count + 25, count + 30, count + 35});
        if (i == 1) {
            for (const std::int64_t read : afterSecond) os.QueueCounts({read});
        }
    }
}

}  // namespace report_test
