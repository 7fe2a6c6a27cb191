#include "report/measure/cause_reads.h"

#include <algorithm>

#include "report/os/scheduler_counters.h"
#include "report/stats/wakeups.h"

namespace report {

CauseReads::CauseReads(os::SchedulerCounters& system, OffCpuTotals totals)
    : CauseReads(system, totals, system.OffCpuSoFar())
{}

// Every copy taken from the one reading, which GCC 12 follows where it
// would take a copy of a member for one that may be uninitialised.
CauseReads::CauseReads(os::SchedulerCounters& system, OffCpuTotals totals, const OffCpu& first)
    : mSystem(system), mTotals(totals), mOff(first), mFirst(first), mLastRead(first),
      mCounted(first.involuntarySwitches || first.runQueueNs), mArrivals(first.arrivals)
{}

CauseReads::Cause CauseReads::After(bool timed, std::int64_t provisionalNs, const WorstWakeups& worst,
                                    const WakeupSample& sample)
{
    Cause cause;
    // The wake-up after each regular read may be taken into the sample,
    // whatever its lateness: read, its counts are its own, a sample of all
    // periods that the worst are held against. Those are wake-ups 17, 33,
    // ..., numbered from 0.
    ++mWakeUps;
    const bool regular = mWakeUps % kBaselineEvery == 0;
    if (mWakeUps > kBaselineEvery && mWakeUps % kBaselineEvery == 1) {
        cause.sampleIndex = static_cast<std::uint64_t>(mWakeUps / kBaselineEvery - 1);
        cause.sampled = sample.Takes(cause.sampleIndex);
    }
    const bool read = mCounted && (!timed || worst.WouldKeep(provisionalNs) || regular || cause.sampled);
    cause.ownCounts = read && mUnread == 0;
    if (read) cause.now = Read(mUnread + 1);
    const OffCpu& now = cause.now;
    // The unread periods' wait for a CPU came after their deadlines, so
    // within their lateness, which is taken off to leave what is surely
    // this period's own. A switch counts only where the last read ended the
    // period before.
    cause.switches = mUnread == 0 ? Grown(mOff.involuntarySwitches, now.involuntarySwitches) : 0;
    cause.waitedNs = std::max<std::int64_t>(0, Grown(mOff.runQueueNs, now.runQueueNs) - mUnreadLateNs);
    if (read) {
        mUnread = 0;
        mUnreadLateNs = 0;
        mLastRead = now;
        Total(now);
    } else {
        ++mUnread;
        mUnreadLateNs += std::max<std::int64_t>(0, provisionalNs);
    }
    if (now.involuntarySwitches) mOff.involuntarySwitches = now.involuntarySwitches;
    if (now.runQueueNs) mOff.runQueueNs = now.runQueueNs;
    return cause;
}

void CauseReads::Finish()
{
    if (mCounted && (mUnread != 0 || !mLastRead.voluntarySwitches)) mLastRead = mSystem.OffCpuSoFar();
    Total(mLastRead);
}

// The counters after `waits` waits since the last read. Where the run
// queue's arrivals grew by just those, nothing took the CPU away: the
// involuntary switches are as last read, and the voluntary ones are left
// unread. Where they grew by more or less (a preemption, a wait of another
// kind, a stop, a wait that did not sleep), or are not counted, the
// context switches are read as well.
OffCpu CauseReads::Read(std::int64_t waits)
{
    OffCpu now = mSystem.RunQueueSoFar();
    if (!(now.arrivals && mArrivals && *now.arrivals - *mArrivals == waits && mOff.involuntarySwitches)) {
        now = mSystem.OffCpuSoFar();
    } else {
        now.involuntarySwitches = mOff.involuntarySwitches;
    }
    mArrivals = now.arrivals;
    return now;
}

void CauseReads::Total(const OffCpu& now)
{
    if (now.involuntarySwitches) mTotals.preemptions = Grown(mFirst.involuntarySwitches, now.involuntarySwitches);
    if (now.runQueueNs) mTotals.runQueueNs = Grown(mFirst.runQueueNs, now.runQueueNs);
    if (now.voluntarySwitches) mTotals.voluntarySwitches = Grown(mFirst.voluntarySwitches, now.voluntarySwitches);
}

}  // namespace report
