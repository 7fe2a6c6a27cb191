// One counter read, and the empty measurement, against what a programmer
// would use instead.

#include <benchmark/benchmark.h>
#include <time.h>

#include <chrono>
#include <cstdint>

#if defined(__x86_64__)
#include <x86intrin.h>
#endif

#include "platform/kernel32.h"
#include "timing/ctimer.h"
#include "timing/stopwatch.h"

namespace {

void BM_QueryPerformanceCounter(benchmark::State& state)
{
    std::int64_t count = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(timercheck::platform::QueryPerformanceCounter(&count));
        benchmark::DoNotOptimize(count);
    }
}
BENCHMARK(BM_QueryPerformanceCounter);

void BM_ClockGettimeMonotonic(benchmark::State& state)
{
    timespec now;
    for (auto _ : state) {
        benchmark::DoNotOptimize(clock_gettime(CLOCK_MONOTONIC, &now));
        benchmark::DoNotOptimize(now);
    }
}
BENCHMARK(BM_ClockGettimeMonotonic);

void BM_SteadyClockNow(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(std::chrono::steady_clock::now());
}
BENCHMARK(BM_SteadyClockNow);

// The component's reads as a program makes them, one a measurement's end:
// cTimer's Interval (a counter read less the start and the read cost) and
// the Stopwatch's Elapsed (the same in nanoseconds).
void BM_cTimerInterval(benchmark::State& state)
{
    timercheck::timing::cTimer timer;
    for (auto _ : state) benchmark::DoNotOptimize(timer.Interval().Raw());
}
BENCHMARK(BM_cTimerInterval);

void BM_StopwatchElapsed(benchmark::State& state)
{
    timercheck::Stopwatch watch;
    for (auto _ : state) benchmark::DoNotOptimize(watch.Elapsed());
}
BENCHMARK(BM_StopwatchElapsed);

#if defined(__x86_64__)
void BM_Rdtsc(benchmark::State& state)
{
    for (auto _ : state) benchmark::DoNotOptimize(__rdtsc());
}
BENCHMARK(BM_Rdtsc);
#endif

// Reset then at once Interval: the result, converted to nanoseconds, is the
// bias of an empty measurement. Reported as the counter `empty_ns`.
void BM_EmptyMeasurement_cTimer(benchmark::State& state)
{
    timercheck::timing::cTimer timer;
    std::int64_t frequency = 0;
    timercheck::platform::QueryPerformanceFrequency(&frequency);
    double total = 0;
    for (auto _ : state) {
        timer.Reset();
        // The stored integer of a counter-mode interval is a count.
        total += static_cast<double>(timer.Interval().Raw()) * 1e9 / static_cast<double>(frequency);
    }
    state.counters["empty_ns"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EmptyMeasurement_cTimer);

void BM_EmptyMeasurement_SteadyClockPair(benchmark::State& state)
{
    double total = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const auto stop = std::chrono::steady_clock::now();
        total += std::chrono::duration<double, std::nano>(stop - start).count();
    }
    state.counters["empty_ns"] = benchmark::Counter(total, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_EmptyMeasurement_SteadyClockPair);

}  // namespace
