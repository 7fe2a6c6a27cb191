#include "timing/ctimer.h"

#include "platform/kernel32.h"
#include "platform/text.h"
#include "timing/checked.h"

namespace timercheck::timing {

cTimer::cTimer()
{
    mHigh = platform::True;
    mIteration = kDefaultIteration;
    if (!StartCounter()) return;
    // Two reads back to back: their difference is the cost of one read.
    platform::QueryPerformanceCounter(mStartCount.RawStorage());
    platform::QueryPerformanceCounter(mStopCount.RawStorage());
    mAPIOverhead = mStopCount - mStartCount;
}

void cTimer::Reset()
{
    if (mHigh == platform::False) {
        mStartTick = static_cast<std::int32_t>(platform::GetTickCount());
        return;
    }
    StartCounter();
}

Currency cTimer::Interval()
{
    if (mHigh == platform::False) {
        // Ticks from 2^31 on read as negative, as a signed 32-bit count.
        const auto now = static_cast<std::int32_t>(platform::GetTickCount());
        mInterval = Currency::FromInt32(CheckedSub(now, mStartTick));
        return mInterval;
    }
    platform::QueryPerformanceCounter(mStopCount.RawStorage());
    mInterval = CountsTo(mStopCount);
    return mInterval;
}

bool cTimer::StartCounter()
{
    // The start reading comes first; what follows falls inside the interval.
    if (!platform::CounterReadSucceeded(platform::QueryPerformanceCounter(mStartCount.RawStorage()))) {
        mHighResolution = platform::False;
        return false;
    }
    platform::QueryPerformanceFrequency(mFrequency.RawStorage());
    BuildFrequence();
    mHighResolution = platform::True;
    return true;
}

void cTimer::BuildFrequence()
{
    if (!mFrequence.empty() && mFrequency.Raw() == mFrequenceSource.Raw()) return;
    // The stored frequency times the scale: the counts per second as a whole value.
    constexpr auto kScale = static_cast<std::int16_t>(Currency::kScale);
    static_assert(kScale == Currency::kScale);
    mFrequence = u"1/" + platform::CurrencyToText(mFrequency * kScale) + u" seconds";
    mFrequenceSource = mFrequency;
}

}  // namespace timercheck::timing
