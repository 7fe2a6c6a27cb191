// A known source of noise for the noise check's tests: a SCHED_FIFO thread
// pinned to one CPU that takes it for BUSY microseconds every PERIOD
// microseconds, RUNS times. It prints "ready" once it runs at its
// priority, and at its end how long it held the CPU in a typical turn: the
// median, over its turns, of the time from each deadline to the end of its
// busy time ("held_ns 52000 runs 100"). A median, not a mean: on a crowded
// machine a few turns whose wake-up came late (the vCPU away, another
// real-time thread first) would otherwise move it far from the turns that
// the report sees. It exits 77 where real-time scheduling is refused.
//
//   noise_source CPU PERIOD_US BUSY_US RUNS [PRIORITY]

#include <pthread.h>
#include <sched.h>
#include <time.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace {

std::int64_t Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 5) {
        std::fprintf(stderr, "usage: noise_source CPU PERIOD_US BUSY_US RUNS [PRIORITY]\n");
        return 2;
    }
    const int cpu = std::atoi(argv[1]);
    const std::int64_t periodNs = std::atoll(argv[2]) * 1000;
    const std::int64_t busyNs = std::atoll(argv[3]) * 1000;
    const std::int64_t runs = std::atoll(argv[4]);
    const int priority = argc > 5 ? std::atoi(argv[5]) : 90;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(cpu, &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) {
        std::perror("noise_source: sched_setaffinity");
        return 1;
    }
    sched_param parameters{};
    parameters.sched_priority = priority;
    if (sched_setscheduler(0, SCHED_FIFO, &parameters) != 0) {
        std::perror("noise_source: SCHED_FIFO refused");
        return 77;
    }
    std::printf("ready\n");
    std::fflush(stdout);
    std::vector<std::int64_t> held;
    held.reserve(static_cast<std::size_t>(std::max<std::int64_t>(runs, 0)));
    std::int64_t next = Now() + periodNs;
    for (std::int64_t run = 0; run < runs; ++run, next += periodNs) {
        const timespec due{static_cast<time_t>(next / 1'000'000'000), static_cast<long>(next % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &due, nullptr) != 0) {}
        const std::int64_t woke = Now();
        std::int64_t now = woke;
        while (now - woke < busyNs) now = Now();
        held.push_back(now - std::min(next, woke));
    }
    std::int64_t medianNs = 0;
    if (!held.empty()) {
        const auto middle = held.begin() + static_cast<std::ptrdiff_t>(held.size() / 2);
        std::nth_element(held.begin(), middle, held.end());
        medianNs = *middle;
    }
    std::printf("held_ns %lld runs %lld\n", static_cast<long long>(medianNs), static_cast<long long>(runs));
    return 0;
}
