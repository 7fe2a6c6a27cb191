#include "report/os/platform_system.h"

#include <errno.h>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <csignal>
#include <time.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <optional>
#include <system_error>

#include "platform/posix/counter.h"

namespace report::os {

namespace {

std::atomic<int> gStopSignal{0};
static_assert(std::atomic<int>::is_always_lock_free, "read and written from a signal handler");
std::atomic<bool> gStopWaits{false};
std::atomic<std::int64_t> gContinues{0};
static_assert(std::atomic<std::int64_t>::is_always_lock_free, "written from a signal handler");
// The report is being written; a stop signal has cut the writing short.
std::atomic<bool> gWriting{false};
std::atomic<bool> gCutShort{false};

// The grace that the writing gets after a stop signal (half a second,
// so that the program ends within one), and how often a
// write that still blocks is interrupted after it.
constexpr std::int64_t kWritingGraceUs = 500'000;
constexpr std::int64_t kInterruptEveryUs = 100'000;

bool Stopping()
{
    return gStopSignal != 0 || gStopWaits;
}

// The timer that bounds the writing: SIGALRM, caught without SA_RESTART,
// so that a blocked write returns. Made with the handlers; set from the
// stop signal's handler (timer_settime may be called there).
timer_t gWritingTimer{};
std::atomic<bool> gWritingTimerMade{false};

// Interrupts the writing half a second from now, and every 0.1 s after it.
void BoundTheWriting()
{
    if (!gWritingTimerMade) return;
    itimerspec bound{};
    bound.it_value.tv_sec = kWritingGraceUs / 1'000'000;
    bound.it_value.tv_nsec = static_cast<long>(kWritingGraceUs % 1'000'000) * 1'000;
    bound.it_interval.tv_nsec = static_cast<long>(kInterruptEveryUs) * 1'000;
    timer_settime(gWritingTimer, 0, &bound, nullptr);
}

void OnStopSignal(int signal)
{
    int none = 0;
    if (gStopSignal.compare_exchange_strong(none, signal) && gWriting) BoundTheWriting();
}

void OnWritingBound(int)
{
    gCutShort = true;
}

void OnContinue(int)
{
    gContinues.fetch_add(1, std::memory_order_relaxed);
}

// The watchdog's signal only ends the sleep that it interrupts.
void OnWatchdog(int) {}

// The signal that a wait's watchdog sends its thread.
int WatchdogSignal()
{
    return SIGRTMIN;
}

// The independent clock, read as PlatformSystem::IndependentClockNs does.
std::optional<std::int64_t> RawNs()
{
    timespec raw{};
    std::int64_t ns = 0;
    if (clock_gettime(CLOCK_MONOTONIC_RAW, &raw) != 0 || !timercheck::platform::NanosecondsOf(raw, &ns)) {
        return std::nullopt;
    }
    return ns;
}

// Each waiting thread's watchdog: a timer on the kernel's own monotonic
// clock that signals that thread alone. It is set again only when a wait's
// bound lies beyond the time it is set for, and then kWaitBoundLagNs past
// that bound: a wait that ends on time costs no system call for it, and
// one that the counter would never end is interrupted at most that long
// after its bound. A timer that cannot be made leaves the waits unbounded.
class Watchdog {
public:
    ~Watchdog()
    {
        if (mMade) timer_delete(mTimer);
    }
    // Has the timer fire no earlier than kWaitBoundLagNs after `notAfterNs`
    // on the independent clock, reading it only when the timer is set.
    void Cover(std::int64_t notAfterNs)
    {
        if (notAfterNs <= mUntilNs) return;
        if (!mMade && !Make()) return;
        const std::optional<std::int64_t> now = RawNs();
        if (!now) return;
        mUntilNs = notAfterNs + kWaitBoundLagNs;
        const std::int64_t in = std::max<std::int64_t>(1, mUntilNs - *now);
        itimerspec once{};
        once.it_value.tv_sec = static_cast<time_t>(in / timercheck::platform::kNanosecondsPerSecond);
        once.it_value.tv_nsec = static_cast<long>(in % timercheck::platform::kNanosecondsPerSecond);
        timer_settime(mTimer, 0, &once, nullptr);
    }
    // After an interruption that was not past the bound: the timer may
    // have fired (the clocks' rates differ by a time service's slew), so
    // it is set afresh.
    void Renew(std::int64_t notAfterNs)
    {
        mUntilNs = INT64_MIN;
        Cover(notAfterNs);
    }
    // Past the bound: fires once more in kProbeNs, so that one more sleep
    // toward the deadline asks the system whether its own clock has
    // reached it (the sleep then ends at once) or not.
    bool Probe()
    {
        if (!mMade) return false;
        mUntilNs = INT64_MIN;
        itimerspec once{};
        once.it_value.tv_nsec = kProbeNs;
        return timer_settime(mTimer, 0, &once, nullptr) == 0;
    }

private:
    bool Make()
    {
        if (mFailed) return false;
        sigevent event{};
        event.sigev_notify = SIGEV_THREAD_ID;
        event.sigev_signo = WatchdogSignal();
        event._sigev_un._tid = static_cast<pid_t>(syscall(SYS_gettid));
        mMade = timer_create(CLOCK_MONOTONIC, &event, &mTimer) == 0;
        mFailed = !mMade;
        return mMade;
    }

    static constexpr long kProbeNs = 1'000'000;
    timer_t mTimer{};
    bool mMade = false, mFailed = false;
    std::int64_t mUntilNs = INT64_MIN;
};

thread_local Watchdog tWatchdog;

}  // namespace

void PlatformSystem::CatchStopSignals()
{
    struct sigaction action {};
    action.sa_handler = OnStopSignal;
    sigemptyset(&action.sa_mask);
    // Writes and reads resume after the handler; clock_nanosleep returns
    // EINTR whatever SA_RESTART says, and the loops below see the signal.
    action.sa_flags = SA_RESTART;
    // SIGPIPE sent as a signal stops the run as the others do; a pipe whose
    // reader has gone makes the write fail with EPIPE, and the program then
    // ends as SIGPIPE's default would (EndAsBrokenPipe).
    for (const int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE, SIGXCPU}) sigaction(signal, &action, nullptr);
    struct sigaction bound {};
    bound.sa_handler = OnWritingBound;
    sigemptyset(&bound.sa_mask);
    sigaction(SIGALRM, &bound, nullptr);
    sigevent alarm{};
    alarm.sigev_notify = SIGEV_SIGNAL;
    alarm.sigev_signo = SIGALRM;
    gWritingTimerMade = timer_create(CLOCK_MONOTONIC, &alarm, &gWritingTimer) == 0;
    // Beyond a file-size limit a write fails (EFBIG), and the report says
    // so, rather than the process ending with nothing said.
    std::signal(SIGXFSZ, SIG_IGN);
    // A continue only counts: the periods it fell in name the time stopped.
    struct sigaction resumed {};
    resumed.sa_handler = OnContinue;
    sigemptyset(&resumed.sa_mask);
    resumed.sa_flags = SA_RESTART;
    sigaction(SIGCONT, &resumed, nullptr);
    // The waits' watchdog: restarted calls go on where they were, and a
    // sleep ends (clock_nanosleep is never restarted after a handler).
    struct sigaction watchdog {};
    watchdog.sa_handler = OnWatchdog;
    sigemptyset(&watchdog.sa_mask);
    watchdog.sa_flags = SA_RESTART;
    sigaction(WatchdogSignal(), &watchdog, nullptr);
}

std::int64_t PlatformSystem::ContinuesSoFar()
{
    return gContinues.load(std::memory_order_relaxed);
}

int PlatformSystem::StopSignal()
{
    return gStopSignal;
}

void PlatformSystem::StopWaits()
{
    gStopWaits = true;
}

void PlatformSystem::WritingTheReport()
{
    gWriting = true;
    // A signal that came before the writing began bounds it from now.
    if (gStopSignal != 0) BoundTheWriting();
}

bool PlatformSystem::WritingCutShort()
{
    return gCutShort;
}

void PlatformSystem::ReportWritten()
{
    if (!gWritingTimerMade) return;
    const itimerspec none{};
    timer_settime(gWritingTimer, 0, &none, nullptr);
}

void PlatformSystem::EndAsBrokenPipe()
{
    // Quietly, by the signal, as a filter into a closed pipe ends.
    std::signal(SIGPIPE, SIG_DFL);
    sigset_t pipe;
    sigemptyset(&pipe);
    sigaddset(&pipe, SIGPIPE);
    pthread_sigmask(SIG_UNBLOCK, &pipe, nullptr);
    std::raise(SIGPIPE);
}

const char* PlatformSystem::SignalName(int signal)
{
    switch (signal) {
    case SIGINT: return "SIGINT";
    case SIGTERM: return "SIGTERM";
    case SIGHUP: return "SIGHUP";
    case SIGPIPE: return "SIGPIPE";
    case SIGXCPU: return "SIGXCPU";
    default: return "a signal";
    }
}

Outcome<WaitResult> PlatformSystem::WaitForCount(std::int64_t deadline, std::int64_t frequency, std::int64_t notAfterNs)
{
    // Counter counts become nanoseconds of the counter's own clock, exactly:
    // at the emulation's frequency the two are the same, and the wait of
    // each period needs no wide division.
    constexpr std::int64_t kSecond = timercheck::platform::kNanosecondsPerSecond;
    timespec until{};
    if (frequency == kSecond) {
        until.tv_sec = static_cast<time_t>(deadline / kSecond);
        until.tv_nsec = static_cast<long>(deadline % kSecond);
    } else {
        __extension__ typedef __int128 Wide;
        const Wide nanoseconds = static_cast<Wide>(deadline) * kSecond / frequency;
        until.tv_sec = static_cast<time_t>(nanoseconds / kSecond);
        until.tv_nsec = static_cast<long>(nanoseconds % kSecond);
    }
    if (until.tv_nsec < 0) {
        until.tv_sec -= 1;
        until.tv_nsec += kSecond;
    }
    if (notAfterNs != kNoWaitBound) tWatchdog.Cover(notAfterNs);
    bool probed = false;
    while (!Stopping()) {
        const int result = clock_nanosleep(timercheck::platform::kCounterClock, TIMER_ABSTIME, &until, nullptr);
        if (result == 0) return WaitResult::Reached;
        if (result != EINTR) return Failure(std::generic_category().message(result));
        if (notAfterNs == kNoWaitBound) continue;
        // Interrupted past the bound: by the watchdog, or by a continue
        // after a stop or a hold. One short sleep more tells the two apart:
        // it ends at once where the deadline has come by the system's own
        // clock.
        if (const std::optional<std::int64_t> now = RawNs(); now && *now >= notAfterNs) {
            if (probed || !tWatchdog.Probe()) return WaitResult::Overdue;
            probed = true;
        } else {
            tWatchdog.Renew(notAfterNs);
        }
    }
    return WaitResult::Stopped;
}

std::int64_t PlatformSystem::RelativeSleepNs(std::int64_t ns)
{
    return ns;
}

Outcome<WaitResult> PlatformSystem::SleepFor(std::int64_t ns)
{
    timespec left{};
    left.tv_sec = static_cast<time_t>(ns / timercheck::platform::kNanosecondsPerSecond);
    left.tv_nsec = static_cast<long>(ns % timercheck::platform::kNanosecondsPerSecond);
    while (!Stopping()) {
        const int result = clock_nanosleep(timercheck::platform::kCounterClock, 0, &left, &left);
        if (result == 0) return WaitResult::Reached;
        if (result != EINTR) return Failure(std::generic_category().message(result));
    }
    return WaitResult::Stopped;
}

}  // namespace report::os
