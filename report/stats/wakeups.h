#pragma once
// The wake-ups of a run that say what its tail is: the worst kept with what
// their periods counted of the thread's time off its CPU, a sample of all
// periods that their causes are held against, and the measured CPUs' steal
// time around them. Each keeps a bounded number, however long the run.

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace report {

// The measured CPUs' steal time (the CPU time that a hypervisor gave other
// guests), sampled a few times a second while the periods ran, each sample
// with the counter's reading when it was taken.
class StealTimeline {
public:
    // The steal time so far of each CPU of `cpus` (in the order given to
    // the constructor; empty where unknown), at counter reading `count`;
    // returns whether any CPU's grew since the sample before.
    explicit StealTimeline(std::vector<int> cpus) : mCpus(std::move(cpus)) {}
    bool Add(std::int64_t count, const std::vector<std::optional<double>>& stealSeconds);
    // The steal time of `cpu` (every CPU together for -1) from the last
    // sample at or before counter reading `from` to the first at or after
    // `to`; 0 where the samples do not span them.
    std::int64_t StolenNsBetween(std::int64_t from, std::int64_t to, int cpu) const;
    bool Empty() const { return mSamples.size() < 2; }
    // The latest sample's steal times; none before the first.
    std::vector<std::optional<double>> LastSample() const
    {
        return mSamples.empty() ? std::vector<std::optional<double>>{} : mSamples.back().stealSeconds;
    }

    // At most this many samples are kept: when full, every other one is
    // let go and from then on only every other one is kept, so that memory
    // stays flat however long the run (at 10 samples a second, a run of up
    // to 6.8 minutes keeps all of them).
    static constexpr std::size_t kMostSamples = 4'096;
    std::size_t Samples() const { return mSamples.size(); }

private:
    struct Sample {
        std::int64_t count = 0;
        std::vector<std::optional<double>> stealSeconds;
    };
    std::vector<int> mCpus;
    std::vector<Sample> mSamples;
    std::size_t mStride = 1;   // keep one sample of this many
    std::size_t mOffered = 0;  // samples offered since the last kept
};

// How long the steal sampler waits before its next sample: kShortest while
// steal time grows, and twice as long as before after each sample that
// found none, up to kLongest. No steal between two samples is exact however
// far apart they are, so a host that leaves the guest its CPUs costs an
// eighth of the reads; where steal begins, the first stretch that holds it
// spans up to kLongest, and the next ones kShortest again.
class StealCadence {
public:
    static constexpr std::chrono::milliseconds kShortest{100};
    static constexpr std::chrono::milliseconds kLongest{800};
    std::chrono::milliseconds Next() const { return mWait; }
    // After a sample in which steal time `grew`, or not.
    void After(bool grew) { mWait = grew ? kShortest : std::min(2 * mWait, kLongest); }

private:
    std::chrono::milliseconds mWait = kShortest;
};

// The latest wake-ups of a run, kept as they come, at most `capacity`
// (1 % of the periods, and never more than kMostKept, so that memory stays
// flat however long the run), each with what its thread's period says of
// its CPU: what the tail's cause was.
class WorstWakeups {
public:
    struct Wakeup {
        std::int64_t latenessNs = 0;
        bool preempted = false;       // the thread's CPU was taken away during the period
        std::int64_t runQueueNs = 0;  // the thread waited this long for a CPU from the deadline on
        std::int64_t dueAt = 0;       // the counter's reading at the deadline
        std::int64_t wokeAt = 0;      // and at the wake-up
        int cpu = -1;                 // the CPU that the thread ran on then; -1 where unknown
        std::int64_t stolenNs = 0;    // the steal time of that CPU from deadline to wake-up (TieSteal)
        // Another task held the CPU that this wake-up needed: its thread was
        // preempted, or waited for a CPU for at least half its lateness
        // beyond the timer slack (`slackNs`), which the kernel adds to the
        // wake-up before the thread is runnable at all.
        bool KeptFromCpu(std::int64_t slackNs = 0) const
        {
            return preempted || (runQueueNs > 0 && 2 * runQueueNs >= latenessNs - slackNs);
        }
        // The hypervisor ran another guest on its CPU, around the wake-up,
        // for at least as long as the wake-up was late.
        bool Stolen() const { return stolenNs > 0 && stolenNs >= latenessNs; }
    };
    static constexpr std::size_t kMostKept = 1'000;
    void SetCapacity(std::size_t capacity);
    // The timer slack in force, which KeptFromCpu takes off each lateness.
    void SetSlack(std::int64_t ns) { mSlackNs = ns; }
    void Record(const Wakeup& wakeup);
    // Whether a wake-up this late would be kept now.
    bool WouldKeep(std::int64_t latenessNs) const
    {
        return mCapacity != 0 && (mHeap.size() < mCapacity || latenessNs > mHeap.front().latenessNs);
    }
    // Keeps only the `count` latest: for a run that ended early, the worst
    // 1 % of the wake-ups that it measured, not of those it planned.
    void Trim(std::size_t count);
    void Merge(const WorstWakeups& other);
    // The kept wake-ups, the latest first.
    std::vector<Wakeup> Sorted() const;
    std::size_t Count() const { return mHeap.size(); }
    std::size_t Preempted() const;
    std::size_t KeptFromCpu() const;
    std::size_t Stolen() const;
    // Kept from the CPU, or stolen: a cause found.
    std::size_t Explained() const;
    // Gives each kept wake-up its CPU's steal time from its deadline to its
    // wake-up.
    void TieSteal(const StealTimeline& steal);
    bool StealTied() const { return mStealTied; }

private:
    std::size_t mCapacity = 0;
    std::int64_t mSlackNs = 0;
    bool mStealTied = false;
    std::vector<Wakeup> mHeap;  // a min-heap by lateness: the least late of the kept on top
};

// Wake-ups taken regardless of their lateness (one in 16, each with its
// own period's counts), at most kMostKept of them by reservoir sampling:
// how often each cause is found across all periods, the base rate that
// the worst wake-ups' causes are held against. The wake-ups that may be
// taken are numbered from 0 in the order they come; once the sample is
// full, which of them it will keep is drawn ahead (the skips of Li's
// "Algorithm L"), so that their counts are read for those alone: about
// kMostKept · ln(n / kMostKept) of n, however long the run, each of the
// n kept with the same chance.
class WakeupSample {
public:
    using Wakeup = WorstWakeups::Wakeup;
    static constexpr std::size_t kMostKept = 1'000;
    // Whether the sample would keep the wake-up numbered `index`.
    bool Takes(std::uint64_t index) const { return index >= mNext; }
    // Offers wake-up `index` (ascending; kept only where Takes), or the
    // one after the last offered.
    void Offer(std::uint64_t index, const Wakeup& wakeup);
    void Offer(const Wakeup& wakeup) { Offer(mOffered, wakeup); }
    void Merge(const WakeupSample& other);
    void TieSteal(const StealTimeline& steal);
    void SetSlack(std::int64_t ns) { mSlackNs = ns; }
    std::size_t Count() const { return mKept.size(); }
    // The share of the sample kept from the CPU, or stolen; none without a
    // sample (or, for steal, where steal was not tied).
    std::optional<double> KeptFromCpuShare() const;
    std::optional<double> StolenShare() const;

private:
    // A number drawn evenly from (0, 1).
    double Uniform();
    // Draws the next wake-up to keep after `index`.
    void SkipFrom(std::uint64_t index);

    std::vector<Wakeup> mKept;
    std::uint64_t mOffered = 0;                     // one past the latest wake-up offered
    std::uint64_t mNext = 0;                        // the next wake-up to keep
    double mWeight = 0;                             // Algorithm L's W: the largest of kMostKept random keys, so far
    std::uint64_t mRandom = 0x9e3779b97f4a7c15ull;  // a fixed seed: the same run, the same sample
    std::int64_t mSlackNs = 0;
    bool mStealTied = false;
};

}  // namespace report
