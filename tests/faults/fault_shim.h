#pragma once
// What the two halves of the fault shim share.

#include <cstdint>
#include <cstdlib>

// The number that the environment variable `name` holds, or `otherwise`.
inline std::int64_t EnvNumber(const char* name, std::int64_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoll(value, nullptr, 10) : otherwise;
}

// Called by the Qt half when the report box has closed (TCF_AFTER_BOX).
void MarkBoxClosed();

// The system half (fault_shim_system.cpp) hears of the program's sleeps on
// CLOCK_MONOTONIC from the clock half: BeginWait before each, true when it
// is to fail; EndWait after each, which gives the count of those that
// returned, as WaitsEnded does.
bool BeginWait();
std::int64_t EndWait();
std::int64_t WaitsEnded();
std::int64_t WaitsBegun();
