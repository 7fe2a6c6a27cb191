#pragma once
// The measuring thread's time away from its CPU, tied to its wake-ups: what
// the worst wake-ups and the sample of all periods say of their causes.

#include <cstdint>
#include <optional>

#include "report/os/readings.h"

namespace report {

namespace os {
class SchedulerCounters;
}
class WorstWakeups;
class WakeupSample;

// Where a run's totals of the thread's time off its CPU go as they are
// read, so that a run that ends early keeps those of its latest read.
struct OffCpuTotals {
    std::optional<std::int64_t>& preemptions;
    std::optional<std::int64_t>& runQueueNs;
    std::optional<std::int64_t>& voluntarySwitches;
};

// How much a count grew from `before` to `after`; 0 where either is
// unknown or it did not grow.
inline std::int64_t Grown(std::optional<std::int64_t> before, std::optional<std::int64_t> after)
{
    return before && after && *after > *before ? *after - *before : 0;
}

// The counters cost microseconds to read, so they are read only after a
// wake-up that may be among the worst, every kBaselineEvery periods, and
// after the period that follows one of those where the sample of all
// periods keeps it (each of them at first, ever fewer once the sample is
// full); what grew since the last read is this period's and that of the
// periods since, none of them among the worst so far. A read takes the run
// queue's counters, and the context switches too (a second system call)
// only where the thread came onto its CPU other than once for each wait
// since the last read: once is what a wait that slept gives, and each
// preemption adds one more.
class CauseReads {
public:
    // The counters are read at least once in so many periods, whatever
    // their lateness, so that what grew since the last read is almost all
    // the period's own; the period after each such read may be taken into
    // the sample of all periods.
    static constexpr std::int64_t kBaselineEvery = 16;

    CauseReads(os::SchedulerCounters& system, OffCpuTotals totals);

    struct Cause {
        OffCpu now;                     // the counters as read now; empty when not read
        std::int64_t switches = 0;      // involuntary switches in the period
        std::int64_t waitedNs = 0;      // its wait for a CPU
        bool sampled = false;           // the period is one that the base-rate sample keeps
        std::uint64_t sampleIndex = 0;  // its number among those that it may keep
        bool ownCounts = false;         // the counts are the period's alone
    };

    // After the wake-up whose lateness is `provisionalNs` (`timed`: where
    // it is known), which `worst` may keep, and which `sample` may keep
    // where it is one that the sample is offered.
    Cause After(bool timed, std::int64_t provisionalNs, const WorstWakeups& worst, const WakeupSample& sample);

    // The totals, from the first read to a whole one at the end.
    void Finish();

private:
    CauseReads(os::SchedulerCounters& system, OffCpuTotals totals, const OffCpu& first);
    OffCpu Read(std::int64_t waits);
    void Total(const OffCpu& now);

    os::SchedulerCounters& mSystem;
    OffCpuTotals mTotals;
    OffCpu mOff;  // the latest counts of each counter
    const OffCpu mFirst;
    OffCpu mLastRead;                // the latest read of the counters
    const bool mCounted;             // the system counts them at all
    std::int64_t mUnread = 0;        // periods since it, not read themselves
    std::int64_t mUnreadLateNs = 0;  // and their lateness
    std::int64_t mWakeUps = 0;
    std::optional<std::int64_t> mArrivals;  // as last read
};

}  // namespace report
