#pragma once
// cTimer: a reusable stopwatch over the operating system's high-resolution
// performance counter (counter mode, the default) or its millisecond tick
// count (tick mode).
//
// Construction tests whether the counter answers, records its resolution as
// a text and calibrates the cost of one counter read, which every
// counter-mode measurement then takes off. Counter readings are held as raw
// counts in Currency fields, so counter-mode values are counts / 10,000: not
// seconds. Tick-mode intervals are whole milliseconds.
//
// Use: construct; optionally set High or Iteration; Reset to start; Interval
// as often as wanted, each measuring from the same start; Reset to start anew.
// One instance serves one caller at a time. Members raise OverflowError and
// FloatingPointError (timing/errors.h) and catch nothing.

#include <cstdint>

#include "platform/message_box.h"
#include "platform/types.h"
#include "timing/currency.h"

namespace timing {

using platform::Boolean;
using platform::String;

class cTimer {
public:
    // Tests the counter, records its resolution and calibrates the cost of
    // one read. A counter that does not answer leaves HighResolution false.
    cTimer();

    // Get the API overhead
    Currency APIOverhead() const noexcept { return mAPIOverhead; }

    // Tests the speed of the machine and displays a report in message box
    double SpeedTest();

    // Returns/set the iteration number for test
    void Iteration(std::int32_t vData) noexcept { mIteration = vData; }
    std::int32_t Iteration() const noexcept { return mIteration; }

    // Get the minimum resolution
    String Frequence() const { return mFrequence; }

    // Determines if high resolution timer exists
    Boolean HighResolution() const noexcept { return mHighResolution; }

    // Returns/sets the type of timer used
    void High(Boolean vData) noexcept { mHigh = vData; }
    Boolean High() const noexcept { return mHigh; }

    // Starts the timer for the mesure
    void Reset();

    // Returns the time mesured wanted
    Currency Interval();

    // The title of the speed test's report box: one line, the same on every
    // call.
    static constexpr char16_t kReportTitle[] = u"Speed test report";

    // The report box's style: the information icon and a single OK button.
    static constexpr std::uint32_t kReportStyle = platform::kMbIconInformation | platform::kMbOk;

    // The number of SpeedTest loop passes after construction.
    static constexpr std::int32_t kDefaultIteration = 100;

private:
    // Sets mFrequence to "1/<counts per second> seconds". The text is kept
    // while the frequency stays the one it was built from, so that a Reset
    // adds no text work to the interval it starts.
    void BuildFrequence();

    Currency mInterval;
    Boolean mHigh = platform::False;
    Boolean mHighResolution = platform::False;
    String mFrequence;
    Currency mAPIOverhead;
    std::int32_t mIteration = 0;
    std::int32_t mStartTick = 0;
    Currency mFrequency;
    Currency mStartCount;
    Currency mStopCount;
    // The frequency that mFrequence was last built from.
    Currency mFrequenceSource;
};

}  // namespace timing
