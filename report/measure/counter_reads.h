#pragma once
// The counter's own reads for the report: a reader that watches every
// reading for backward steps and failures, the cost of one read, and the
// reference clock bracketed between two readings.

#include <cstdint>
#include <functional>
#include <optional>
#include <vector>

#include "report/os/clocks.h"
#include "report/os/readings.h"
#include "report/stats/stats.h"

namespace report {

// Reads the counter for the report and keeps watch over every reading it
// takes: one that goes below the one before is a backward step.
class CounterReader {
public:
    // The current count, or none when the read fails, which is counted
    // apart: a failed read never stands in for a figure.
    std::optional<std::int64_t> Read();
    std::int64_t BackwardSteps() const { return mBackwardSteps; }
    std::int64_t FailedReads() const { return mFailedReads; }

private:
    bool mAny = false;
    std::int64_t mLast = 0;
    std::int64_t mBackwardSteps = 0;
    std::int64_t mFailedReads = 0;
};

// The cost of one counter read, from `pairs` back-to-back pairs of reads; a
// pair with a failed read is left out, and so is one that went back or
// took longer than `independentNs` says the whole loop took (an
// implausible reading, counted).
struct ReadCost {
    Summary ns;
    // The share of pairs that cost more than 10 times the median (or, where
    // the median is under one count, more than 10 counts).
    double outlierShare = 0;
    std::int64_t implausiblePairs = 0;
};
// None when every pair had a failed read. `independentNs` reads a clock
// independent of the counter; with none, no pair is judged implausible.
std::optional<ReadCost> MeasureReadCost(CounterReader& reader, int pairs, std::int64_t frequency,
                                        const std::function<std::optional<std::int64_t>()>& independentNs = {});

// `count` successive readings, for AnalyseReadings; failed reads are left
// out.
std::vector<std::int64_t> TakeReadings(CounterReader& reader, int count);

// The narrowest of `tries` brackets of the reference clock between two of
// the component's counter readings (both read through `system`), leaving out any with a failed read; none when every
// try had one.
std::optional<Bracket> ReadBracket(os::Clocks& system, int tries);

}  // namespace report
