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
//
// DoNotOptimize keeps the work that a Stopwatch measures from being
// optimised away:
//
//   timercheck::Stopwatch watch;
//   for (int i = 0; i < n; ++i) timercheck::DoNotOptimize(checksum = Step(checksum));
//   const auto took = watch.Elapsed();

#include <chrono>
#include <cstdint>
#include <type_traits>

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

    // The most passes that the speed test takes: its loop adds the pass
    // numbers up in 32 bits, as cTimer's does, and 1 + ... + 65,536 does
    // not fit them.
    static constexpr std::int32_t kMostSpeedTestPasses = 65'535;

    // Times `passes` of the component's speed-test loop (0 to
    // kMostSpeedTestPasses), as cTimer's SpeedTest does, and gives the
    // figures that its box would show; shows nothing. Afterwards Elapsed
    // measures from just before the loop, as cTimer's Interval does after
    // SpeedTest. More passes raise OverflowError at once, before anything
    // is timed or restarted.
    SpeedTestFigures SpeedTest(std::int32_t passes = timing::cTimer::kDefaultIteration);

private:
    std::chrono::nanoseconds ToNanoseconds(std::int64_t counts) const noexcept;

    timing::cTimer mTimer;
    std::int64_t mCountsPerSecond = 0;
    std::int64_t mNanosecondsPerCount = 0;  // where the frequency divides 10^9; else 0
};

// Makes the compiler take `value` as read, and written, by an instruction
// it cannot see, here: a computation that leads to it is neither dropped
// nor folded away, nor moved across the counter reads of the measurement
// around it. Costs no instruction of its own where `value` is in a
// register. For GCC and Clang, which the library is built with.
template <typename T>
inline void DoNotOptimize(T& value) noexcept
{
    // A value that fits a register is taken in one; a larger one, or one
    // that cannot be copied bit for bit, from memory. No choice between
    // the two: GCC 12 can lose the value of an operand both read and
    // written that is given one.
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*)) {
        asm volatile("" : "+r"(value) : : "memory");
    } else {
        asm volatile("" : "+m"(value) : : "memory");
    }
}
template <typename T>
inline void DoNotOptimize(const T& value) noexcept
{
    if constexpr (std::is_trivially_copyable_v<T> && sizeof(T) <= sizeof(void*)) {
        asm volatile("" : : "r"(value) : "memory");
    } else {
        asm volatile("" : : "m"(value) : "memory");
    }
}

}  // namespace timercheck
