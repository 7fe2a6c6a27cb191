#pragma once
// Stopwatch: the timing component for C++ programs, in std::chrono's
// units. It measures with cTimer (the same counter, the same calibrated
// read cost taken off) and gives nanoseconds and plain bools where cTimer
// gives Currency counts / 10,000 and a Boolean whose true is -1. The speed
// test gives its figures instead of showing a box.
//
//   timercheck::Stopwatch watch;           // calibrated and started
//   do_work();
//   std::chrono::nanoseconds took = watch.Elapsed();
//
// One instance serves one thread at a time. Elapsed and SpeedTest raise
// OverflowError and FloatingPointError (errors.h) as cTimer does.

#include <chrono>
#include <cstdint>

// Relative, so that the installed headers find each other.
#include "ctimer.h"

namespace timercheck {

// What the speed test measured: the component's box's four figures.
struct SpeedTestFigures {
    bool highResolution = false;
    std::int64_t countsPerSecond = 0;
    std::chrono::nanoseconds readCost{0};   // the calibrated cost of one counter read
    std::int32_t passes = 0;                // of the timed loop
    std::chrono::duration<double> loop{0};  // the loop's time, less the read cost; may be 0 or below
};

class Stopwatch {
public:
    // Tests the counter, calibrates the cost of one read and starts.
    Stopwatch();

    // The counter answered at the last start.
    bool HighResolution() const noexcept;
    // The counter's frequency at the last start; 0 when it did not answer.
    std::int64_t CountsPerSecond() const noexcept { return mCountsPerSecond; }
    // The calibrated cost of one counter read, taken off every Elapsed.
    std::chrono::nanoseconds ReadCost() const noexcept;

    // Starts again from now.
    void Restart();
    // The time since the last start, less one read's cost: it can come out
    // a little below 0 for a span shorter than that. 0 when the counter
    // does not answer.
    std::chrono::nanoseconds Elapsed();

    // Times `passes` of the component's speed-test loop, as cTimer's
    // SpeedTest does, and gives the figures that its box would show; shows
    // nothing. Afterwards Elapsed measures from just before the loop, as
    // cTimer's Interval does after SpeedTest.
    SpeedTestFigures SpeedTest(std::int32_t passes = timing::cTimer::kDefaultIteration);

private:
    std::chrono::nanoseconds ToNanoseconds(std::int64_t counts) const noexcept;

    timing::cTimer mTimer;
    std::int64_t mCountsPerSecond = 0;
};

}  // namespace timercheck
