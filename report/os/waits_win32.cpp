#include "report/os/waits.h"

#include <windows.h>

#include <atomic>

#include "platform/kernel32.h"

namespace report::os {

namespace {

constexpr int kSigInt = 2;

std::atomic<int> gStopSignal{0};
// Set by Ctrl-C, so that a wait in progress ends at once.
HANDLE gInterruptEvent = nullptr;

BOOL WINAPI OnConsoleControl(DWORD event)
{
    if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
    int none = 0;
    gStopSignal.compare_exchange_strong(none, kSigInt);
    if (gInterruptEvent != nullptr) SetEvent(gInterruptEvent);
    return TRUE;
}

// A high-resolution waitable timer (Windows 10 1803 and later), or a plain
// one where the system has none.
HANDLE WaitableTimer()
{
    constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
    static const HANDLE timer = [] {
        HANDLE made = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
        return made != nullptr ? made : CreateWaitableTimerW(nullptr, TRUE, nullptr);
    }();
    return timer;
}

}  // namespace

void CatchStopSignals()
{
    gInterruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

int StopSignal()
{
    return gStopSignal;
}

const char* SignalName(int signal)
{
    return signal == kSigInt ? "SIGINT" : "a signal";
}

WaitResult WaitForCount(std::int64_t deadline, std::int64_t frequency)
{
    // The timer takes relative times in 100 ns units, worked out afresh from
    // the counter before each wait, so the deadline stays absolute.
    const HANDLE timer = WaitableTimer();
    while (gStopSignal == 0) {
        std::int64_t now = 0;
        platform::QueryPerformanceCounter(&now);
        if (now >= deadline) return WaitResult::Reached;
        // In 128 bits, so that no counter reading can overflow the sum; a
        // wait longer than a minute ends early and is taken up again.
        __extension__ typedef __int128 Wide;
        constexpr Wide kMinute = Wide{600'000'000};
        const Wide units = (static_cast<Wide>(deadline) - now) * 10'000'000 / frequency;
        LARGE_INTEGER due;
        due.QuadPart = -static_cast<LONGLONG>(units < 1 ? 1 : units > kMinute ? kMinute : units);
        if (timer == nullptr || !SetWaitableTimer(timer, &due, 0, nullptr, nullptr, FALSE)) {
            Sleep(1);
            continue;
        }
        const HANDLE handles[2] = {timer, gInterruptEvent};
        WaitForMultipleObjects(gInterruptEvent != nullptr ? 2 : 1, handles, FALSE, INFINITE);
    }
    return WaitResult::Stopped;
}

std::int64_t RelativeSleepNs(std::int64_t ns)
{
    const std::int64_t ms = (ns + 500'000) / 1'000'000;
    return (ms < 1 ? 1 : ms) * 1'000'000;
}

WaitResult SleepFor(std::int64_t ns)
{
    if (gStopSignal != 0) return WaitResult::Stopped;
    const auto ms = static_cast<DWORD>(RelativeSleepNs(ns) / 1'000'000);
    if (gInterruptEvent == nullptr) {
        Sleep(ms);
    } else if (WaitForSingleObject(gInterruptEvent, ms) == WAIT_OBJECT_0) {
        return WaitResult::Stopped;
    }
    return gStopSignal != 0 ? WaitResult::Stopped : WaitResult::Reached;
}

}  // namespace report::os
