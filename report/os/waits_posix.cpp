/*
 * Sleeps until an absolute count of the platform counter, with Ctrl-C able to end the sleep early.
 * The SIGINT handler sets only a flag, which the wait loop tests before each sleep. CatchInterrupt
 * has to run first for the signal to reach that handler.
 */
#include "report/os/waits.h"

#include <errno.h>
#include <signal.h>
#include <time.h>

#include <atomic>

#include "platform/posix_counter.h"

namespace report::os {

namespace {

std::atomic<bool> gInterrupted{false};
static_assert(std::atomic<bool>::is_always_lock_free, "read and written from a signal handler");

void OnInterrupt(int)
{
    gInterrupted = true;
}

}  // namespace

void CatchInterrupt()
{
    struct sigaction action {};
    action.sa_handler = OnInterrupt;
    sigemptyset(&action.sa_mask);
    // No SA_RESTART: the sleep returns EINTR, and the loop sees the flag.
    action.sa_flags = 0;
    sigaction(SIGINT, &action, nullptr);
}

bool Interrupted()
{
    return gInterrupted;
}

bool WaitForCount(std::int64_t deadline, std::int64_t frequency)
{
    // Counter counts become nanoseconds of the counter's own clock.
    using platform::kNanosecondsPerSecond;
    // Long double keeps the product from overflowing 64 bits. At a frequency of 10,000,000 a
    // deadline of 25,000,000 becomes 2.5 s: tv_sec 2 and tv_nsec 500,000,000.
    const long double nanoseconds = static_cast<long double>(deadline) * kNanosecondsPerSecond / frequency;
    timespec until{};
    until.tv_sec = static_cast<time_t>(nanoseconds / kNanosecondsPerSecond);
    until.tv_nsec = static_cast<long>(nanoseconds - static_cast<long double>(until.tv_sec) * kNanosecondsPerSecond);
    while (!gInterrupted) {
        const int result = clock_nanosleep(platform::kCounterClock, TIMER_ABSTIME, &until, nullptr);
        if (result == 0) return true;
        if (result != EINTR) return false;
    }
    return false;
}
}  // namespace report::os
