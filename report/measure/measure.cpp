#include "report/measure/measure.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/kernel32.h"
#include "report/measure/cause_reads.h"
#include "report/measure/period_guards.h"
#include "report/stats/quantities.h"
#include "timing/errors.h"

namespace report {

// In the periods' loop, so that its reads are inlined there.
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

namespace {

__extension__ typedef __int128 Wide;

// Deadline k of a run that started at `start`: k intervals later, exact in
// the counts however many periods there are.
std::int64_t Deadline(std::int64_t start, std::int64_t k, std::int64_t intervalNs, std::int64_t frequency)
{
    // Taken twice a period: where the counts are nanoseconds and nothing
    // overflows, without the wide division.
    std::int64_t offsetNs = 0, deadlineNs = 0;
    if (frequency == kNanosecondsPerSecond && !__builtin_mul_overflow(k, intervalNs, &offsetNs)
        && !__builtin_add_overflow(start, offsetNs, &deadlineNs)) {
        return deadlineNs;
    }
    const Wide offset = static_cast<Wide>(k) * intervalNs * frequency / kNanosecondsPerSecond;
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

// What a failed period's reason says where the component's Interval
// raised: the error's own text follows it.
constexpr char kIntervalRaised[] = "interval: ";

// Why the period from `start` to the stop reading between `stopLow` and
// `stopHigh` carries no figure, or nullptr when it does: the component's
// span (its Interval plus the calibrated read cost it took off) must lie
// within what the report's own readings around its two reads allow. A
// fixed text, so that a period that passes builds none.
const char* PeriodFault(const StartBounds& start, const std::optional<std::int64_t>& stopLow,
                        const std::optional<std::int64_t>& stopHigh, const std::optional<std::int64_t>& due,
                        const Outcome<timercheck::timing::Currency>& interval, std::int64_t overheadCounts)
{
    if (!start.resetRead) return "reset: counter read failed";
    if (!start.low || !start.high || !stopLow || !stopHigh || !due) return "counter read failed";
    if (!interval) return kIntervalRaised;
    const Wide span = Wide{interval->Raw()} + overheadCounts;
    if (span < Wide{*stopLow} - *start.high || span > Wide{*stopHigh} - *start.low) {
        return "interval: a reading outside the report's readings around it";
    }
    return nullptr;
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
        const Wide passed = (static_cast<Wide>(now) - origin) * kNanosecondsPerSecond / perInterval;
        std::int64_t next =
            std::max<std::int64_t>(j, static_cast<std::int64_t>(std::min<Wide>(passed + index, INT64_MAX - 2)) + 1);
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

// Each period's readings held against the independent clock since the
// last checkpoint: the counter may not have moved much more or less than
// it, nor its wake-up reading lie outside the readings around it.
class Plausibility {
public:
    explicit Plausibility(os::Clocks& system)
        : mName(system.IndependentClockName()), mSlackNs(system.IndependentClockSlackNs())
    {}
    const char* Name() const { return mName; }
    // The checkpoint that the first period is held against; returns
    // whether there is one.
    bool Begin(std::optional<Checkpoint> first)
    {
        mCheckpoint = first;
        return mCheckpoint.has_value();
    }

    // Whether the period that ends at the checkpoint `next` with the
    // wake-up reading `woke` is plausible (so too when either checkpoint
    // is missing); the Failure that says why not. Only a period that fails
    // builds a text.
    Outcome<> Check(const std::optional<Checkpoint>& next, std::optional<std::int64_t> woke, std::int64_t frequency)
    {
        Outcome<> plausible;
        if (mCheckpoint && next) {
            const double lowNs = SpanNs(mCheckpoint->high, next->low, frequency);
            const double highNs = SpanNs(mCheckpoint->low, next->high, frequency);
            const std::int64_t independentNs = next->independentNs - mCheckpoint->independentNs;
            if (!MovedPlausibly(lowNs, highNs, independentNs, mSlackNs)) {
                plausible = PlausibleMove(lowNs, highNs, independentNs, mName, mSlackNs);
            } else if (woke && (*woke < mCheckpoint->low || *woke > next->high)) {
                plausible = Failure("the wake-up's reading lies outside the readings around it");
            }
        }
        // After readings that disagreed, the next period is held against
        // the latest reading alone, which came after the independent
        // clock's: one wild reading fails one period, and a counter that
        // stepped for good is followed from its new readings.
        if (next) mCheckpoint = plausible ? *next : Checkpoint{next->high, next->high, next->independentNs};
        return plausible;
    }

private:
    const char* const mName;
    std::optional<Checkpoint> mCheckpoint;
    const std::int64_t mSlackNs;
};

// Where in the run a counter reading falls, for the timeline: from the
// start of the periods, or with relative sleeps whose start was not read,
// from the first reading asked about.
class RunTime {
public:
    RunTime(std::optional<std::int64_t> start, std::int64_t frequency) : mOrigin(start), mFrequency(frequency) {}
    std::int64_t Since(std::int64_t reading)
    {
        if (!mOrigin) mOrigin = reading;
        return RoundedSpanNs(*mOrigin, reading, mFrequency);
    }

private:
    std::optional<std::int64_t> mOrigin;
    const std::int64_t mFrequency;
};

// Deadlines j to next - 1 had passed before their wait: overruns (none
// counted past the run's `end`), the first of them kept, `atNs` into the
// run on the timeline.
void Overran(Periods& periods, std::int64_t j, std::int64_t next, std::int64_t end, std::int64_t atNs)
{
    if (next <= j) return;
    if (periods.firstOverrun == 0) periods.firstOverrun = j - 1;
    const std::int64_t count = std::min(next, end + 1) - j;
    periods.overruns += count;
    periods.timeline.Overruns(atNs, count);
}

// A measured period's figures into `periods`: its deviation, its lateness
// in the statistics, the worst wake-ups and the timeline (`atNs` into the
// run), and with --samples its row.
void RecordPeriod(Periods& periods, const PeriodPlan& plan, std::size_t samples, double deviationNs, double latenessNs,
                  const WorstWakeups::Wakeup& wakeup, const CauseReads::Cause& cause, std::int64_t atNs)
{
    periods.timeline.Wakeup(atNs, wakeup.latenessNs);
    periods.deviationNs.Record(static_cast<std::int64_t>(std::llround(deviationNs)));
    periods.latenessNs.Record(wakeup.latenessNs);
    periods.latenessBuckets.Record(wakeup.latenessNs);
    periods.worst.Record(wakeup);
    if (cause.sampled && cause.ownCounts) periods.sample.Offer(cause.sampleIndex, wakeup);
    if (!plan.samples) return;
    if (periods.latenessMs.size() < samples) {
        periods.deviationMs.push_back(deviationNs / 1e6);
        periods.latenessMs.push_back(latenessNs / 1e6);
    } else {
        ++periods.samplesLeftOut;
    }
}

// The waits, as an error that ends the periods names them.
constexpr char kDeadlineWait[] = "the wait for a deadline";
constexpr char kSleep[] = "a sleep";

// How many periods' rows --samples keeps, their room taken.
std::size_t ReserveSamples(Periods& periods, const PeriodPlan& plan)
{
    const auto samples = static_cast<std::size_t>(std::min(plan.periods, PeriodPlan::kMostSamples));
    if (plan.samples) {
        periods.deviationMs.reserve(samples);
        periods.latenessMs.reserve(samples);
    }
    return samples;
}

// Whether a run of relative sleeps that began at `start` has lasted its
// length by the reading `now`.
bool PastItsLength(const PeriodPlan& plan, std::optional<std::int64_t> start, std::optional<std::int64_t> now,
                   std::int64_t frequency)
{
    return plan.lengthNs > 0 && start && now && RoundedSpanNs(*start, *now, frequency) >= plan.lengthNs;
}

// True when a wait ended (an overdue one too, whose period fails); false
// on a stop signal, or on a wait that the system refused, whose reason
// ends the periods.
bool Waited(Periods& periods, const Outcome<os::WaitResult>& result, const char* what)
{
    if (!result) {
        periods.error = std::string(what) + ": " + result.Failed().reason;
        return false;
    }
    return *result == os::WaitResult::Reached || *result == os::WaitResult::Overdue;
}

// The component's Interval, or the Failure of its error where the counter
// jumped by more than its range: the component's own interface raises it.
Outcome<timercheck::timing::Currency> IntervalOf(timercheck::timing::cTimer& timer)
{
    try {
        return timer.Interval();
    } catch (const timercheck::timing::OverflowError& overflow) {
        return Failure(overflow.what());
    }
}

// The absolute deadline to wait for next, from `j`: one that has passed
// already (the latest reading, `now`, is beyond it) is an overrun, not
// waited for, and the schedule moves on to the first ahead. None where the
// run ends here: its last deadline passed, or the run has lasted its
// length by the independent clock while the counter has not, what is left
// failed.
std::optional<std::int64_t> DeadlineAhead(std::int64_t j, std::int64_t end, std::optional<std::int64_t> now,
                                          const Schedule& schedule, const RunEnd& runEnd,
                                          std::optional<std::int64_t> independent, RunTime& runTime,
                                          const char* independentName, Periods& periods)
{
    if (now) {
        const std::int64_t next = schedule.FirstAfter(*now, j);
        Overran(periods, j, next, end, runTime.Since(*now));
        j = next;
        if (j > end) return std::nullopt;
    }
    if (runEnd.Passed(independent)) {
        periods.Fail(j - 1, "the run reached its length by " + std::string(independentName)
                                + " before the counter reached this deadline");
        periods.failed += end - j;
        return std::nullopt;
    }
    return j;
}

// After a wake-up `earlyNs` before its deadline: sleeps the rest, and the
// next period starts after it, its deadline (j) a whole interval ahead by
// the counter. False where a stop signal or the system ended the sleep.
bool SleepTheRest(std::int64_t earlyNs, std::int64_t j, Periods& periods, timercheck::timing::cTimer& timer,
                  CounterReader& reader, os::System& system, StartBounds& bounds, Schedule& schedule,
                  std::optional<std::int64_t>& independent)
{
    const Outcome<os::WaitResult> slept = system.SleepFor(earlyNs);
    if (!slept) periods.error = std::string(kSleep) + ": " + slept.Failed().reason;
    if (!slept || *slept != os::WaitResult::Reached) return false;
    bounds = Restart(timer, reader.Read(), reader);
    if (!bounds.resetRead) ++periods.failedResets;
    if (bounds.high) schedule = {*bounds.high, j, schedule.intervalNs, schedule.frequency};
    independent = system.IndependentClockNs();
    return true;
}

void MeasureInto(Periods& periods, timercheck::timing::cTimer& timer, const PeriodPlan& plan, std::int64_t frequency,
                 CounterReader& reader, os::System& system, const Progress& progress)
{
    const bool absolute = plan.sleep == SleepKind::Absolute;
    periods.intervalNs = absolute ? plan.intervalNs : system.RelativeSleepNs(plan.intervalNs);
    const std::size_t samples = ReserveSamples(periods, plan);
    const auto waited = [&periods](const Outcome<os::WaitResult>& result, const char* what) {
        return Waited(periods, result, what);
    };
    const std::optional<std::int64_t> start = reader.Read();
    if (absolute && !start) {
        periods.partial = true;
        periods.error = "the counter did not answer at the start of the periods";
        return;
    }
    RunTime runTime(start, frequency);
    Schedule schedule{start.value_or(0), 0, plan.intervalNs, frequency};
    // The run's length, and each wait's bound, by the independent clock.
    std::optional<std::int64_t> independent = absolute ? system.IndependentClockNs() : std::nullopt;
    RunEnd runEnd(independent, plan.periods + 1, plan.intervalNs);
    // The first period starts at a wake-up, as each tick of a timer does.
    const Outcome<os::WaitResult> first =
        absolute ? system.WaitForCount(schedule.DeadlineOf(1), frequency, WaitBound(independent, plan.intervalNs))
                 : system.SleepFor(plan.intervalNs);
    if (!waited(first, absolute ? kDeadlineWait : kSleep)) {
        periods.partial = true;
        return;
    }
    const std::int64_t overhead = timer.APIOverhead().Raw();
    // The worst 1 % of the wake-ups, each with what the system counted of
    // its thread's time away from the CPU during its period.
    periods.worst.SetCapacity(static_cast<std::size_t>(
        std::clamp<std::int64_t>(plan.periods / 100, 1, static_cast<std::int64_t>(WorstWakeups::kMostKept))));
    CauseReads causes(system, {periods.preemptions, periods.runQueueNs, periods.voluntarySwitches});
    Interruptions interruptions = system.InterruptionsSoFar();
    Plausibility plausibility(system);
    const std::optional<std::int64_t> beforeReset = reader.Read();
    independent = system.IndependentClockNs();
    StartBounds bounds = Restart(timer, beforeReset, reader);
    if (plausibility.Begin(CheckpointAt(beforeReset, bounds.high, independent))) {
        periods.independentClock = plausibility.Name();
    }
    // A first wait that the system's clock never ended: the deadlines
    // start from its end.
    if (*first == os::WaitResult::Overdue && bounds.high) schedule = {*bounds.high, 1, plan.intervalNs, frequency};
    // Deadline j ends period j - 1: the first wake-up was deadline 1; the
    // run ends at deadline plan.periods + 1, within one interval of the
    // run's length however many deadlines were overrun.
    std::int64_t last = 1;  // the deadline of the latest wake-up
    const std::int64_t end = plan.periods + 1;
    for (std::int64_t j = 2; j <= end; ++j) {
        // Relative sleeps keep to the run's length: a period that would
        // begin after it is not asked for.
        if (!absolute && PastItsLength(plan, start, bounds.high, frequency)) {
            periods.requested = j - 2;
            break;
        }
        std::optional<std::int64_t> due;
        bool reached = false;
        Outcome<os::WaitResult> result = os::WaitResult::Reached;
        const std::optional<std::int64_t> waitBegan = independent;
        if (absolute) {
            const std::optional<std::int64_t> next = DeadlineAhead(j, end, bounds.high, schedule, runEnd, independent,
                                                                   runTime, plausibility.Name(), periods);
            if (!next) break;
            j = *next;
            due = schedule.DeadlineOf(j);
            result = system.WaitForCount(*due, frequency, WaitBound(independent, plan.intervalNs));
            reached = waited(result, kDeadlineWait);
        } else {
            const std::optional<std::int64_t> asleep = reader.Read();
            reached = waited(system.SleepFor(plan.intervalNs), kSleep);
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
        const Outcome<timercheck::timing::Currency> interval = IntervalOf(timer);
        const std::optional<std::int64_t> stopped = reader.Read();
        independent = system.IndependentClockNs();
        const StartBounds from = bounds;
        // The next period is measured from a new start, whatever this one
        // gave; any reading before the Reset bounds that start from below.
        bounds = Restart(timer, stopped ? stopped : woke, reader);
        if (!bounds.resetRead) ++periods.failedResets;
        // The lateness is known before the cause is read, which comes
        // after the Reset, so that the next period starts as soon after
        // its wake-up as before.
        const bool timed = due && woke;
        const std::int64_t provisionalNs = timed ? RoundedSpanNs(*due, *woke, frequency) : 0;
        const CauseReads::Cause cause = causes.After(timed, provisionalNs, periods.worst, periods.sample);
        const std::optional<std::int64_t> latest = bounds.high ? bounds.high : stopped ? stopped : woke;
        const TakenFromTheRun taken = TakenSince(interruptions, system, due, latest, cause, plan.intervalNs, frequency);
        const bool wasStopped = taken.stopped;
        const Outcome<> plausible =
            plausibility.Check(CheckpointAt(stopped, bounds.high, independent), woke, frequency);
        // A wait that ended before its deadline by the counter leaves the
        // rest of its interval to sleep, so that the failed periods keep
        // the run's pace by the system's own clock.
        const JudgedWait wait = absolute ? JudgeTheWait(*result, due, woke, frequency, plan.intervalNs,
                                                        {waitBegan, independent}, plausibility.Name())
                                         : JudgedWait{};
        const Outcome<>& problem = plausible ? wait.agreed : plausible;
        const bool implausible = !problem;
        if (implausible) ++periods.implausible;
        const char* const fault = implausible ? nullptr : PeriodFault(from, woke, stopped, due, interval, overhead);
        // After a stop or a reading that cannot be trusted, the deadlines
        // start afresh from the latest reading: those that the stop took are
        // not overruns, and a counter that jumped does not leave every later
        // deadline behind or ahead of it.
        if ((implausible || wasStopped) && absolute && latest) schedule = {*latest, j, plan.intervalNs, frequency};
        if (wasStopped) runEnd.Restart(independent, j, end);
        if (implausible || fault) {
            periods.Fail(k, implausible                ? problem.Failed().reason
                            : fault == kIntervalRaised ? kIntervalRaised + interval.Failed().reason
                                                       : std::string(fault));
            if (wait.earlyNs > 0
                && !SleepTheRest(wait.earlyNs, j, periods, timer, reader, system, bounds, schedule, independent)) {
                periods.partial = true;
                break;
            }
            continue;
        }
        // Interval counts less the calibrated read cost; in nanoseconds,
        // less the intervals it spanned, that is the period's deviation.
        const double deviationNs = CountsToNs(interval->Raw(), frequency)
                                   - static_cast<double>(periods.intervalNs) * static_cast<double>(intervals);
        const double latenessNs = SpanNs(*due, *woke, frequency);
        // As taken before the causes: a period that lacks either reading
        // failed above.
        const std::int64_t lateNs = provisionalNs;
        if (wasStopped) {
            RecordStopped(periods, taken, lateNs, runTime.Since(*woke), system);
            continue;
        }
        RecordPeriod(periods, plan, samples, deviationNs, latenessNs,
                     {lateNs, cause.switches > 0, cause.waitedNs, *due, *woke, cause.now.cpu}, cause,
                     runTime.Since(*woke));
        if (progress) progress(k, plan.periods, deviationNs / 1e6);
    }
    causes.Finish();
}

}  // namespace

Periods MeasurePeriods(timercheck::timing::cTimer& timer, const PeriodPlan& plan, std::int64_t frequency,
                       CounterReader& reader, os::System& system, const Progress& progress)
{
    Periods periods;
    periods.requested = plan.periods;
    try {
        MeasureInto(periods, timer, plan, frequency, reader, system, progress);
    } catch (const std::exception& error) {
        periods.partial = true;
        periods.error = error.what();
    }
    // The worst 1 % of what was measured, for a run that ended early too.
    periods.worst.Trim(static_cast<std::size_t>(std::max<std::uint64_t>(1, (periods.Measured() + 99) / 100)));
    return periods;
}

}  // namespace report
