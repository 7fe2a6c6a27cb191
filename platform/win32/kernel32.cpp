// The counter calls on Windows: the real kernel32 functions, each result
// written straight into the caller's field.

#include <windows.h>

#include "platform/kernel32.h"

namespace timercheck::platform {

static_assert(sizeof(LARGE_INTEGER) == sizeof(std::int64_t));

std::int32_t QueryPerformanceCounter(std::int64_t* count) noexcept
{
    return ::QueryPerformanceCounter(reinterpret_cast<LARGE_INTEGER*>(count));
}

std::int32_t QueryPerformanceFrequency(std::int64_t* frequency) noexcept
{
    return ::QueryPerformanceFrequency(reinterpret_cast<LARGE_INTEGER*>(frequency));
}

std::uint32_t GetTickCount() noexcept
{
    return ::GetTickCount();
}

}  // namespace timercheck::platform
