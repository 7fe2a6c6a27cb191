#include "report/measure.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <stdexcept>

#include "platform/kernel32.h"
#include "report/figures.h"
#include "timing/errors.h"

namespace report {

std::optional<std::int64_t> CounterReader::Read()
{
    std::int64_t count = 0;
    if (!timercheck::platform::CounterReadSucceeded(timercheck::platform::QueryPerformanceCounter(&count))) {
        ++mFailedReads;
        return std::nullopt;
    }
    if (mAny && count < mLast) ++mBackwardSteps;
    mAny = true;
    mLast = count;
    return count;
}

std::optional<ReadCost> MeasureReadCost(CounterReader& reader, int pairs, std::int64_t frequency,
                                        const std::function<std::optional<std::int64_t>()>& independentNs)
{
    std::vector<double> costs;
    costs.reserve(static_cast<std::size_t>(std::max(pairs, 0)));
    const std::optional<std::int64_t> began = independentNs ? independentNs() : std::nullopt;
    for (int i = 0; i < pairs; ++i) {
        const std::optional<std::int64_t> first = reader.Read();
        const std::optional<std::int64_t> second = reader.Read();
        if (first && second) costs.push_back(SpanNs(*first, *second, frequency));
    }
    const std::optional<std::int64_t> ended = independentNs ? independentNs() : std::nullopt;
    std::int64_t implausible = 0;
    if (began && ended) {
        // No pair can have taken longer than the loop of them all.
        const std::int64_t loopNs = *ended - *began;
        const auto longest = static_cast<double>(loopNs + PlausibleDisagreementNs(loopNs, 0));
        const auto kept = std::remove_if(costs.begin(), costs.end(), [&](double ns) { return ns < 0 || ns > longest; });
        implausible = costs.end() - kept;
        costs.erase(kept, costs.end());
    }
    if (costs.empty()) return std::nullopt;
    ReadCost cost;
    cost.implausiblePairs = implausible;
    cost.ns = Summarize(costs);
    const double oneCount = CountsToNs(1, frequency);
    cost.outlierShare = ShareAbove(costs, 10.0 * std::max(cost.ns.median, oneCount));
    return cost;
}

std::vector<std::int64_t> TakeReadings(CounterReader& reader, int count)
{
    std::vector<std::int64_t> readings;
    readings.reserve(static_cast<std::size_t>(std::max(count, 0)));
    for (int i = 0; i < count; ++i) {
        if (const auto reading = reader.Read()) readings.push_back(*reading);
    }
    return readings;
}

std::optional<Bracket> ReadBracket(ClockPair& clocks, int tries)
{
    std::optional<Bracket> best;
    for (int i = 0; i < tries; ++i) {
        const std::optional<std::int64_t> before = clocks.Counter();
        const std::optional<std::int64_t> reference = clocks.ReferenceNs();
        const std::optional<std::int64_t> after = clocks.Counter();
        if (!before || !reference || !after) continue;
        const Bracket bracket{*before, *after, *reference};
        if (!best || SpanNs(bracket.before, bracket.after, 1) < SpanNs(best->before, best->after, 1)) best = bracket;
    }
    return best;
}

std::vector<std::int64_t> LatenessBucketBoundsNs()
{
    // The R20 preferred numbers: each bound about 12 % above the one
    // before, so that Prometheus' histogram_quantile, which interpolates
    // inside a bucket, lands within a few per cent of the exact quantile.
    constexpr std::int64_t kSteps[] = {1000, 1120, 1250, 1400, 1600, 1800, 2000, 2240, 2500, 2800,
                                       3150, 3550, 4000, 4500, 5000, 5600, 6300, 7100, 8000, 9000};
    std::vector<std::int64_t> bounds;
    for (std::int64_t decade = 1; decade <= 100'000; decade *= 10) {
        for (const std::int64_t step : kSteps) bounds.push_back(step * decade);
    }
    bounds.push_back(1'000'000'000);
    return bounds;
}

std::string ImplausibleMove(double counterLowNs, double counterHighNs, std::int64_t independentNs,
                            const char* independentName, std::int64_t slackNs)
{
    const auto bound = static_cast<double>(PlausibleDisagreementNs(independentNs, slackNs));
    const auto other = static_cast<double>(independentNs);
    if (other >= counterLowNs - bound && other <= counterHighNs + bound) return {};
    const double moved = other < counterLowNs ? counterLowNs : counterHighNs;
    return "the counter moved " + DurationInWords(Duration::FromNs(moved)) + " against " + independentName + "'s "
           + DurationInWords(Duration::FromNs(other));
}

void Periods::Merge(const Periods& other)
{
    requested += other.requested;
    deviationNs.Merge(other.deviationNs);
    latenessNs.Merge(other.latenessNs);
    latenessBuckets.Merge(other.latenessBuckets);
    deviationMs.insert(deviationMs.end(), other.deviationMs.begin(), other.deviationMs.end());
    latenessMs.insert(latenessMs.end(), other.latenessMs.begin(), other.latenessMs.end());
    failed += other.failed;
    for (const auto& failure : other.failures) {
        if (failures.size() < kKeptFailures) failures.push_back(failure);
    }
    failedResets += other.failedResets;
    implausible += other.implausible;
    if (independentClock.empty()) independentClock = other.independentClock;
    overruns += other.overruns;
    if (other.firstOverrun != 0 && (firstOverrun == 0 || other.firstOverrun < firstOverrun)) {
        firstOverrun = other.firstOverrun;
    }
    stopped += other.stopped;
    stoppedNs += other.stoppedNs;
    suspendedNs += other.suspendedNs;
    samplesLeftOut += other.samplesLeftOut;
    partial = partial || other.partial;
    if (other.preemptions) preemptions = preemptions.value_or(0) + *other.preemptions;
    if (other.runQueueNs) runQueueNs = runQueueNs.value_or(0) + *other.runQueueNs;
    if (other.voluntarySwitches) voluntarySwitches = voluntarySwitches.value_or(0) + *other.voluntarySwitches;
    worst.Merge(other.worst);
    sample.Merge(other.sample);
}

void Periods::Fail(std::int64_t period, std::string reason)
{
    ++failed;
    if (failures.size() < kKeptFailures) failures.push_back({period, std::move(reason)});
}

namespace {

__extension__ typedef __int128 Wide;

// Deadline k of a run that started at `start`: k intervals later, exact in
// the counts however many periods there are.
std::int64_t Deadline(std::int64_t start, std::int64_t k, std::int64_t intervalNs, std::int64_t frequency)
{
    const Wide offset = static_cast<Wide>(k) * intervalNs * frequency / 1'000'000'000;
    const Wide deadline = start + offset;
    if (deadline > INT64_MAX || deadline < INT64_MIN) {
        throw std::range_error("the deadline of period " + std::to_string(k)
                               + " lies beyond the counter's 64-bit range");
    }
    return static_cast<std::int64_t>(deadline);
}

// Where the component's start reading lies: between the report's readings
// just before and just after its Reset, which itself tested its read.
struct StartBounds {
    std::optional<std::int64_t> low, high;
    bool resetRead = false;
};

StartBounds Restart(timercheck::timing::cTimer& timer, std::optional<std::int64_t> low, CounterReader& reader)
{
    StartBounds bounds;
    bounds.low = low;
    timer.Reset();
    bounds.high = reader.Read();
    bounds.resetRead = timer.HighResolution() != timercheck::platform::False;
    return bounds;
}

// Why the period from `start` to the stop reading between `stopLow` and
// `stopHigh` carries no figure, or empty when it does: the component's
// span (its Interval plus the calibrated read cost it took off) must lie
// within what the report's own readings around its two reads allow.
std::string PeriodProblem(const StartBounds& start, const std::optional<std::int64_t>& stopLow,
                          const std::optional<std::int64_t>& stopHigh, const std::optional<std::int64_t>& due,
                          const std::optional<timercheck::timing::Currency>& interval, const std::string& intervalError,
                          std::int64_t overheadCounts)
{
    if (!start.resetRead) return "reset: counter read failed";
    if (!start.low || !start.high || !stopLow || !stopHigh || !due) return "counter read failed";
    if (!interval) return "interval: " + intervalError;
    const Wide span = Wide{interval->Raw()} + overheadCounts;
    if (span < Wide{*stopLow} - *start.high || span > Wide{*stopHigh} - *start.low) {
        return "interval: a reading outside the report's readings around it";
    }
    return {};
}

// Suspended time grows by a few nanoseconds between two reads of the two
// clocks it is the difference of; a suspend is longer than this.
constexpr std::int64_t kSuspendedNoiseNs = 1'000'000;

// The thread's counters of its time off the CPU are read at least once in
// so many periods, whatever their lateness, so that what grew since the
// last read is almost all the period's own; and one period in so many is
// read on both sides, for a sample of all periods.
constexpr std::int64_t kCauseBaselineEvery = 16;

// How much a count grew from `before` to `after`; 0 where either is
// unknown or it did not grow.
std::int64_t Grown(std::optional<std::int64_t> before, std::optional<std::int64_t> after)
{
    return before && after && *after > *before ? *after - *before : 0;
}

// The absolute schedule: deadline j lies j - index intervals after the
// reading `origin`, exact in the counts however many periods there are. A
// new origin starts the deadlines afresh after a stop or a reading that
// cannot be trusted.
struct Schedule {
    std::int64_t origin = 0;
    std::int64_t index = 0;
    std::int64_t intervalNs = 0;
    std::int64_t frequency = 0;

    std::int64_t DeadlineOf(std::int64_t j) const { return Deadline(origin, j - index, intervalNs, frequency); }
    // The first deadline after reading `now`, at `j` or later.
    std::int64_t FirstAfter(std::int64_t now, std::int64_t j) const
    {
        if (now < DeadlineOf(j)) return j;
        const Wide perInterval = static_cast<Wide>(intervalNs) * frequency;
        const Wide passed = (static_cast<Wide>(now) - origin) * 1'000'000'000 / perInterval;
        std::int64_t next = std::max<std::int64_t>(j, static_cast<std::int64_t>(
                                                          std::min<Wide>(passed + index, INT64_MAX - 2)) + 1);
        // The division rounds; step to the first deadline strictly ahead.
        while (next > j && now < DeadlineOf(next - 1)) --next;
        while (now >= DeadlineOf(next)) ++next;
        return next;
    }
};

// A point where a period's readings meet the independent clock: its
// reading, between the counter readings `low` and `high`.
struct Checkpoint {
    std::int64_t low = 0, high = 0, independentNs = 0;
};

// Reads the independent clock between the counter readings `low` (taken
// before) and a new one (after); none when any read fails.
std::optional<Checkpoint> CheckpointAt(std::optional<std::int64_t> low, std::optional<std::int64_t> high,
                                       std::optional<std::int64_t> independentNs)
{
    if (!low || !high || !independentNs) return std::nullopt;
    return Checkpoint{*low, *high, *independentNs};
}

void MeasureInto(Periods& periods, timercheck::timing::cTimer& timer, const PeriodPlan& plan, std::int64_t frequency,
                 CounterReader& reader, Waiter& waiter, const Progress& progress)
{
    const bool absolute = plan.sleep == SleepKind::Absolute;
    periods.intervalNs = absolute ? plan.intervalNs : waiter.SleepNs(plan.intervalNs);
    const auto samples = static_cast<std::size_t>(std::min(plan.periods, PeriodPlan::kMostSamples));
    if (plan.samples) {
        periods.deviationMs.reserve(samples);
        periods.latenessMs.reserve(samples);
    }
    const std::optional<std::int64_t> start = reader.Read();
    if (absolute && !start) throw std::runtime_error("the counter did not answer at the start of the periods");
    Schedule schedule{start.value_or(0), 0, plan.intervalNs, frequency};
    // The first period starts at a wake-up, as each tick of a timer does.
    if (!(absolute ? waiter.WaitUntil(schedule.DeadlineOf(1), frequency) : waiter.SleepFor(plan.intervalNs))) {
        periods.partial = true;
        return;
    }
    const std::int64_t overhead = timer.APIOverhead().Raw();
    // The worst 1 % of the wake-ups, each with what the system counted of
    // its thread's time away from the CPU during its period.
    periods.worst.SetCapacity(static_cast<std::size_t>(
        std::clamp<std::int64_t>(plan.periods / 100, 1, static_cast<std::int64_t>(WorstWakeups::kMostKept))));
    OffCpu off = waiter.OffCpuSoFar();
    const OffCpu first = off;
    const bool offCounted = off.involuntarySwitches || off.runQueueNs;
    OffCpu lastRead = off;          // the latest read of the counters
    std::int64_t unread = 0;        // periods since it, not read themselves
    std::int64_t unreadLateNs = 0;  // and their lateness
    std::int64_t wakeUps = 0;
    Interruptions interruptions = waiter.InterruptionsSoFar();
    const char* independentName = waiter.IndependentName();
    const std::int64_t independentSlackNs = waiter.IndependentSlackNs();
    const std::optional<std::int64_t> beforeReset = reader.Read();
    std::optional<std::int64_t> independent = waiter.IndependentNs();
    StartBounds bounds = Restart(timer, beforeReset, reader);
    std::optional<Checkpoint> checkpoint = CheckpointAt(beforeReset, bounds.high, independent);
    if (checkpoint) periods.independentClock = independentName;
    // Deadline j ends period j - 1: the first wake-up was deadline 1; the
    // run ends at deadline plan.periods + 1, within one interval of the
    // run's length however many deadlines were overrun.
    std::int64_t last = 1;  // the deadline of the latest wake-up
    const std::int64_t end = plan.periods + 1;
    for (std::int64_t j = 2; j <= end; ++j) {
        std::optional<std::int64_t> due;
        bool reached = false;
        if (absolute) {
            // A deadline that has passed already is an overrun: it is not
            // waited for, and the schedule moves on to the first ahead.
            if (bounds.high) {
                const std::int64_t next = schedule.FirstAfter(*bounds.high, j);
                if (next > j && periods.firstOverrun == 0) periods.firstOverrun = j - 1;
                periods.overruns += std::min(next, end + 1) - j;
                j = next;
                if (j > end) break;
            }
            due = schedule.DeadlineOf(j);
            reached = waiter.WaitUntil(*due, frequency);
        } else {
            const std::optional<std::int64_t> asleep = reader.Read();
            reached = waiter.SleepFor(plan.intervalNs);
            if (asleep) due = Deadline(*asleep, 1, periods.intervalNs, frequency);
        }
        if (!reached) {
            periods.partial = true;
            break;
        }
        const std::int64_t k = j - 1;  // the period that this wake-up ends
        const std::int64_t intervals = j - last;
        last = j;
        const std::optional<std::int64_t> woke = reader.Read();
        std::optional<timercheck::timing::Currency> interval;
        std::string intervalError;
        try {
            interval = timer.Interval();
        } catch (const timercheck::timing::OverflowError& error) {
            // The counter jumped by more than its range.
            intervalError = error.what();
        }
        const std::optional<std::int64_t> stopped = reader.Read();
        independent = waiter.IndependentNs();
        const StartBounds from = bounds;
        // The next period is measured from a new start, whatever this one
        // gave; any reading before the Reset bounds that start from below.
        bounds = Restart(timer, stopped ? stopped : woke, reader);
        if (!bounds.resetRead) ++periods.failedResets;
        // The lateness is known before the cause is read: the thread's
        // counters, which cost microseconds, are read only after a wake-up
        // that may be among the worst, and every kCauseBaselineEvery
        // periods. Read after the Reset, so that the next period starts as
        // soon after its wake-up as before.
        const bool timed = due && woke;
        const std::int64_t provisionalNs = timed ? std::llround(SpanNs(*due, *woke, frequency)) : 0;
        // One wake-up in kCauseBaselineEvery is read with the one before
        // it, whatever their lateness: its counts are its own, a sample of
        // all periods that the worst are held against.
        ++wakeUps;
        const bool sampled = wakeUps % kCauseBaselineEvery == 0;
        const bool readCause = offCounted && (!timed || periods.worst.WouldKeep(provisionalNs) || sampled
                                              || wakeUps % kCauseBaselineEvery == kCauseBaselineEvery - 1);
        const bool ownCounts = readCause && unread == 0;
        const OffCpu now = readCause ? waiter.OffCpuSoFar() : OffCpu{};
        // What grew since the last read is this period's and that of the
        // periods since, none of them among the worst so far: their wait
        // for a CPU came after their deadlines, so within their lateness,
        // which is taken off to leave what is surely this period's own. A
        // switch counts only where the last read ended the period before.
        const std::int64_t switches = unread == 0 ? Grown(off.involuntarySwitches, now.involuntarySwitches) : 0;
        const std::int64_t waitedNs = std::max<std::int64_t>(0, Grown(off.runQueueNs, now.runQueueNs) - unreadLateNs);
        if (readCause) {
            unread = 0;
            unreadLateNs = 0;
            lastRead = now;
            if (now.involuntarySwitches) periods.preemptions = Grown(first.involuntarySwitches, now.involuntarySwitches);
            if (now.runQueueNs) periods.runQueueNs = Grown(first.runQueueNs, now.runQueueNs);
            if (now.voluntarySwitches) periods.voluntarySwitches = Grown(first.voluntarySwitches, now.voluntarySwitches);
        } else {
            ++unread;
            unreadLateNs += std::max<std::int64_t>(0, provisionalNs);
        }
        if (now.involuntarySwitches) off.involuntarySwitches = now.involuntarySwitches;
        if (now.runQueueNs) off.runQueueNs = now.runQueueNs;
        const Interruptions nowInterruptions = waiter.InterruptionsSoFar();
        const std::int64_t suspendedNs = Grown(interruptions.suspendedNs, nowInterruptions.suspendedNs);
        const bool wasStopped =
            nowInterruptions.continues != interruptions.continues || suspendedNs >= kSuspendedNoiseNs;
        interruptions = nowInterruptions;
        // The report's readings against the independent clock's since the
        // last checkpoint: the counter may not have moved much more or
        // less than it, nor its wake-up reading lie outside the readings
        // around it.
        std::string problem;
        const std::optional<Checkpoint> next = CheckpointAt(stopped, bounds.high, independent);
        if (checkpoint && next) {
            problem = ImplausibleMove(SpanNs(checkpoint->high, next->low, frequency),
                                      SpanNs(checkpoint->low, next->high, frequency),
                                      next->independentNs - checkpoint->independentNs, independentName,
                                      independentSlackNs);
            if (problem.empty() && woke && (*woke < checkpoint->low || *woke > next->high)) {
                problem = "the wake-up's reading lies outside the readings around it";
            }
        }
        const bool implausible = !problem.empty();
        // After readings that disagreed, the next period is held against
        // the latest reading alone, which came after the independent
        // clock's: one wild reading fails one period, and a counter that
        // stepped for good is followed from its new readings.
        if (next) checkpoint = implausible ? Checkpoint{next->high, next->high, next->independentNs} : *next;
        if (implausible) ++periods.implausible;
        if (problem.empty()) problem = PeriodProblem(from, woke, stopped, due, interval, intervalError, overhead);
        const std::optional<std::int64_t> latest = bounds.high ? bounds.high : stopped ? stopped : woke;
        // After a stop or a reading that cannot be trusted, the deadlines
        // start afresh from the latest reading: those that the stop took are
        // not overruns, and a counter that jumped does not leave every later
        // deadline behind or ahead of it.
        if ((implausible || wasStopped) && absolute && latest) schedule = {*latest, j, plan.intervalNs, frequency};
        if (!problem.empty()) {
            periods.Fail(k, problem);
            continue;
        }
        // Interval counts less the calibrated read cost; in nanoseconds,
        // less the intervals it spanned, that is the period's deviation.
        const double deviationNs = CountsToNs(interval->Raw(), frequency)
                                   - static_cast<double>(periods.intervalNs) * static_cast<double>(intervals);
        const double latenessNs = SpanNs(*due, *woke, frequency);
        const auto lateNs = static_cast<std::int64_t>(std::llround(latenessNs));
        if (wasStopped) {
            ++periods.stopped;
            periods.stoppedNs += std::max<std::int64_t>(0, lateNs);
            if (suspendedNs >= kSuspendedNoiseNs) periods.suspendedNs += suspendedNs;
            continue;
        }
        periods.deviationNs.Record(static_cast<std::int64_t>(std::llround(deviationNs)));
        periods.latenessNs.Record(lateNs);
        periods.latenessBuckets.Record(lateNs);
        const WorstWakeups::Wakeup wakeup{lateNs, switches > 0, waitedNs, *due, *woke, now.cpu};
        periods.worst.Record(wakeup);
        if (sampled && ownCounts) periods.sample.Offer(wakeup);
        if (plan.samples) {
            if (periods.latenessMs.size() < samples) {
                periods.deviationMs.push_back(deviationNs / 1e6);
                periods.latenessMs.push_back(latenessNs / 1e6);
            } else {
                ++periods.samplesLeftOut;
            }
        }
        if (progress) progress(k, plan.periods, deviationNs / 1e6);
    }
    // The totals, from the first read to one at the end.
    if (offCounted && unread != 0) lastRead = waiter.OffCpuSoFar();
    const OffCpu& total = lastRead;
    if (total.involuntarySwitches) periods.preemptions = Grown(first.involuntarySwitches, total.involuntarySwitches);
    if (total.runQueueNs) periods.runQueueNs = Grown(first.runQueueNs, total.runQueueNs);
    if (total.voluntarySwitches) periods.voluntarySwitches = Grown(first.voluntarySwitches, total.voluntarySwitches);
}

}  // namespace

Periods MeasurePeriods(timercheck::timing::cTimer& timer, const PeriodPlan& plan, std::int64_t frequency,
                       CounterReader& reader, Waiter& waiter, const Progress& progress)
{
    Periods periods;
    periods.requested = plan.periods;
    try {
        MeasureInto(periods, timer, plan, frequency, reader, waiter, progress);
    } catch (const std::exception& error) {
        periods.partial = true;
        periods.error = error.what();
    }
    // The worst 1 % of what was measured, for a run that ended early too.
    periods.worst.Trim(static_cast<std::size_t>(std::max<std::uint64_t>(1, (periods.Measured() + 99) / 100)));
    return periods;
}

}  // namespace report
