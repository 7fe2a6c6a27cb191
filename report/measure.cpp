#include "report/measure.h"

#include <algorithm>
#include <stdexcept>

#include "platform/kernel32.h"
#include "timing/errors.h"

namespace report {

std::int64_t CounterReader::Read()
{
    std::int64_t count = 0;
    if (!platform::CounterReadSucceeded(platform::QueryPerformanceCounter(&count))) {
        ++mFailedReads;
        return mLast;
    }
    if (mAny && count < mLast) ++mBackwardSteps;
    mAny = true;
    mLast = count;
    return count;
}

ReadCost MeasureReadCost(CounterReader& reader, int pairs, std::int64_t frequency)
{
    std::vector<double> costs;
    costs.reserve(static_cast<std::size_t>(std::max(pairs, 0)));
    for (int i = 0; i < pairs; ++i) {
        const std::int64_t first = reader.Read();
        const std::int64_t second = reader.Read();
        costs.push_back(SpanNs(first, second, frequency));
    }
    ReadCost cost;
    cost.ns = Summarize(costs);
    const double oneCount = CountsToNs(1, frequency);
    cost.outlierShare = ShareAbove(costs, 10.0 * std::max(cost.ns.median, oneCount));
    return cost;
}

std::vector<std::int64_t> TakeReadings(CounterReader& reader, int count)
{
    std::vector<std::int64_t> readings(static_cast<std::size_t>(std::max(count, 0)));
    for (auto& reading : readings) reading = reader.Read();
    return readings;
}

Periods MeasurePeriods(timing::cTimer& timer, int seconds, std::int64_t frequency, CounterReader& reader,
                       Waiter& waiter, const Progress& progress)
{
    Periods periods;
    periods.requested = seconds;
    const std::int64_t wallStart = waiter.WallNanoseconds();
    const std::int64_t start = reader.Read();
    timer.Reset();
    for (int k = 1; k <= seconds; ++k) {
        std::int64_t deadline = 0;
        if (__builtin_mul_overflow(static_cast<std::int64_t>(k), frequency, &deadline)
            || __builtin_add_overflow(start, deadline, &deadline)) {
            throw std::range_error("the deadline of period " + std::to_string(k)
                                   + " lies beyond the counter's 64-bit range");
        }
        if (!waiter.WaitUntil(deadline, frequency)) {
            periods.partial = true;
            break;
        }
        const std::int64_t woke = reader.Read();
        timing::Currency interval;
        try {
            interval = timer.Interval();
        } catch (const timing::OverflowError& error) {
            // The counter jumped by more than its range: this period has no
            // length, and the next one is measured from a new start.
            periods.failures.push_back({k, std::string("interval: ") + error.what()});
            timer.Reset();
            continue;
        }
        timer.Reset();
        // Interval counts less the calibrated read cost; the period in
        // seconds is that over the frequency.
        const double deviation = (CountsToNs(interval.Raw(), frequency) - 1e9) / 1e6;
        periods.deviationMs.push_back(deviation);
        periods.latenessMs.push_back(SpanNs(deadline, woke, frequency) / 1e6);
        if (progress) progress(k, seconds, deviation);
    }
    const std::int64_t end = reader.Read();
    if (!periods.deviationMs.empty()) {
        periods.driftPpm = DriftPpm(SpanNs(start, end, frequency), waiter.WallNanoseconds() - wallStart);
    }
    return periods;
}

}  // namespace report
