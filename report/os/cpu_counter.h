#pragma once
// The CPU's own counter, the cheapest clock a program can read: on x86-64
// the time-stamp counter, read with rdtscp (which waits for the
// instructions before it), where the CPU reports it invariant (a constant
// rate in every power state, the same on every core); on arm64 the
// generic timer's virtual count (CNTVCT_EL0, after an isb), whose
// frequency the CPU declares (CNTFRQ_EL0). The same on every platform;
// each architecture's code is compiled for it only, and elsewhere the
// row says that there is none.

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

inline constexpr char kCpuCounterName[] = "TSC (rdtscp)";
inline constexpr char kCpuCounterMissing[] = "the CPU reports no invariant time-stamp counter";

inline bool HasCpuCounter()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (__get_cpuid(0x80000007, &eax, &ebx, &ecx, &edx) == 0) return false;
    return (edx & (1u << 8)) != 0;
}

inline std::int64_t ReadCpuCounter()
{
    unsigned processor = 0;
    return static_cast<std::int64_t>(__rdtscp(&processor));
}

// The TSC declares no frequency: it is calibrated (CpuCounterHz).
inline std::optional<double> DeclaredCpuCounterHz()
{
    return std::nullopt;
}

#elif defined(__aarch64__)

inline constexpr char kCpuCounterName[] = "CNTVCT_EL0";
inline constexpr char kCpuCounterMissing[] = "the CPU declares no frequency for its generic timer";

inline std::optional<double> DeclaredCpuCounterHz()
{
    std::uint64_t hz = 0;
    asm volatile("mrs %0, cntfrq_el0" : "=r"(hz));
    return hz != 0 ? std::optional<double>(static_cast<double>(hz)) : std::nullopt;
}

inline bool HasCpuCounter()
{
    return DeclaredCpuCounterHz().has_value();
}

inline std::int64_t ReadCpuCounter()
{
    std::uint64_t count = 0;
    // The isb keeps the read from running ahead of the instructions before it.
    asm volatile("isb\n\tmrs %0, cntvct_el0" : "=r"(count) : : "memory");
    return static_cast<std::int64_t>(count);
}

#else

// Other architectures: the row says the counter is missing, and nothing
// reads it.
inline constexpr char kCpuCounterName[] = "CPU counter";
inline constexpr char kCpuCounterMissing[] = "the report reads no CPU counter on this architecture";

inline bool HasCpuCounter()
{
    return false;
}

inline std::int64_t ReadCpuCounter()
{
    return 0;
}

inline std::optional<double> DeclaredCpuCounterHz()
{
    return std::nullopt;
}

#endif

// The counter's rate in Hz against `referenceNs` (a clock in nanoseconds, none
// when its read fails) over 50 ms: each end is the narrowest of nine reads
// of the reference between two TSC reads, taken at its middle, since a
// single bracket (the first call of a clock is the slowest) comes out tens
// of ppm off. The rate is rounded to the digits that the brackets' widths
// leave: within a part per million or two. None when a read of the
// reference failed or it did not advance.
template <typename ReferenceNs>
std::optional<double> CpuCounterHz(ReferenceNs referenceNs)
{
    struct End {
        double tsc = 0, ns = 0, width = 0;
    };
    const auto end = [&referenceNs]() -> std::optional<End> {
        std::optional<End> best;
        for (int i = 0; i < 9; ++i) {
            const std::int64_t before = ReadCpuCounter();
            const std::optional<std::int64_t> ns = referenceNs();
            const std::int64_t after = ReadCpuCounter();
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
