// The real speed test at 100, 6,553 and 65,535 passes with the real counter
// and a box that returns at once. Its time must grow in proportion to the
// count: a folded or vectorised loop would not. `loop_ns` is the time that
// SpeedTest itself measured between its two counter reads.

#include <benchmark/benchmark.h>

#include "timing/ctimer.h"

namespace {

void BM_SpeedTest(benchmark::State& state)
{
    timercheck::timing::cTimer timer;
    timer.Iteration(static_cast<std::int32_t>(state.range(0)));
    double measured = 0;
    for (auto _ : state) {
        measured += timer.SpeedTest();
    }
    state.counters["loop_ns"] = benchmark::Counter(measured * 1e9, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_SpeedTest)->Arg(100)->Arg(6'553)->Arg(65'535);

}  // namespace
