#pragma once
// What guards each timer period against a counter that disagrees with the
// clock that the system sleeps on, and against a process that was held:
// the bound of every absolute wait and of the run on the independent
// clock, what is wrong with a wait that the counter says ended early or
// never, and how long a wake-up was held.

#include <cstdint>
#include <optional>
#include <string>

#include "report/measure/cause_reads.h"
#include "report/os/clocks.h"
#include "report/os/waits.h"

namespace report {

// How long a wait may last by the independent clock beyond the interval
// that it waits for at most: the bound of every absolute wait, past which
// the counter that did not reach its deadline disagrees with the clock
// that the system sleeps on.
inline constexpr std::int64_t kWaitMarginNs = 10'000'000;

// When the run has lasted its length by the independent clock: its
// deadlines' span from the reading before the first wait, with 0.1 % for
// a time service's slew between the clocks (at most 0.05 %) and the
// margin of a wait. A counter that stepped or jumped cannot make the run
// longer than this; a stop or a hold, which the deadlines start afresh
// after, moves it on by what it took.
class RunEnd {
public:
    RunEnd(std::optional<std::int64_t> independentNs, std::int64_t deadlines, std::int64_t intervalNs);
    // The deadlines from `j` to `end` start afresh at `independentNs`.
    void Restart(std::optional<std::int64_t> independentNs, std::int64_t j, std::int64_t end);
    bool Passed(std::optional<std::int64_t> independentNs) const
    {
        return mEndNs && independentNs && *independentNs > *mEndNs;
    }

private:
    std::int64_t After(std::int64_t fromNs, std::int64_t deadlines) const;

    const std::int64_t mIntervalNs;
    std::optional<std::int64_t> mEndNs;
};

// The bound of a wait that begins after the independent clock read
// `independentNs`, for at most one interval.
std::int64_t WaitBound(std::optional<std::int64_t> independentNs, std::int64_t intervalNs);

// What is wrong with an absolute wait whose wake-up the counter read at
// `woke`, for deadline `due`: a wake-up before its deadline is impossible
// where the counter is the clock that the waits sleep on, and so is a
// wait that the independent clock saw outlast its bound, whatever the
// counter read after it. The Failure says which.
Outcome<> WaitAgreed(os::WaitResult result, std::optional<std::int64_t> due, std::optional<std::int64_t> woke,
                     std::int64_t frequency, const char* independentName);

// How long the wake-up due at `due` was held, up to the reading `latest`:
// where the system counted the thread's wait for a CPU in the period
// (`cause`), the lateness beyond that wait, if it is more than a timer's
// own delay can make (Periods::kHeldBeyondNs and kHeldIntervals
// intervals); 0 otherwise, an ordinary late wake-up.
std::int64_t HeldNs(std::optional<std::int64_t> due, std::optional<std::int64_t> latest, const CauseReads::Cause& cause,
                    std::int64_t intervalNs, std::int64_t frequency);

// Suspended time grows by a few nanoseconds between two reads of the two
// clocks it is the difference of; a suspend is longer than this.
inline constexpr std::int64_t kSuspendedNoiseNs = 1'000'000;

// The independent clock's readings before a wait and after its wake-up.
struct WaitSpan {
    std::optional<std::int64_t> beganNs, endedNs;
};
// What an absolute wait's wake-up says: whether it agreed with the
// counter (WaitAgreed), and, for a wake-up before its deadline, what the
// wait left of its interval by the independent clock (`span`; the time
// before the deadline by the counter where that clock was not read), for
// the rest to be slept so that the run keeps its pace: at most one
// interval, 0 for none.
struct JudgedWait {
    std::int64_t earlyNs = 0;
    Outcome<> agreed;
};
JudgedWait JudgeTheWait(os::WaitResult result, std::optional<std::int64_t> due, std::optional<std::int64_t> woke,
                        std::int64_t frequency, std::int64_t intervalNs, WaitSpan span, const char* independentName);

// What took a period's time from the run, as read after its wake-up: a
// continue after a stop, a suspend, or a hold (heldNs).
struct TakenFromTheRun {
    std::int64_t suspendedNs = 0;  // where a suspend is known, else 0
    std::int64_t heldNs = 0;
    bool stopped = false;
};
// Since `interruptions`, which it moves on to now; the hold from the
// wake-up due at `due` up to the reading `latest`.
TakenFromTheRun TakenSince(Interruptions& interruptions, os::Clocks& system, std::optional<std::int64_t> due,
                           std::optional<std::int64_t> latest, const CauseReads::Cause& cause, std::int64_t intervalNs,
                           std::int64_t frequency);

struct Periods;
// A stopped period into `periods`, `atNs` into the run: the time it took
// from the run, where a suspend stopped the counter's clock too (Linux)
// its suspended time, not in the lateness, and where the counter went on
// through it, the lateness that holds it: the larger; a hold's time, and
// what the system says of the first.
void RecordStopped(Periods& periods, const TakenFromTheRun& taken, std::int64_t lateNs, std::int64_t atNs,
                   os::Clocks& system);

}  // namespace report
