#pragma once
// A library of another project that measures with the installed timing
// component; built as a shared library, with the component linked in.
// It has headers of its own named as the library's (include/platform/,
// include/timing/) on its include path.

#include <string>

// Sleeps `milliseconds` and returns what the Stopwatch measured, in
// seconds; -1 where the counter did not answer.
double MeasureSleepSeconds(int milliseconds);

// The seconds of 1,000 passes of the component's speed-test loop, with no
// box; -1 where the counter did not answer.
double SpeedTestSeconds();

// The component's resolution text in UTF-8 ("none" without a counter).
std::string CounterResolution();
