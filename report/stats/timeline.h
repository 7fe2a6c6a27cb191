#pragma once
// The run over time, in bounded memory: for each span of time since the
// periods began (a bin of 1 s, doubled whenever the bins would pass
// kMostBins, so that a day's run keeps 512 bins of 256 s) the wake-ups'
// count, their largest lateness and a coarse histogram for their p99, and
// the overruns and stopped periods that fell in it. Where in a run its
// spikes were shows here: a tick, a cron job, a neighbour VM.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace report {

class Timeline {
public:
    static constexpr std::size_t kMostBins = 512;
    static constexpr std::int64_t kFirstBinNs = 1'000'000'000;
    // Lateness levels of a factor of sqrt(2) from 1 us: a bin's p99 is the
    // top of its level, within 41 % of the exact one and never below it.
    static constexpr std::size_t kLevels = 48;

    Timeline();

    // A wake-up `atNs` after the periods began, `latenessNs` late; an
    // overrun (or `count` of them); a stopped period. Allocate nothing.
    void Wakeup(std::int64_t atNs, std::int64_t latenessNs);
    void Overruns(std::int64_t atNs, std::int64_t count);
    void Stopped(std::int64_t atNs);
    // Adds another thread's timeline, bin by bin, at the wider bins of
    // the two.
    void Merge(const Timeline& other);

    std::int64_t BinNs() const { return mBinNs; }
    // Widens the bins until they are `binNs` wide (a width that another
    // timeline reached), so that timelines line up.
    void WidenTo(std::int64_t binNs);

    struct Bin {
        std::int64_t startNs = 0;
        std::uint64_t wakeups = 0;
        std::int64_t maxNs = 0;             // 0 without wake-ups
        std::optional<std::int64_t> p99Ns;  // from 100 wake-ups in the bin on
        std::int64_t overruns = 0;
        std::int64_t stopped = 0;
    };
    // Every bin from the first to the last that holds anything.
    std::vector<Bin> Bins() const;

    // The level that a lateness falls into, and the largest lateness of a
    // level, for tests.
    static std::size_t LevelOf(std::int64_t latenessNs);
    static std::int64_t TopOf(std::size_t level);

private:
    struct Cell {
        std::array<std::uint32_t, kLevels> counts{};
        std::uint64_t wakeups = 0;
        std::int64_t maxNs = 0;
        std::int64_t overruns = 0;
        std::int64_t stopped = 0;
        void Add(const Cell& other);
    };
    // The cell for `atNs`, the bins made wider until it fits; nullptr for
    // a time before the start.
    Cell* CellAt(std::int64_t atNs);
    void Widen();

    std::int64_t mBinNs = kFirstBinNs;
    std::vector<Cell> mCells;  // capacity kMostBins, reserved at construction
};

}  // namespace report
