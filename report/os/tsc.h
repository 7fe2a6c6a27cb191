#pragma once
// The CPU's time-stamp counter (x86-64), on every platform alike: whether
// the CPU reports it invariant (a constant rate in every power state, the
// same on every core), and a read with rdtscp, which waits for the
// instructions before it. Compiled for x86 only; elsewhere the CPU has
// none.

#include <chrono>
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
// when its read fails) over 50 ms, each end read between two TSC reads;
// none when a read of the reference failed or it did not advance.
template <typename ReferenceNs>
std::optional<double> TscHz(ReferenceNs referenceNs)
{
    const auto sample = [&referenceNs]() -> std::optional<std::pair<double, double>> {
        const std::int64_t before = ReadTsc();
        const std::optional<std::int64_t> ns = referenceNs();
        const std::int64_t after = ReadTsc();
        if (!ns) return std::nullopt;
        return std::pair<double, double>(static_cast<double>(before) + static_cast<double>(after - before) / 2,
                                         static_cast<double>(*ns));
    };
    const auto first = sample();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const auto last = sample();
    if (!first || !last || !(last->second > first->second)) return std::nullopt;
    return (last->first - first->first) / (last->second - first->second) * 1e9;
}

}  // namespace report::os
