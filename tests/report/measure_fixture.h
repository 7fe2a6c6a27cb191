#pragma once
// The periods' fixture: a fake wait that returns at once and records what
// it was asked for, and a test with a fresh fake system, reader and
// waiter, over the scripted fake counter.

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdint>
#include <functional>
#include <optional>
#include <system_error>
#include <vector>

#include "fake_system.h"
#include "report/measure.h"
#include "timing/ctimer.h"

// A named namespace, not an anonymous one: the suites of several files
// share the one fixture class.
namespace report_test {

// Waits that return at once, recording what they were asked for; the wait
// numbered `stopAt` (from 1) reports a stop signal, and the one numbered
// `failAt` is refused by the system. Relative sleeps are rounded to whole
// milliseconds, as on Windows.
class FakeWaiter final : public report::Waiter {
public:
    std::vector<std::int64_t> deadlines;
    std::vector<std::int64_t> sleeps;
    int stopAt = 0;
    int failAt = 0;

    bool WaitUntil(std::int64_t deadline, std::int64_t) override
    {
        deadlines.push_back(deadline);
        return Outcome();
    }
    bool SleepFor(std::int64_t ns) override
    {
        sleeps.push_back(SleepNs(ns));
        return Outcome();
    }
    std::int64_t SleepNs(std::int64_t ns) override { return (ns + 500'000) / 1'000'000 * 1'000'000; }
    // The thread's time off its CPU, as scripted: one value each time it
    // is read; nothing counted once the script is used up, or without one.
    std::vector<report::OffCpu> offCpu;
    // Or, where set, what this gives, from the number of waits so far.
    std::function<report::OffCpu(std::size_t)> offCpuAfter;
    int offCpuReads = 0;
    report::OffCpu OffCpuSoFar() override
    {
        ++offCpuReads;
        if (offCpuAfter) return offCpuAfter(deadlines.size() + sleeps.size());
        if (offCpu.empty()) return {};
        const report::OffCpu next = offCpu.front();
        offCpu.erase(offCpu.begin());
        return next;
    }
    // The independent clock's readings and the stops so far, as scripted:
    // one value each time they are read; none once used up.
    std::vector<std::int64_t> independentNs;
    std::optional<std::int64_t> IndependentNs() override
    {
        if (independentNs.empty()) return std::nullopt;
        const std::int64_t next = independentNs.front();
        independentNs.erase(independentNs.begin());
        return next;
    }
    const char* IndependentName() override { return "RAW"; }
    std::vector<report::Interruptions> interruptions;
    report::Interruptions InterruptionsSoFar() override
    {
        if (interruptions.empty()) return {};
        const report::Interruptions next = interruptions.front();
        interruptions.erase(interruptions.begin());
        return next;
    }

private:
    bool Outcome() const
    {
        const int n = static_cast<int>(deadlines.size() + sleeps.size());
        if (n == failAt) throw std::system_error(EINVAL, std::generic_category(), "the wait for a deadline");
        return n != stopAt;
    }
};

class ReportTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetOs();
        os.frequency = 1'000'000;
    }
    void TearDown() override { EXPECT_TRUE(os.counterReads.empty()) << "scripted counter reads left unused"; }
    // A fresh fake system, reader and waiter, for each case of a table.
    void Fresh()
    {
        fake::ResetOs();
        os.frequency = 1'000'000;
        reader = report::CounterReader{};
        waiter = FakeWaiter{};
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
        return report::MeasurePeriods(timer, plan, os.frequency, reader, waiter, progress);
    }

    static constexpr std::int64_t kSecond = 1'000'000'000;
    fake::System& os = fake::Os();
    report::CounterReader reader;
    FakeWaiter waiter;
};

// Periods of 1 s at 1 MHz from a start at 1,000,000 counts: deadline j at
// (j + 1) * 1,000,000. Each wake-up is read five times (the wake-up, the
// component's Interval, the report's reading, the Reset, the report's
// reading), at `woke` and 20, 25, 30, 35 counts later.
inline void QueueWakeUps(fake::System& os, const std::vector<std::int64_t>& woke)
{
    os.QueueCounts({1'000'000, 2'000'040, 2'000'050, 2'000'055});
    for (const std::int64_t count : woke) os.QueueCounts({count, count + 20, count + 25, count + 30, count + 35});
}

}  // namespace report_test
