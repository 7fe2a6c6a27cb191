/*
 * Checks the waits of a timer run against two clocks, and works out what stops, suspends and holds
 * took from it. WaitBound and RunEnd set limits on the independent clock, for one wait and for the
 * run. After a wake-up, JudgeTheWait says whether the counter agrees and how much of the interval
 * is still to be slept, while TakenSince compares the system's interruption readings with the
 * previous ones. RecordStopped adds what TakenSince found to the run's Periods. Readings that are
 * missing switch the check concerned off instead of failing it.
 */
#include "report/measure/period_guards.h"

#include <algorithm>
#include <utility>

#include "report/measure/periods.h"
#include "report/stats/quantities.h"
#include "report/stats/stats.h"

namespace report {

namespace {
// Wide enough for a product of two 64-bit values, so sums are capped after the arithmetic instead
// of overflowing in it.
__extension__ typedef __int128 Wide;
}  // namespace

RunEnd::RunEnd(std::optional<std::int64_t> independentNs, std::int64_t deadlines, std::int64_t intervalNs)
    : mIntervalNs(intervalNs)
{
    if (independentNs) mEndNs = After(*independentNs, deadlines);
}

void RunEnd::Restart(std::optional<std::int64_t> independentNs, std::int64_t j, std::int64_t end)
{
    // Both `j` and `end` are counted, hence the one added. The maximum means a restart can only
    // move the end later, and a run that began without a reading stays without an end.
    if (mEndNs && independentNs) mEndNs = std::max(*mEndNs, After(*independentNs, end - j + 1));
}

std::int64_t RunEnd::After(std::int64_t fromNs, std::int64_t deadlines) const
{
    const Wide span = Wide{deadlines} * mIntervalNs;
    // For 1,000 deadlines of 1,000,000 ns, the end is 1,011,000,000 ns after the start: 1 s, 1 ms
    // for slew and the 10 ms margin.
    const Wide end = fromNs + span + span / 1000 + kWaitMarginNs;
    return static_cast<std::int64_t>(std::min<Wide>(end, INT64_MAX));
}

std::int64_t WaitBound(std::optional<std::int64_t> independentNs, std::int64_t intervalNs)
{
    if (!independentNs) return os::kNoWaitBound;
    const Wide bound = Wide{*independentNs} + intervalNs + kWaitMarginNs;
    // Capped one below kNoWaitBound, so that a very late bound is not mistaken for no bound.
    return static_cast<std::int64_t>(std::min<Wide>(bound, os::kNoWaitBound - 1));
}

Outcome<> WaitAgreed(os::WaitResult result, std::optional<std::int64_t> due, std::optional<std::int64_t> woke,
                     std::int64_t frequency, const char* independentName)
{
    if (result == os::WaitResult::Overdue) {
        return Failure(
            std::string("the system's clock had not reached the deadline when ") + independentName
            + " had passed the interval and 10 ms: the counter and the clock that the waits sleep on disagree");
    }
    // A missing reading proves nothing, and a wake-up exactly at its deadline is in order.
    if (!due || !woke || *woke >= *due) return {};
    return Failure("the wake-up came " + DurationInWords(Duration::FromNs(SpanNs(*woke, *due, frequency)))
                   + " before its deadline by the counter: the counter and the clock that the waits sleep on disagree");
}

std::int64_t HeldNs(std::optional<std::int64_t> due, std::optional<std::int64_t> latest, const CauseReads::Cause& cause,
                    std::int64_t intervalNs, std::int64_t frequency)
{
    // Without the counted wait, a hold cannot be told from a wake-up that waited for a busy CPU.
    if (!due || !latest || !cause.now.runQueueNs) return 0;
    // The interval is capped before it is multiplied, which keeps the product small for a huge
    // interval; the outer minimum lets kHeldAtMostNs win over the other two.
    const std::int64_t bound = std::min(
        Periods::kHeldAtMostNs,
        std::max(Periods::kHeldBeyondNs, Periods::kHeldIntervals * std::min(intervalNs, Periods::kHeldAtMostNs)));
    const std::int64_t unexplained = RoundedSpanNs(*due, *latest, frequency) - cause.waitedNs;
    // Returns all of the unexplained lateness, not just the part beyond the bound.
    return unexplained > bound ? unexplained : 0;
}

JudgedWait JudgeTheWait(os::WaitResult result, std::optional<std::int64_t> due, std::optional<std::int64_t> woke,
                        std::int64_t frequency, std::int64_t intervalNs, WaitSpan span, const char* independentName)
{
    JudgedWait judged{0, WaitAgreed(result, due, woke, frequency, independentName)};
    // Past this line both `due` and `woke` hold values and `woke` is the earlier, since that is
    // the one other way WaitAgreed fails; the code below relies on it.
    if (judged.agreed || result == os::WaitResult::Overdue) return judged;
    const std::int64_t early = std::min(RoundedSpanNs(*woke, *due, frequency), intervalNs);
    // With an interval of 1,000,000 ns, a wake-up 300,000 early by the counter and 800,000 slept
    // by the independent clock, 200,000 are left. A wait that outlasted its interval gives 0.
    judged.earlyNs = !span.beganNs || !span.endedNs
                         ? early
                         : std::clamp<std::int64_t>(intervalNs - (*span.endedNs - *span.beganNs), 0, early);
    return judged;
}

TakenFromTheRun TakenSince(Interruptions& interruptions, os::Clocks& system, std::optional<std::int64_t> due,
                           std::optional<std::int64_t> latest, const CauseReads::Cause& cause, std::int64_t intervalNs,
                           std::int64_t frequency)
{
    const Interruptions now = system.InterruptionsSoFar();
    TakenFromTheRun taken;
    const std::int64_t suspendedNs = Grown(interruptions.suspendedNs, now.suspendedNs);
    // Smaller growth is dropped for good, as the baseline moves on below; drift between the clocks
    // therefore never adds up to a suspend.
    if (suspendedNs >= kSuspendedNoiseNs) taken.suspendedNs = suspendedNs;
    const bool signalled = now.continues != interruptions.continues || taken.suspendedNs != 0;
    interruptions = now;
    // A stop or a suspend already explains the lateness, so it is not counted as a hold as well.
    if (!signalled) taken.heldNs = HeldNs(due, latest, cause, intervalNs, frequency);
    taken.stopped = signalled || taken.heldNs > 0;
    return taken;
}

void RecordStopped(Periods& periods, const TakenFromTheRun& taken, std::int64_t lateNs, std::int64_t atNs,
                   os::Clocks& system)
{
    periods.timeline.Stopped(atNs);
    ++periods.stopped;
    // The figures may describe the same lost time, so the largest is taken and not their sum: 3 ms
    // late with 2 s suspended adds 2 s. The zero keeps an early wake-up from reducing the total.
    periods.stoppedNs += std::max({std::int64_t{0}, lateNs, taken.heldNs, taken.suspendedNs});
    periods.suspendedNs += taken.suspendedNs;
    if (taken.heldNs > 0) {
        ++periods.held;
        periods.heldNs += taken.heldNs;
        if (periods.heldBy.empty()) periods.heldBy = system.HoldSeen();
    }
}

}  // namespace report
