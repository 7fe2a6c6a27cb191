/*
 * Keeps a bounded record of wake-ups and of steal time, and joins the two. WorstWakeups holds the
 * latest ones in a heap, WakeupSample a random choice made regardless of lateness, and
 * StealTimeline steal readings ordered by counter count. While a run lasts, Record, Offer and Add
 * fill them; TieSteal then looks up the steal time around each kept wake-up, and the counts and
 * shares read the result. Wake-ups recorded or merged in after TieSteal keep the steal time they
 * came with, so it belongs after the last of them.
 */
#include "report/stats/wakeups.h"

#include <algorithm>
#include <cmath>

namespace report {

namespace {

bool LessLate(const WorstWakeups::Wakeup& a, const WorstWakeups::Wakeup& b)
{
    return a.latenessNs > b.latenessNs;  // std::push_heap's comparison: the least late on top
}

}  // namespace

// Needed before the first Record, which drops everything while the capacity is 0.
void WorstWakeups::SetCapacity(std::size_t capacity)
{
    mCapacity = capacity;
    mHeap.reserve(capacity);
}

void WorstWakeups::Record(const Wakeup& wakeup)
{
    if (mCapacity == 0) return;
    if (mHeap.size() == mCapacity) {
        // The top is the least late of those kept, so one comparison settles most calls. On a tie
        // the wake-up already kept stays.
        if (wakeup.latenessNs <= mHeap.front().latenessNs) return;
        std::pop_heap(mHeap.begin(), mHeap.end(), LessLate);
        mHeap.pop_back();
    }
    mHeap.push_back(wakeup);
    std::push_heap(mHeap.begin(), mHeap.end(), LessLate);
}

void WorstWakeups::Merge(const WorstWakeups& other)
{
    // The capacity grows to the sum first, so that no wake-up of either side is pushed out by the
    // other's.
    SetCapacity(mCapacity + other.mCapacity);
    mSlackNs = std::max(mSlackNs, other.mSlackNs);
    mStealTied = mStealTied || other.mStealTied;
    for (const Wakeup& wakeup : other.mHeap) Record(wakeup);
}

// Leaves the capacity as it is, so a later Record can fill the heap up again.
void WorstWakeups::Trim(std::size_t count)
{
    while (mHeap.size() > count) {
        std::pop_heap(mHeap.begin(), mHeap.end(), LessLate);
        mHeap.pop_back();
    }
}

std::vector<WorstWakeups::Wakeup> WorstWakeups::Sorted() const
{
    std::vector<Wakeup> sorted = mHeap;
    std::sort(sorted.begin(), sorted.end(), LessLate);
    return sorted;
}

std::size_t WorstWakeups::Preempted() const
{
    return static_cast<std::size_t>(
        std::count_if(mHeap.begin(), mHeap.end(), [](const Wakeup& w) { return w.preempted; }));
}

std::size_t WorstWakeups::KeptFromCpu() const
{
    return static_cast<std::size_t>(
        std::count_if(mHeap.begin(), mHeap.end(), [this](const Wakeup& w) { return w.KeptFromCpu(mSlackNs); }));
}

std::size_t WorstWakeups::Stolen() const
{
    return static_cast<std::size_t>(
        std::count_if(mHeap.begin(), mHeap.end(), [](const Wakeup& w) { return w.Stolen(); }));
}

// A wake-up with both causes counts once, so this can be less than KeptFromCpu and Stolen added
// up.
std::size_t WorstWakeups::Explained() const
{
    return static_cast<std::size_t>(std::count_if(
        mHeap.begin(), mHeap.end(), [this](const Wakeup& w) { return w.KeptFromCpu(mSlackNs) || w.Stolen(); }));
}

void WorstWakeups::TieSteal(const StealTimeline& steal)
{
    // Returning early leaves mStealTied unset, which tells steal that was not measured from steal
    // that was zero.
    if (steal.Empty()) return;
    for (Wakeup& wakeup : mHeap) wakeup.stolenNs = steal.StolenNsBetween(wakeup.dueAt, wakeup.wokeAt, wakeup.cpu);
    mStealTied = true;
}

double WakeupSample::Uniform()
{
    // The multiplication wraps modulo 2^64 by design. The top 53 bits fill a double's precision,
    // and the added half keeps 0 out, whose logarithm would be infinite.
    mRandom = mRandom * 6364136223846793005ull + 1442695040888963407ull;
    return (static_cast<double>(mRandom >> 11) + 0.5) * 0x1p-53;
}

void WakeupSample::SkipFrom(std::uint64_t index)
{
    // The wake-ups passed over before the next kept one: geometric, with
    // the chance that one of them would displace a kept one.
    const double skip = std::floor(std::log(Uniform()) / std::log1p(-mWeight));
    // With a weight of 0.1 and a draw of 0.5 the quotient is 6.58, so six wake-ups are passed over
    // and index + 7 is next. The clamp keeps a huge quotient within what the integer conversion
    // can hold.
    mNext = index + 1 + static_cast<std::uint64_t>(std::clamp(skip, 0.0, 1e18));
}

void WakeupSample::Offer(std::uint64_t index, const Wakeup& wakeup)
{
    if (index < mOffered) return;
    // Moves on even when the wake-up is not taken, because Merge weighs the two sides by this
    // number.
    mOffered = index + 1;
    if (!Takes(index)) return;
    constexpr double kKept = kMostKept;
    if (mKept.size() < kMostKept) {
        mKept.push_back(wakeup);
        // Until the sample is full, the very next wake-up is wanted, with no skip drawn.
        mNext = mOffered;
        if (mKept.size() == kMostKept) {
            mWeight = std::exp(std::log(Uniform()) / kKept);
            SkipFrom(index);
        }
        return;
    }
    mKept[static_cast<std::size_t>(Uniform() * kKept)] = wakeup;
    // The weight shrinks with each replacement, so the skips tend to grow longer as the run goes
    // on.
    mWeight *= std::exp(std::log(Uniform()) / kKept);
    SkipFrom(index);
}

void WakeupSample::Merge(const WakeupSample& other)
{
    // One sample of both threads' wake-ups, each kept with the same chance:
    // each place is filled from one side or the other in proportion to the
    // wake-ups that the side still stands for, as a draw from all of them
    // would fill it.
    std::vector<Wakeup> sides[2] = {std::move(mKept), other.mKept};
    std::uint64_t standsFor[2] = {mOffered, other.mOffered};
    const std::size_t size = std::min(kMostKept, sides[0].size() + sides[1].size());
    mKept.clear();
    mKept.reserve(size);
    while (mKept.size() < size) {
        const double all = static_cast<double>(standsFor[0] + standsFor[1]);
        // If the sides stand for 3,000 and 1,000 wake-ups, the first place comes from side 0 with
        // a chance of 3/4.
        std::size_t side = Uniform() * all < static_cast<double>(standsFor[0]) ? 0 : 1;
        if (sides[side].empty()) side = 1 - side;
        std::vector<Wakeup>& from = sides[side];
        const auto at =
            std::min(from.size() - 1, static_cast<std::size_t>(Uniform() * static_cast<double>(from.size())));
        mKept.push_back(from[at]);
        // The last element fills the gap, so a wake-up is drawn at most once and removal needs no
        // shifting.
        from[at] = from.back();
        from.pop_back();
        if (standsFor[side] > 0) --standsFor[side];
    }
    mOffered += other.mOffered;
    mNext = mOffered;
    if (mKept.size() == kMostKept) {
        // Offers after this keep as a sample of so many would: with a
        // chance of kMostKept in the wake-ups so far.
        mWeight = static_cast<double>(kMostKept) / static_cast<double>(mOffered);
        SkipFrom(mOffered - 1);
    }
    mSlackNs = std::max(mSlackNs, other.mSlackNs);
    mStealTied = mStealTied || other.mStealTied;
}

void WakeupSample::TieSteal(const StealTimeline& steal)
{
    if (steal.Empty()) return;
    for (Wakeup& wakeup : mKept) wakeup.stolenNs = steal.StolenNsBetween(wakeup.dueAt, wakeup.wokeAt, wakeup.cpu);
    mStealTied = true;
}

std::optional<double> WakeupSample::KeptFromCpuShare() const
{
    if (mKept.empty()) return std::nullopt;
    const auto kept =
        std::count_if(mKept.begin(), mKept.end(), [this](const Wakeup& w) { return w.KeptFromCpu(mSlackNs); });
    return static_cast<double>(kept) / static_cast<double>(mKept.size());
}

std::optional<double> WakeupSample::StolenShare() const
{
    // Without tied steal each stolenNs is still its default, and a share of 0 would pass for a
    // measurement.
    if (mKept.empty() || !mStealTied) return std::nullopt;
    const auto stolen = std::count_if(mKept.begin(), mKept.end(), [](const Wakeup& w) { return w.Stolen(); });
    return static_cast<double>(stolen) / static_cast<double>(mKept.size());
}

bool StealTimeline::Add(std::int64_t count, const std::vector<std::optional<double>>& stealSeconds)
{
    if (mSamples.empty()) {
        mSamples.push_back({count, stealSeconds});
        return false;
    }
    // A reading older than the latest is dropped: the binary searches in StolenNsBetween need
    // ascending counts.
    if (count < mSamples.back().count) return false;
    const std::vector<std::optional<double>>& before = mSamples.back().stealSeconds;
    bool grew = false;
    for (std::size_t i = 0; i < stealSeconds.size() && i < before.size(); ++i) {
        grew = grew || (stealSeconds[i] && before[i] && *stealSeconds[i] > *before[i]);
    }
    if (++mOffered < mStride) {
        // Not kept; the latest always is, so that the last wake-ups are
        // spanned: it takes the place of the one before when that was not
        // a kept one.
        mSamples.back() = {count, stealSeconds};
        return grew;
    }
    mOffered = 0;
    if (mSamples.size() == kMostSamples) {
        std::size_t kept = 1;  // the first stays where it is
        // Of 4,096 samples the 2,048 at even indexes stay. Doubling the stride then spaces later
        // samples like the thinned ones.
        for (std::size_t i = 2; i < mSamples.size(); i += 2) mSamples[kept++] = std::move(mSamples[i]);
        mSamples.resize(kept);
        mStride *= 2;
    }
    mSamples.push_back({count, stealSeconds});
    return grew;
}

// With samples at 100, 200 and 300, a span from 150 to 210 is measured from 100 to 300. The result
// can therefore include steal from outside the span, and for -1 it can exceed the elapsed time,
// being a sum over CPUs.
std::int64_t StealTimeline::StolenNsBetween(std::int64_t from, std::int64_t to, int cpu) const
{
    const auto byCount = [](const Sample& sample, std::int64_t count) { return sample.count < count; };
    // The first sample after `from`, less one; the first at or after `to`.
    auto first = std::upper_bound(mSamples.begin(), mSamples.end(), from,
                                  [](std::int64_t count, const Sample& sample) { return count < sample.count; });
    const auto last = std::lower_bound(mSamples.begin(), mSamples.end(), std::max(from, to), byCount);
    if (first == mSamples.begin() || last == mSamples.end()) return 0;
    --first;
    double stolen = 0;
    for (std::size_t i = 0; i < mCpus.size(); ++i) {
        if (cpu != -1 && mCpus[i] != cpu) continue;
        const auto& before = i < first->stealSeconds.size() ? first->stealSeconds[i] : std::nullopt;
        const auto& after = i < last->stealSeconds.size() ? last->stealSeconds[i] : std::nullopt;
        // A CPU whose steal time is unknown at either end, or did not rise, adds nothing.
        if (before && after && *after > *before) stolen += *after - *before;
    }
    return static_cast<std::int64_t>(std::llround(stolen * 1e9));
}

}  // namespace report
