#pragma once
// A library of another project that measures with the installed timing
// component; built as a shared library, with the component linked in.

#include <string>

// Sleeps `milliseconds` and returns what cTimer measured, in seconds; -1
// where the counter did not answer.
double MeasureSleepSeconds(int milliseconds);

// The component's resolution text in UTF-8.
std::string CounterResolution();
