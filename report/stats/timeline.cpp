/*
 * Sorts wake-ups, overruns and stopped periods into time bins whose number is capped and whose
 * width doubles instead. Each recording call finds its bin through CellAt, which first joins
 * neighbouring bins with Widen when the time lies too far out; a wake-up also counts into its
 * bin's lateness histogram. Merge brings both timelines to one width before it adds them, which
 * works because widths start equal and change only by doubling. Bins reads the p99 figures out of
 * the histograms.
 */
#include "report/stats/timeline.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>

namespace report {

namespace {

constexpr std::int64_t kFirstLevelNs = 1'000;

}  // namespace

Timeline::Timeline()
{
    mCells.reserve(kMostBins);
}

// A lateness of 1,500 ns passes the tops 1,000 and 1,414 and stops at 2,000: level 2. Zero and
// negative values fall into level 0, and whatever lies past the last top is clamped into the last
// level.
std::size_t Timeline::LevelOf(std::int64_t latenessNs)
{
    // Level 2b + 1 holds (2^b, 2^b * sqrt 2] us, level 2b + 2 up to
    // 2^(b+1): the first level whose top is at least the lateness, found
    // among the tops themselves, once a wake-up, with no logarithm.
    static const std::array<std::int64_t, kLevels> tops = [] {
        std::array<std::int64_t, kLevels> all{};
        for (std::size_t level = 0; level < kLevels; ++level) all[level] = TopOf(level);
        return all;
    }();
    const auto level = static_cast<std::size_t>(std::lower_bound(tops.begin(), tops.end(), latenessNs) - tops.begin());
    return std::min(level, kLevels - 1);
}

std::int64_t Timeline::TopOf(std::size_t level)
{
    return static_cast<std::int64_t>(std::floor(kFirstLevelNs * std::exp2(static_cast<double>(level) / 2)));
}

void Timeline::Cell::Add(const Cell& other)
{
    for (std::size_t i = 0; i < kLevels; ++i) counts[i] += other.counts[i];
    // A cell without wake-ups has no maximum to offer: its 0 would otherwise beat a negative
    // lateness.
    if (other.wakeups != 0) maxNs = wakeups == 0 ? other.maxNs : std::max(maxNs, other.maxNs);
    wakeups += other.wakeups;
    overruns += other.overruns;
    stopped += other.stopped;
}

void Timeline::Widen()
{
    // Each pair of bins becomes one of twice the width.
    const std::size_t half = (mCells.size() + 1) / 2;
    // Works in place, since the write at i never overtakes the reads at 2i and 2i + 1. An odd last
    // bin moves over alone.
    for (std::size_t i = 0; i < half; ++i) {
        Cell merged = mCells[2 * i];
        if (2 * i + 1 < mCells.size()) merged.Add(mCells[2 * i + 1]);
        mCells[i] = merged;
    }
    mCells.resize(half);
    mBinNs *= 2;
}

// With 1 s bins, 600 s would be index 600, so one Widen makes it index 300 of 2 s bins. The
// pointer is good only until the bins next change.
Timeline::Cell* Timeline::CellAt(std::int64_t atNs)
{
    if (atNs < 0) return nullptr;
    while (static_cast<std::uint64_t>(atNs / mBinNs) >= kMostBins) Widen();
    const auto index = static_cast<std::size_t>(atNs / mBinNs);
    if (index >= mCells.size()) mCells.resize(index + 1);  // within the capacity reserved
    return &mCells[index];
}

void Timeline::Wakeup(std::int64_t atNs, std::int64_t latenessNs)
{
    Cell* cell = CellAt(atNs);
    if (cell == nullptr) return;
    ++cell->counts[LevelOf(latenessNs)];
    cell->maxNs = cell->wakeups == 0 ? latenessNs : std::max(cell->maxNs, latenessNs);
    ++cell->wakeups;
}

void Timeline::Overruns(std::int64_t atNs, std::int64_t count)
{
    if (Cell* cell = CellAt(atNs)) cell->overruns += count;
}

void Timeline::Stopped(std::int64_t atNs)
{
    if (Cell* cell = CellAt(atNs)) ++cell->stopped;
}

void Timeline::WidenTo(std::int64_t binNs)
{
    while (mBinNs < binNs) Widen();
}

void Timeline::Merge(const Timeline& other)
{
    Timeline wider = other;
    wider.WidenTo(mBinNs);
    WidenTo(wider.mBinNs);
    if (wider.mCells.size() > mCells.size()) mCells.resize(wider.mCells.size());
    for (std::size_t i = 0; i < wider.mCells.size(); ++i) mCells[i].Add(wider.mCells[i]);
}

std::vector<Timeline::Bin> Timeline::Bins() const
{
    std::vector<Bin> bins;
    for (std::size_t i = 0; i < mCells.size(); ++i) {
        const Cell& c = mCells[i];
        Bin bin;
        bin.startNs = static_cast<std::int64_t>(i) * mBinNs;
        bin.wakeups = c.wakeups;
        bin.maxNs = c.maxNs;
        bin.overruns = c.overruns;
        bin.stopped = c.stopped;
        if (c.wakeups >= 100) {
            // The nearest rank, as the run's own quantiles have it.
            const auto rank = static_cast<std::uint64_t>(std::ceil(0.99 * static_cast<double>(c.wakeups)));
            std::uint64_t seen = 0;
            for (std::size_t level = 0; level < kLevels; ++level) {
                seen += c.counts[level];
                if (seen >= rank) {
                    // A level's top can exceed the largest lateness seen, hence the minimum. The
                    // last level also holds values beyond its top, so there only the maximum is a
                    // bound.
                    bin.p99Ns = level == kLevels - 1 ? c.maxNs : std::min(TopOf(level), c.maxNs);
                    break;
                }
            }
        }
        bins.push_back(bin);
    }
    while (!bins.empty() && bins.back().wakeups == 0 && bins.back().overruns == 0 && bins.back().stopped == 0)
        bins.pop_back();
    return bins;
}

}  // namespace report
