#include "report/os/platform_system.h"

#include <windows.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>

#include "platform/kernel32.h"

namespace report::os {

namespace {

// The numbers that the console's events stand for, as StopSignal gives
// them.
constexpr int kSigHup = 1;
constexpr int kSigInt = 2;
constexpr int kSigTerm = 15;
constexpr int kSigBreak = 21;

std::atomic<int> gStopSignal{0};
std::atomic<DWORD> gStopEvent{0};
std::atomic<bool> gStopWaits{false};
// Set by a stop, so that a wait in progress ends at once.
HANDLE gInterruptEvent = nullptr;
// Set once the report has been written.
HANDLE gReportWritten = nullptr;

// Windows gives a console process 5 s after the closing of its window
// (and 5 s or more at logoff and shutdown) before it ends it.
constexpr DWORD kReportGraceMs = 4'500;

bool Stopping()
{
    return gStopSignal != 0 || gStopWaits;
}

BOOL WINAPI OnConsoleControl(DWORD event)
{
    int signal = 0;
    switch (event) {
    case CTRL_C_EVENT: signal = kSigInt; break;
    case CTRL_BREAK_EVENT: signal = kSigBreak; break;
    case CTRL_CLOSE_EVENT: signal = kSigHup; break;
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT: signal = kSigTerm; break;
    default: return FALSE;
    }
    int none = 0;
    if (gStopSignal.compare_exchange_strong(none, signal)) gStopEvent = event;
    if (gInterruptEvent != nullptr) SetEvent(gInterruptEvent);
    if (event == CTRL_CLOSE_EVENT || event == CTRL_LOGOFF_EVENT || event == CTRL_SHUTDOWN_EVENT) {
        // The system ends the process once this returns: first the partial
        // report, then the main thread's own exit with the run's status,
        // which ends this thread too.
        if (gReportWritten != nullptr && WaitForSingleObject(gReportWritten, kReportGraceMs) == WAIT_OBJECT_0) {
            Sleep(kReportGraceMs);
        }
    }
    return TRUE;
}

// A high-resolution waitable timer (Windows 10 1803 and later), or a plain
// one where the system has none: one for each measuring thread, since a
// timer that several threads wait on wakes only one of them.
class ThreadTimer {
public:
    ThreadTimer()
    {
        constexpr DWORD kHighResolution = 0x00000002;  // CREATE_WAITABLE_TIMER_HIGH_RESOLUTION
        mHandle = CreateWaitableTimerExW(nullptr, nullptr, kHighResolution, TIMER_ALL_ACCESS);
        if (mHandle == nullptr) mHandle = CreateWaitableTimerW(nullptr, TRUE, nullptr);
    }
    ~ThreadTimer()
    {
        if (mHandle != nullptr) CloseHandle(mHandle);
    }
    ThreadTimer(const ThreadTimer&) = delete;
    ThreadTimer& operator=(const ThreadTimer&) = delete;
    HANDLE Handle() const { return mHandle; }

private:
    HANDLE mHandle = nullptr;
};

HANDLE WaitableTimer()
{
    static thread_local const ThreadTimer timer;
    return timer.Handle();
}

}  // namespace

void PlatformSystem::CatchStopSignals()
{
    gInterruptEvent = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    gReportWritten = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    SetConsoleCtrlHandler(OnConsoleControl, TRUE);
}

std::int64_t PlatformSystem::ContinuesSoFar()
{
    return 0;
}

int PlatformSystem::StopSignal()
{
    return gStopSignal;
}

const char* PlatformSystem::SignalName(int signal)
{
    if (signal != gStopSignal) return signal == kSigInt ? "SIGINT" : "a signal";
    switch (gStopEvent.load()) {
    case CTRL_C_EVENT: return "SIGINT";
    case CTRL_BREAK_EVENT: return "SIGBREAK";
    case CTRL_CLOSE_EVENT: return "CTRL_CLOSE_EVENT";
    case CTRL_LOGOFF_EVENT: return "CTRL_LOGOFF_EVENT";
    case CTRL_SHUTDOWN_EVENT: return "CTRL_SHUTDOWN_EVENT";
    default: return "a signal";
    }
}

// Console writes do not wait on a reader that has stopped: the writing
// is never cut short.
void PlatformSystem::WritingTheReport() {}

bool PlatformSystem::WritingCutShort()
{
    return false;
}

void PlatformSystem::StopWaits()
{
    gStopWaits = true;
    if (gInterruptEvent != nullptr) SetEvent(gInterruptEvent);
}

void PlatformSystem::EndAsBrokenPipe() {}

void PlatformSystem::ReportWritten()
{
    if (gReportWritten != nullptr) SetEvent(gReportWritten);
}

Outcome<WaitResult> PlatformSystem::WaitForCount(std::int64_t deadline, std::int64_t frequency, std::int64_t notAfterNs)
{
    // The timer takes relative times in 100 ns units, worked out afresh from
    // the counter before each wait, so the deadline stays absolute; each is
    // cut at the bound on the interrupt time, so that a counter that
    // stepped back cannot hold the wait.
    const HANDLE timer = WaitableTimer();
    while (!Stopping()) {
        std::int64_t now = 0;
        timercheck::platform::QueryPerformanceCounter(&now);
        if (now >= deadline) return WaitResult::Reached;
        // In 128 bits, so that no counter reading can overflow the sum; a
        // wait longer than a minute ends early and is taken up again.
        __extension__ typedef __int128 Wide;
        constexpr Wide kMinute = Wide{600'000'000};
        Wide units = (static_cast<Wide>(deadline) - now) * 10'000'000 / frequency;
        if (notAfterNs != kNoWaitBound) {
            const std::optional<std::int64_t> independent = IndependentClockNs();
            if (independent && *independent >= notAfterNs) return WaitResult::Overdue;
            if (independent) units = std::min<Wide>(units, (Wide{notAfterNs} - *independent + 99) / 100);
        }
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

std::int64_t PlatformSystem::RelativeSleepNs(std::int64_t ns)
{
    const std::int64_t ms = (ns + 500'000) / 1'000'000;
    return (ms < 1 ? 1 : ms) * 1'000'000;
}

Outcome<WaitResult> PlatformSystem::SleepFor(std::int64_t ns)
{
    if (Stopping()) return WaitResult::Stopped;
    const auto ms = static_cast<DWORD>(RelativeSleepNs(ns) / 1'000'000);
    if (gInterruptEvent == nullptr) {
        Sleep(ms);
    } else if (WaitForSingleObject(gInterruptEvent, ms) == WAIT_OBJECT_0) {
        return WaitResult::Stopped;
    }
    return Stopping() ? WaitResult::Stopped : WaitResult::Reached;
}

}  // namespace report::os
