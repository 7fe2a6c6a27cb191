// A program of another project: measures a 20 ms sleep through the
// consumer library and checks that the figure is plausible.

#include <cstdio>

#include "measure.h"

int main()
{
    const double seconds = MeasureSleepSeconds(20);
    std::printf("resolution %s, a 20 ms sleep measured %.6f s\n", CounterResolution().c_str(), seconds);
    return seconds >= 0.020 && seconds < 2.0 ? 0 : 1;
}
