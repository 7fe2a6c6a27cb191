#pragma once
// The CPU's time-stamp counter (x86-64), on every platform alike: whether
// the CPU reports it invariant (a constant rate in every power state, the
// same on every core), and a read with rdtscp, which waits for the
// instructions before it. Compiled for x86 only; elsewhere the CPU has
// none.

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <optional>
#include <thread>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <x86intrin.h>
#endif

namespace report::os {

#if defined(__x86_64__) || defined(__i386__)

inline bool HasInvariantTsc()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (edx & (1u << 8)) != 0;
}

inline std::int64_t ReadTsc()
{
    unsigned processor = 0;
    return static_cast<std::int64_t>(__rdtscp(&processor));
}

#else

// Other architectures have no time-stamp counter: the row says it is
// missing, and nothing reads it.
inline bool HasInvariantTsc()
{
    return false;
}

inline std::int64_t ReadTsc()
{
    return 0;
}

#endif

// The name of the TSC's row in the Clocks section.
inline constexpr char kTscName[] = "TSC (rdtscp)";

// The TSC's rate in Hz against `referenceNs` (a clock in nanoseconds, none
// when its read fails) over 50 ms: each end is the narrowest of nine reads
// of the reference between two TSC reads, taken at its middle, since a
// single bracket (the first call of a clock is the slowest) comes out tens
// of ppm off. The rate is rounded to the digits that the brackets' widths
// leave: within a part per million or two. None when a read of the
// reference failed or it did not advance.
template <typename ReferenceNs>
std::optional<double> TscHz(ReferenceNs referenceNs)
{
    struct End {
        double tsc = 0, ns = 0, width = 0;
    };
    const auto end = [&referenceNs]() -> std::optional<End> {
        std::optional<End> best;
        for (int i = 0; i < 9; ++i) {
            const std::int64_t before = ReadTsc();
            const std::optional<std::int64_t> ns = referenceNs();
            const std::int64_t after = ReadTsc();
            if (!ns) return std::nullopt;
            const auto width = static_cast<double>(after - before);
            if (!best || width < best->width) {
                best = End{static_cast<double>(before) + width / 2, static_cast<double>(*ns), width};
            }
        }
        return best;
    };
    const std::optional<End> first = end();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::optional<End> last = end();
    if (!first || !last || !(last->ns > first->ns) || !(last->tsc > first->tsc)) return std::nullopt;
    const double hz = (last->tsc - first->tsc) / (last->ns - first->ns) * 1e9;
    // Each end's middle is good to half its width, in TSC counts.
    const double uncertaintyHz = hz * (first->width + last->width) / 2 / (last->tsc - first->tsc);
    const double step = std::pow(10.0, std::floor(std::log10(std::max(uncertaintyHz, 1.0))));
    return std::round(hz / step) * step;
}

}  // namespace report::os
