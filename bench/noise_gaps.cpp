// An independent gap detector for the noise check's bench: pinned to CPU,
// it reads CLOCK_MONOTONIC (not the CPU's counter the report reads) in a
// tight loop for SECONDS and prints how many gaps between two readings
// were longer than THRESHOLD_NS, their total and the loop's span, and the
// same for the gaps under 10 ms (leaving out the real-time throttle's).
//
//   timercheck_noise_gaps CPU SECONDS [THRESHOLD_NS]

#include <sched.h>
#include <time.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

static std::int64_t Now()
{
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return std::int64_t{t.tv_sec} * 1'000'000'000 + t.tv_nsec;
}

int main(int argc, char** argv)
{
    if (argc < 3) return 2;
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(std::atoi(argv[1]), &set);
    if (sched_setaffinity(0, sizeof set, &set) != 0) return 1;
    const std::int64_t length = static_cast<std::int64_t>(std::atof(argv[2]) * 1e9);
    const std::int64_t threshold = argc > 3 ? std::atoll(argv[3]) : 1000;
    std::int64_t gaps = 0, total = 0, shortGaps = 0, shortTotal = 0;
    const std::int64_t start = Now();
    std::int64_t last = start;
    while (last - start < length) {
        const std::int64_t now = Now();
        if (now - last > threshold) {
            ++gaps;
            total += now - last;
            if (now - last < 10'000'000) {
                ++shortGaps;
                shortTotal += now - last;
            }
        }
        last = now;
    }
    std::printf("gaps %lld total_ns %lld span_ns %lld short_gaps %lld short_total_ns %lld\n",
                static_cast<long long>(gaps), static_cast<long long>(total), static_cast<long long>(last - start),
                static_cast<long long>(shortGaps), static_cast<long long>(shortTotal));
    return 0;
}
