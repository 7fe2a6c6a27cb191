/*
 * Finds the time a CPU was taken from a thread that reads a counter in a tight loop, and shares
 * that time out among causes. RunNoiseLoop turns steps between readings into gaps, holds them back
 * one stretch at a time, and files them in the histograms and the heap of largest gaps unless the
 * independent clock contradicts them. FindThrottledGaps searches those largest gaps for ones about
 * as long as a kernel limit's window. ShareNoise takes its result and splits the loop's total, so
 * the loop comes first and the shares last.
 */
#include "report/measure/noise.h"

#include <algorithm>
#include <cmath>
#include <map>

#include "report/stats/stats.h"

namespace report {

namespace {

// Readings thrown away after a run-queue read; the last of them becomes the new starting point.
constexpr int kNoiseResumeReads = 16;

bool Smaller(const NoiseGap& a, const NoiseGap& b)
{
    return a.ns > b.ns;  // for a min-heap
}

}  // namespace

// The heap's front is the smallest gap kept, so one comparison decides whether a full heap takes a
// new gap. A gap equal to the front is refused, as in WouldKeep.
void LargestGaps::Offer(const NoiseGap& gap)
{
    if (mGaps.size() < kMostKept) {
        mGaps.push_back(gap);
        std::push_heap(mGaps.begin(), mGaps.end(), Smaller);
    } else if (gap.ns > mGaps.front().ns) {
        // pop_heap moves the smallest gap to the back, where the new one overwrites it; push_heap
        // then restores the heap order.
        std::pop_heap(mGaps.begin(), mGaps.end(), Smaller);
        mGaps.back() = gap;
        std::push_heap(mGaps.begin(), mGaps.end(), Smaller);
    }
}

std::vector<NoiseGap> LargestGaps::Sorted() const
{
    // Sorts a copy, because Offer needs mGaps to stay a heap. Equal lengths go by start time, so
    // the order does not depend on the heap's layout.
    std::vector<NoiseGap> sorted = mGaps;
    std::sort(sorted.begin(), sorted.end(),
              [](const NoiseGap& a, const NoiseGap& b) { return a.ns != b.ns ? a.ns > b.ns : a.atNs < b.atNs; });
    return sorted;
}

NoiseLoop RunNoiseLoop(NoiseCounter& counter, os::System& system, double countsPerNs, const NoisePlan& plan)
{
    const char* const independentName = system.IndependentClockName();
    const std::int64_t slackNs = system.IndependentClockSlackNs();
    NoiseLoop loop;
    // Written as a negation so that a NaN rate returns the empty loop too, as zero and negative
    // rates do.
    if (!(countsPerNs > 0)) return loop;
    // Rounded up to whole counts, and a gap must exceed it: 100 ns at 2.5 counts a nanosecond is
    // 250 counts, so a step of 250 is no gap and one of 251 is.
    const auto threshold = static_cast<std::int64_t>(std::ceil(static_cast<double>(plan.thresholdNs) * countsPerNs));
    const auto lengthCounts = static_cast<std::int64_t>(std::llround(static_cast<double>(plan.lengthNs) * countsPerNs));
    const auto toNs = [countsPerNs](std::int64_t counts) {
        return static_cast<std::int64_t>(std::llround(static_cast<double>(counts) / countsPerNs));
    };
    // A stretch's gaps wait here until the independent clock has agreed
    // with the counter over it.
    struct Pending {
        std::int64_t atCounts = 0, counts = 0;
        std::optional<bool> otherTask;
    };
    std::vector<Pending> pending;
    // A stretch adds at most one gap per reading, so this room suffices and no allocation inside
    // the tight loop shows up as a gap.
    pending.reserve(static_cast<std::size_t>(kNoiseCheckEvery));
    std::optional<std::int64_t> independent = system.IndependentClockNs();
    if (independent) loop.independentClock = independentName;
    // The baseline for the waits read after gaps. Without it no gap gets a cause, and
    // otherTaskGapsNs stays empty rather than looking like a count of zero.
    std::optional<std::int64_t> runQueue = system.RunQueueSoFar().runQueueNs;
    if (runQueue) loop.otherTaskGapsNs.emplace();
    std::int64_t unwatched = 0;  // counts spent on the loop's own work, in no gap
    const std::int64_t first = counter.Count();
    std::int64_t previous = first;
    std::int64_t stretchStart = first;
    std::int64_t stretchUnwatched = 0;
    for (;;) {
        for (std::int64_t i = 0; i < kNoiseCheckEvery; ++i) {
            const std::int64_t now = counter.Count();
            const std::int64_t step = now - previous;
            previous = now;
            if (step <= threshold) continue;
            pending.push_back({now - step - first, step, std::nullopt});
            const std::int64_t ns = toNs(step);
            // Until the heap is full WouldKeep accepts any length, so early gaps are looked up
            // even when short. It knows the gaps of earlier stretches only, as this stretch's are
            // not filed yet.
            if (!runQueue || (ns < kNoiseCauseGapNs && !loop.largest.WouldKeep(ns))) continue;
            // A long gap, or one that may be among the largest: whether
            // another task had the CPU. The thread's wait since the last
            // read is taken as this gap's: the shorter gaps since then are
            // interrupts as a rule, which leave the thread running, and
            // another task's turn on the CPU seldom fits in one.
            if (const std::optional<std::int64_t> nowQueue = system.RunQueueSoFar().runQueueNs) {
                // Doubling avoids a division: for a gap of 20,000 ns, a wait of 10,000 ns is
                // enough.
                pending.back().otherTask = 2 * (*nowQueue - *runQueue) >= ns;
                runQueue = nowQueue;
            }
            // The read's own time is no gap, nor is the loop's slow first
            // lap after a system call (its code and data out of the caches):
            // it resumes a few readings later.
            std::int64_t resumed = 0;
            for (int warm = 0; warm < kNoiseResumeReads; ++warm) resumed = counter.Count();
            stretchUnwatched += resumed - previous;
            previous = resumed;
        }
        loop.reads += kNoiseCheckEvery;
        const std::optional<std::int64_t> nowIndependent = system.IndependentClockNs();
        bool plausible = true;
        // Where either reading is missing there is nothing to compare, and the stretch counts as
        // plausible.
        if (independent && nowIndependent) {
            const std::int64_t independentNs = *nowIndependent - *independent;
            const std::int64_t counterNs = toNs(previous - stretchStart);
            plausible = std::llabs(counterNs - independentNs) <= PlausibleDisagreementNs(independentNs, slackNs);
        }
        // Moves on after a contradicted stretch too, so that its disagreement is not held against
        // the next one.
        if (nowIndependent) independent = nowIndependent;
        if (plausible) {
            for (const Pending& gap : pending) {
                const std::int64_t ns = toNs(gap.counts);
                ++loop.gaps;
                loop.totalNs += ns;
                loop.gapsNs.Record(ns);
                loop.largest.Offer({toNs(gap.atCounts), ns, gap.otherTask});
                // A gap whose cause was not read counts here as not another task's.
                if (!gap.otherTask.value_or(false))
                    loop.longestNotOtherTaskNs = std::max(loop.longestNotOtherTaskNs, ns);
                if (gap.otherTask.value_or(false) && loop.otherTaskGapsNs) loop.otherTaskGapsNs->Record(ns);
            }
            unwatched += stretchUnwatched;
        } else {
            // Neither the stretch's gaps nor its time count.
            loop.implausible += static_cast<std::int64_t>(pending.size());
            // The whole stretch already contains stretchUnwatched, so adding that as well would
            // subtract it twice from the span.
            unwatched += previous - stretchStart;
        }
        pending.clear();
        // Tested after a full stretch, so the loop makes at least one and may overrun the length.
        // It goes by raw counter time, implausible stretches included, which lets a run with many
        // of them still end.
        if (previous - first >= lengthCounts) break;
        // The stretch just read is already filed, so a stopped loop keeps what it measured.
        if (system.StopSignal() != 0) {
            loop.stopped = true;
            break;
        }
        // The check's own work (the independent clock, the gaps filed) is
        // no gap: the next stretch starts after it.
        const std::int64_t resumed = counter.Count();
        unwatched += resumed - previous;
        previous = resumed;
        stretchStart = previous;
        stretchUnwatched = 0;
    }
    // Takes out the loop's own work and the implausible stretches, so that Share divides the gaps
    // by the time that was really watched.
    loop.spanNs = toNs(previous - first - unwatched);
    return loop;
}

// A name that is new in `after` grew from zero, and one that stayed level or fell is left out: 100
// before and 130 after gives 30. The stable sort keeps equal growths in the order of `after`.
std::vector<NamedCount> GrownByName(const std::vector<NamedCount>& before, const std::vector<NamedCount>& after)
{
    std::map<std::string, std::int64_t> was;
    for (const NamedCount& c : before) was[c.name] += c.count;
    std::vector<NamedCount> grown;
    for (const NamedCount& c : after) {
        const auto it = was.find(c.name);
        const std::int64_t by = c.count - (it == was.end() ? 0 : it->second);
        if (by > 0) grown.push_back({c.name, by});
    }
    std::stable_sort(grown.begin(), grown.end(),
                     [](const NamedCount& a, const NamedCount& b) { return a.count > b.count; });
    return grown;
}

ThrottledGaps FindThrottledGaps(const NoiseLoop& loop, const RealtimeLimits& limits)
{
    struct Limit {
        const char* by;
        std::int64_t windowNs, periodNs;
        bool defaults;
    };
    std::vector<Limit> candidates;
    // A negative runtime, or one that fills the period, leaves no window in which tasks are
    // stopped. The two tests also make the period positive, which the division by it below needs.
    if (limits.throttleRuntimeUs && limits.throttlePeriodUs && *limits.throttleRuntimeUs >= 0
        && *limits.throttleRuntimeUs < *limits.throttlePeriodUs) {
        // The window is what the runtime leaves of the period: 950,000 of 1,000,000 us leaves
        // 50,000 us, or 50,000,000 ns.
        candidates.push_back({"real-time throttling", (*limits.throttlePeriodUs - *limits.throttleRuntimeUs) * 1000,
                              *limits.throttlePeriodUs * 1000, false});
    }
    if (limits.fairServerRuntimeNs && limits.fairServerPeriodNs && *limits.fairServerRuntimeNs > 0
        && *limits.fairServerPeriodNs > 0) {
        candidates.push_back(
            {"the fair server", *limits.fairServerRuntimeNs, *limits.fairServerPeriodNs, limits.fairServerDefaults});
    }
    const std::vector<NoiseGap> largest = loop.largest.Sorted();
    for (const Limit& limit : candidates) {
        ThrottledGaps found{0, 0, limit.by, limit.windowNs, limit.periodNs, limit.defaults};
        const std::int64_t shortest = limit.windowNs * 4 / 5;
        // A 50 ms window accepts gaps from 40 to 62.5 ms. Below 20 ms the fixed 5 ms is the larger
        // allowance: a 10 ms window accepts 8 to 15 ms.
        const std::int64_t longest = limit.windowNs + std::max<std::int64_t>(limit.windowNs / 4, 5'000'000);
        for (const NoiseGap& gap : largest) {
            if (!gap.otherTask.value_or(false) || gap.ns < shortest || gap.ns > longest) continue;
            ++found.gaps;
            found.ns += gap.ns;
        }
        // A limit acts about once a period, so a span of 10.5 s with a period of 1 s allows 11
        // gaps. More than that rules the limit out and the next is tried; throttling comes first
        // and wins if both fit.
        if (found.gaps != 0 && found.gaps <= loop.spanNs / limit.periodNs + 1) return found;
    }
    return {};
}

// Each share is capped by what the earlier ones left of the total, so the order sets the priority:
// run-queue wait, steal, interrupts, then the unexplained rest. The counts cover more than the
// gaps and could otherwise add up to more than the total.
NoiseShares ShareNoise(const NoiseLoop& loop, const NoiseCauses& causes, const ThrottledGaps& throttled)
{
    NoiseShares shares;
    const auto total = static_cast<double>(loop.totalNs);
    shares.otherTaskNs = std::clamp(static_cast<double>(causes.runQueueNs.value_or(0)), 0.0, total);
    // Moved out of the other tasks' share, not added to it, and never more than that share holds.
    shares.throttleNs = std::min(static_cast<double>(throttled.ns), shares.otherTaskNs);
    shares.otherTaskNs -= shares.throttleNs;
    const double waited = shares.otherTaskNs + shares.throttleNs;
    shares.stealNs = std::clamp(causes.stealSeconds.value_or(0) * 1e9, 0.0, total - waited);
    const double rest = total - waited - shares.stealNs;
    if (causes.interruptSeconds) {
        shares.interruptNs = std::clamp(*causes.interruptSeconds * 1e9, 0.0, rest);
    } else if (causes.interrupts) {
        // Each preemption is a gap of another task's; an interrupt makes
        // one gap at most.
        const std::int64_t left = loop.gaps - std::min(loop.gaps, causes.involuntarySwitches.value_or(0));
        // With 1,000 gaps and 200 involuntary switches, 800 gaps are left; 400 interrupts then
        // carry half of the remaining time. More interrupts than gaps carry all of it, and no gaps
        // left carry none.
        const double carried =
            left == 0 ? 0.0 : std::min(1.0, static_cast<double>(*causes.interrupts) / static_cast<double>(left));
        shares.interruptNs = rest * carried;
    }
    shares.unexplainedNs = std::max(0.0, rest - shares.interruptNs);
    return shares;
}

// The first CPU wins a tie. The pointer goes into `cpus`, so it lasts only until that vector
// changes or is destroyed.
const CpuNoise* NoiseCheck::Noisiest() const
{
    const CpuNoise* noisiest = nullptr;
    for (const CpuNoise& c : cpus) {
        if (noisiest == nullptr || c.loop.Share() > noisiest->loop.Share()) noisiest = &c;
    }
    return noisiest;
}

}  // namespace report
