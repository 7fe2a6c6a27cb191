#include "timing/stopwatch.h"

#include "platform/kernel32.h"

namespace timercheck {

namespace {

std::int64_t CountsPerSecondNow()
{
    std::int64_t frequency = 0;
    platform::QueryPerformanceFrequency(&frequency);
    return frequency;
}

}  // namespace

Stopwatch::Stopwatch()
{
    Restart();
}

bool Stopwatch::HighResolution() const noexcept
{
    return mTimer.HighResolution() != platform::False;
}

std::chrono::nanoseconds Stopwatch::ReadCost() const noexcept
{
    return ToNanoseconds(mTimer.APIOverhead().Raw());
}

void Stopwatch::Restart()
{
    mTimer.Reset();
    mCountsPerSecond = HighResolution() ? CountsPerSecondNow() : 0;
    // A frequency that divides a billion (Linux's 10^9, Windows' usual
    // 10^7) makes a count so many nanoseconds: one multiply, or none.
    constexpr std::int64_t kBillion = 1'000'000'000;
    mNanosecondsPerCount = mCountsPerSecond > 0 && kBillion % mCountsPerSecond == 0 ? kBillion / mCountsPerSecond : 0;
}

std::chrono::nanoseconds Stopwatch::Elapsed()
{
    if (mCountsPerSecond <= 0) return std::chrono::nanoseconds{0};
    // cTimer's counter-mode Interval, read here without the call into it.
    std::int64_t now = 0;
    platform::QueryPerformanceCounter(&now);
    return ToNanoseconds(mTimer.CountsTo(timing::Currency::FromRaw(now)).Raw());
}

SpeedTestFigures Stopwatch::SpeedTest(std::int32_t passes)
{
    if (passes > kMostSpeedTestPasses) throw timing::OverflowError();
    mTimer.Iteration(passes);
    const double seconds = mTimer.TimeSpeedLoop();
    return {HighResolution(), mCountsPerSecond, ReadCost(), passes, std::chrono::duration<double>(seconds)};
}

std::chrono::nanoseconds Stopwatch::ToNanoseconds(std::int64_t counts) const noexcept
{
    if (mNanosecondsPerCount == 1) return std::chrono::nanoseconds(counts);
    if (std::int64_t ns = 0; mNanosecondsPerCount > 1 && !__builtin_mul_overflow(counts, mNanosecondsPerCount, &ns)) {
        return std::chrono::nanoseconds(ns);
    }
    if (mCountsPerSecond <= 0) return std::chrono::nanoseconds{0};
    // Whole seconds and the rest apart, so that no count of a real run
    // overflows on the way.
    const std::int64_t seconds = counts / mCountsPerSecond;
    const std::int64_t rest = counts % mCountsPerSecond;
    return std::chrono::seconds(seconds) + std::chrono::nanoseconds(rest * 1'000'000'000 / mCountsPerSecond);
}

}  // namespace timercheck
