#pragma once
// What guards each timer period against a counter that disagrees with the
// clock that the system sleeps on, and against a process that was held:
// the bound of every absolute wait and of the run on the independent
// clock, what is wrong with a wait that the counter says ended early or
// never, and how long a wake-up was held.

#include <cstdint>
#include <optional>
#include <string>

#include "report/cause_reads.h"
#include "report/os/system.h"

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
// counter read after it. Empty when nothing is.
std::string WaitProblem(os::WaitResult result, std::optional<std::int64_t> due, std::optional<std::int64_t> woke,
                        std::int64_t frequency, const char* independentName);

// How long the wake-up due at `due` was held, up to the reading `latest`:
// where the system counted the thread's wait for a CPU in the period
// (`cause`), the lateness beyond that wait, if it is more than a timer's
// own delay can make (Periods::kHeldBeyondNs and kHeldIntervals
// intervals); 0 otherwise, an ordinary late wake-up.
std::int64_t HeldNs(std::optional<std::int64_t> due, std::optional<std::int64_t> latest, const CauseReads::Cause& cause,
                    std::int64_t intervalNs, std::int64_t frequency);

}  // namespace report
