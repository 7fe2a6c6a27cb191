#include "report/measure.h"

#include <algorithm>
#include <cmath>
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

Bracket ReadBracket(ClockPair& clocks, int tries)
{
    Bracket best;
    for (int i = 0; i < tries; ++i) {
        Bracket bracket;
        bracket.before = clocks.Counter();
        bracket.referenceNs = clocks.ReferenceNs();
        bracket.after = clocks.Counter();
        if (i == 0 || SpanNs(bracket.before, bracket.after, 1) < SpanNs(best.before, best.after, 1)) best = bracket;
    }
    return best;
}

void Periods::Merge(const Periods& other)
{
    requested += other.requested;
    deviationNs.Merge(other.deviationNs);
    latenessNs.Merge(other.latenessNs);
    deviationMs.insert(deviationMs.end(), other.deviationMs.begin(), other.deviationMs.end());
    latenessMs.insert(latenessMs.end(), other.latenessMs.begin(), other.latenessMs.end());
    failed += other.failed;
    for (const auto& failure : other.failures) {
        if (failures.size() < kKeptFailures) failures.push_back(failure);
    }
    partial = partial || other.partial;
}

namespace {

// Deadline k of a run that started at `start`: k intervals later, exact in
// the counts however many periods there are.
std::int64_t Deadline(std::int64_t start, std::int64_t k, std::int64_t intervalNs, std::int64_t frequency)
{
    __extension__ typedef __int128 Wide;
    const Wide offset = static_cast<Wide>(k) * intervalNs * frequency / 1'000'000'000;
    const Wide deadline = start + offset;
    if (deadline > INT64_MAX || deadline < INT64_MIN) {
        throw std::range_error("the deadline of period " + std::to_string(k)
                               + " lies beyond the counter's 64-bit range");
    }
    return static_cast<std::int64_t>(deadline);
}

}  // namespace

Periods MeasurePeriods(timing::cTimer& timer, const PeriodPlan& plan, std::int64_t frequency,
                       CounterReader& reader, Waiter& waiter, const Progress& progress)
{
    Periods periods;
    periods.requested = plan.periods;
    const bool absolute = plan.sleep == SleepKind::Absolute;
    periods.intervalNs = absolute ? plan.intervalNs : waiter.SleepNs(plan.intervalNs);
    if (plan.samples) {
        periods.deviationMs.reserve(static_cast<std::size_t>(plan.periods));
        periods.latenessMs.reserve(static_cast<std::size_t>(plan.periods));
    }
    const std::int64_t start = reader.Read();
    // The first period starts at a wake-up, as each tick of a timer does.
    if (!(absolute ? waiter.WaitUntil(Deadline(start, 1, plan.intervalNs, frequency), frequency)
                   : waiter.SleepFor(plan.intervalNs))) {
        periods.partial = true;
        return periods;
    }
    timer.Reset();
    for (std::int64_t k = 1; k <= plan.periods; ++k) {
        std::int64_t due = 0;
        bool reached = false;
        if (absolute) {
            due = Deadline(start, k + 1, plan.intervalNs, frequency);
            reached = waiter.WaitUntil(due, frequency);
        } else {
            const std::int64_t asleep = reader.Read();
            reached = waiter.SleepFor(plan.intervalNs);
            due = Deadline(asleep, 1, periods.intervalNs, frequency);
        }
        if (!reached) {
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
            ++periods.failed;
            if (periods.failures.size() < Periods::kKeptFailures) {
                periods.failures.push_back({k, std::string("interval: ") + error.what()});
            }
            timer.Reset();
            continue;
        }
        timer.Reset();
        // Interval counts less the calibrated read cost; in nanoseconds,
        // less the interval, that is the period's deviation.
        const double deviationNs = CountsToNs(interval.Raw(), frequency) - static_cast<double>(periods.intervalNs);
        const double latenessNs = SpanNs(due, woke, frequency);
        periods.deviationNs.Record(static_cast<std::int64_t>(std::llround(deviationNs)));
        periods.latenessNs.Record(static_cast<std::int64_t>(std::llround(latenessNs)));
        if (plan.samples) {
            periods.deviationMs.push_back(deviationNs / 1e6);
            periods.latenessMs.push_back(latenessNs / 1e6);
        }
        if (progress) progress(k, plan.periods, deviationNs / 1e6);
    }
    return periods;
}

}  // namespace report
