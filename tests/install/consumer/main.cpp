// A program of another project: measures a 20 ms sleep and the speed-test
// loop through the consumer library and checks that the figures are
// plausible.

#include <cstdio>

#include "measure.h"

int main()
{
    const double seconds = MeasureSleepSeconds(20);
    const double loop = SpeedTestSeconds();
    std::printf("resolution %s, a 20 ms sleep measured %.6f s, 1000 passes of the loop %.9f s\n",
                CounterResolution().c_str(), seconds, loop);
    return seconds >= 0.020 && seconds < 2.0 && loop >= -1e-3 && loop < 1.0 ? 0 : 1;
}
