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

// Relative, so that the installed headers find each other, never a
// header of the same name on a user's include path.
#include "../platform/message_box.h"
#include "../platform/types.h"
#include "currency.h"

namespace timercheck {
class Stopwatch;
}  // namespace timercheck

namespace timercheck::timing {

using platform::Boolean;
using platform::String;

class cTimer {
public:
    // Tests the counter, records its resolution and calibrates the cost of
    // one read. A counter that does not answer leaves HighResolution false
    // and raises nothing. Raises OverflowError only where the counter's
    // frequency times 10,000 or the calibration difference leaves the
    // Currency range, which no real counter reaches.
    cTimer();

    // Get the API overhead
    // The calibrated cost of one counter read, in counts / 10,000 (a cost of
    // 40 counts reads 0.004); 0 when the counter did not answer. It is one
    // sample, so it may land on an outlier: a counter-mode Interval then
    // comes out low, even negative for a short span.
    Currency APIOverhead() const noexcept { return mAPIOverhead; }

    // Tests the speed of the machine and displays a report in message box
    // Times Iteration passes of a checked integer loop with the counter
    // (whatever High says), shows the four-line report through
    // platform::ShowMessageBox and blocks on the caller's thread until the
    // box is closed; returns the loop's seconds less the calibrated read
    // cost, which may be 0 or negative and is not clamped. It moves the
    // counter-mode start to just before the loop: an Interval read after it
    // and before the next Reset measures from there. Raises OverflowError
    // for an Iteration of 65,536 or more (the loop's 32-bit sum overflows in
    // pass 65,536), before any box; raises FloatingPointError when the
    // frequency is 0 (no counter), before any box.
    double SpeedTest();

    // Returns/set the iteration number for test
    // SpeedTest's number of loop passes: 100 after construction; stored as
    // given, with no range test (0 or below runs no pass).
    void Iteration(std::int32_t vData) noexcept { mIteration = vData; }
    std::int32_t Iteration() const noexcept { return mIteration; }

    // Get the minimum resolution
    // "1/<counts per second> seconds" ("1/1000000000 seconds"), as built by
    // construction or the last successful counter-mode Reset; empty when
    // the counter has never answered.
    String Frequence() const { return mFrequence; }

    // Determines if high resolution timer exists
    // True (-1) when the latest counter test (construction, or a
    // counter-mode Reset) succeeded, False (0) otherwise.
    Boolean HighResolution() const noexcept { return mHighResolution; }

    // Returns/sets the type of timer used
    // Non-zero (True after construction) measures with the counter, 0 with
    // the millisecond tick count. Stored as given; takes effect at the next
    // Reset or Interval, and each mode keeps its own start.
    void High(Boolean vData) noexcept { mHigh = vData; }
    Boolean High() const noexcept { return mHigh; }

    // Starts the timer for the mesure
    // Counter mode reads the counter first and then its frequency, so the
    // frequency query and the text refresh fall inside the span that the
    // next Interval measures. A failed read sets HighResolution false and
    // raises nothing; the start is then whatever the failed read stored.
    // Tick mode takes the tick count. Raises nothing.
    void Reset();

    // Returns the time mesured wanted
    // The span since the last Reset of the current mode, without moving the
    // start. Counter mode: (stop - start - APIOverhead) counts / 10,000, not
    // seconds; divide the counts by the frequency for seconds (see the
    // README). It can come out negative for a span shorter than the
    // calibrated cost, and a failed read is not detected: the result is
    // then taken from whatever the read stored. Raises OverflowError when
    // the difference leaves the Currency range (a counter that jumped by
    // more than 2^63 counts); the result of the previous call is kept.
    // Tick mode: whole milliseconds. The tick count wraps at 2^32 ms (49.7
    // days) and the difference across that wrap is right, but it is taken
    // as a signed 32-bit count: a span over which the count passes 2^31
    // (about 24.9 days after the system started, and every 49.7 days after)
    // raises OverflowError, and without a tick-mode Reset since construction
    // the result is the tick count itself.
    Currency Interval();

    // The title of the speed test's report box: one line, the same on every
    // call.
    static constexpr char16_t kReportTitle[] = u"Speed test report";

    // The report box's style: the information icon and a single OK button.
    static constexpr std::uint32_t kReportStyle = platform::kMbIconInformation | platform::kMbOk;

    // The number of SpeedTest loop passes after construction.
    static constexpr std::int32_t kDefaultIteration = 100;

private:
    friend class timercheck::Stopwatch;

    // SpeedTest's measurement without its box: times Iteration passes of
    // the loop and returns the seconds less the calibrated read cost.
    double TimeSpeedLoop();

    // Reads the counter into mStartCount and tests the read; when it
    // succeeded, reads the frequency into mFrequency and builds mFrequence.
    // Sets mHighResolution to the outcome and returns it.
    bool StartCounter();

    // A counter-mode interval that ends at the reading `stop`: the span from
    // mStartCount less one read's calibrated cost. Raises OverflowError as
    // Interval does.
    Currency CountsTo(Currency stop) const { return (stop - mStartCount) - mAPIOverhead; }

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

}  // namespace timercheck::timing
