#pragma once
// The CPU's time-stamp counter (x86-64), on every platform alike: whether
// the CPU reports it invariant (a constant rate in every power state, the
// same on every core), and a read with rdtscp, which waits for the
// instructions before it.

#include <cpuid.h>
#include <x86intrin.h>

#include <cstdint>

namespace report::os {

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

}  // namespace report::os
