// The clock half of the fault shim: an LD_PRELOAD library for the
// fault-injection tests of the real programs (timercheck, and alone
// timercheck-report, which has no Qt).
//
// It faults the clock calls that the program itself makes (calls from any
// library, Qt's own timers among them, pass untouched), as the environment
// asks:
//   TCF_MONO_FAIL_FROM=N     the program's N-th CLOCK_MONOTONIC read and every
//                            later one fail with EINVAL
//   TCF_MONO_SWING_FROM=N    from the N-th read on, readings alternate between
//   TCF_MONO_SWING_S=S       S seconds later and S seconds earlier
//   TCF_MONO_LIMIT_IN_S=S    readings reach the 64-bit nanosecond limit S
//                            seconds after the first one; the program's
//                            absolute sleeps on the clock keep their length
//   TCF_MONO_AT=N            the N-th read gives exactly S seconds, once
//   TCF_MONO_AT_S=S          (beyond 9223372036 the reading does not fit
//                            64-bit nanoseconds, so the counter read fails)
//   TCF_MONO_AT_WAIT=W       instead of the N-th read: the read that comes
//   TCF_MONO_AT_SKIP=K       K reads after the W-th sleep on the clock ended,
//                            of the thread that slept it (another thread's
//                            reads meanwhile, a sampler's, do not count)
//   TCF_MONO_FAIL_AT_WAIT=W  every read after the W-th sleep on the clock
//                            fails with EINVAL
//   TCF_MONO_SHIFT_AT_WAIT=W every reading after the W-th sleep on the clock
//   TCF_MONO_SHIFT_S=S       is S seconds later (earlier where negative): a
//                            clock that steps; the program's absolute sleeps
//                            on the clock keep their length (W=0: from the
//                            first read, a constant offset)
//   TCF_MONO_SHIFT_SLEEPS=0  with it, the sleeps do not follow the step: the
//                            counter then disagrees with the clock that the
//                            system sleeps on
//   TCF_BOOT_AHEAD_AT_WAIT=W CLOCK_BOOTTIME reads S seconds later after the
//   TCF_BOOT_AHEAD_S=S       W-th sleep on CLOCK_MONOTONIC ended: the machine
//                            was suspended for S seconds
//   TCF_WAIT_LONGER_AT=W     the W-th sleep on the clock lasts M ms longer
//   TCF_WAIT_LONGER_MS=M     than asked, as a thread that falls behind
//   TCF_LOCALTIME_FAIL=1     localtime_r() fails
// Faults keyed to the sleeps follow the program's own events, whatever the
// load on the machine; the sleeps are the system half's
// (fault_shim_system.cpp).
// With TCF_AFTER_BOX=1 (and the Qt half, fault_shim_qt.cpp) the read counts
// start when the report box closes.

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <time.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <mutex>

#include "fault_shim.h"

namespace {

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The address ranges of the main program's loaded segments.
struct Range {
    std::uintptr_t begin, end;
};
Range gProgram[16];
int gProgramRanges = 0;

int RecordMainProgram(dl_phdr_info* info, std::size_t, void*)
{
    for (int i = 0; i < info->dlpi_phnum && gProgramRanges < 16; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        gProgram[gProgramRanges++] = {begin, begin + header.p_memsz};
    }
    return 1;  // the first object listed is the main program
}

bool CalledByProgram(const void* returnAddress)
{
    static std::once_flag found;
    std::call_once(found, [] { dl_iterate_phdr(RecordMainProgram, nullptr); });
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    for (int i = 0; i < gProgramRanges; ++i) {
        if (address >= gProgram[i].begin && address < gProgram[i].end) return true;
    }
    return false;
}

std::atomic<std::int64_t> gMonotonicReads{0};
// The seconds that TCF_MONO_LIMIT_IN_S adds to every reading, once known;
// the program's absolute sleeps on the clock are taken back by as much.
std::atomic<time_t> gLimitShift{0};
std::atomic<bool> gBoxClosed{false};
// The seconds that TCF_MONO_SHIFT_S adds to the readings once they shift.
std::atomic<time_t> gStepShift{0};

// Set on the thread whose sleep was the TCF_MONO_AT_WAIT-th to end.
thread_local bool tSleptTheWait = false;

// Whether this read is the one of TCF_MONO_AT_WAIT and _SKIP: counted on
// the thread that slept that wait only, so that the faulted read is the
// same one however the other threads' reads fall meanwhile.
bool IsOneShotAfterWait()
{
    if (!tSleptTheWait) return false;
    static std::atomic<std::int64_t> readsAfter{0};
    return readsAfter++ == EnvNumber("TCF_MONO_AT_SKIP", 0);
}

int FaultMonotonic(timespec* reading)
{
    if (EnvNumber("TCF_AFTER_BOX", 0) != 0 && !gBoxClosed) return 0;
    const std::int64_t n = ++gMonotonicReads;
    if (n >= EnvNumber("TCF_MONO_FAIL_FROM", INT64_MAX)
        || WaitsEnded() >= EnvNumber("TCF_MONO_FAIL_AT_WAIT", INT64_MAX)) {
        errno = EINVAL;
        return -1;
    }
    if (const std::int64_t at = EnvNumber("TCF_MONO_SHIFT_AT_WAIT", -1); at >= 0 && WaitsEnded() >= at) {
        gStepShift = static_cast<time_t>(EnvNumber("TCF_MONO_SHIFT_S", 0));
        reading->tv_sec += gStepShift;
        return 0;
    }
    if (const std::int64_t margin = EnvNumber("TCF_MONO_LIMIT_IN_S", -1); margin >= 0) {
        // Readings that reach the largest 64-bit count of nanoseconds
        // (9,223,372,036.854775807 s) `margin` seconds after the first one.
        if (gLimitShift == 0) gLimitShift = static_cast<time_t>(9'223'372'036 - margin) - reading->tv_sec;
        reading->tv_sec += gLimitShift;
        return 0;
    }
    if (n == EnvNumber("TCF_MONO_AT", 0) || IsOneShotAfterWait()) {
        reading->tv_sec = static_cast<time_t>(EnvNumber("TCF_MONO_AT_S", 0));
        reading->tv_nsec = 0;
        return 0;
    }
    if (const std::int64_t swingFrom = EnvNumber("TCF_MONO_SWING_FROM", INT64_MAX); n >= swingFrom) {
        const std::int64_t swing = EnvNumber("TCF_MONO_SWING_S", 0);
        reading->tv_sec += static_cast<time_t>((n - swingFrom) % 2 == 0 ? swing : -swing);
    }
    return 0;
}

}  // namespace

void MarkBoxClosed()
{
    gBoxClosed = true;
}

extern "C" {

int clock_gettime(clockid_t clock, timespec* reading)
{
    static const auto real = Next<int (*)(clockid_t, timespec*)>("clock_gettime");
    const int result = real(clock, reading);
    if (result != 0 || !CalledByProgram(__builtin_return_address(0))) return result;
    if (clock == CLOCK_BOOTTIME) {
        const std::int64_t at = EnvNumber("TCF_BOOT_AHEAD_AT_WAIT", -1);
        if (at >= 0 && WaitsEnded() >= at) reading->tv_sec += static_cast<time_t>(EnvNumber("TCF_BOOT_AHEAD_S", 0));
        return result;
    }
    if (clock != CLOCK_MONOTONIC) return result;
    return FaultMonotonic(reading);
}

int clock_nanosleep(clockid_t clock, int flags, const timespec* until, timespec* remaining)
{
    static const auto real = Next<int (*)(clockid_t, int, const timespec*, timespec*)>("clock_nanosleep");
    if (clock != CLOCK_MONOTONIC || !CalledByProgram(__builtin_return_address(0))) {
        return real(clock, flags, until, remaining);
    }
    if (BeginWait()) return EINVAL;
    int result = 0;
    const time_t followed = EnvNumber("TCF_MONO_SHIFT_SLEEPS", 1) != 0 ? gStepShift.load() : 0;
    if ((flags & TIMER_ABSTIME) != 0 && (gLimitShift != 0 || followed != 0)) {
        timespec real_until = *until;
        real_until.tv_sec -= gLimitShift + followed;
        result = real(clock, flags, &real_until, remaining);
    } else {
        result = real(clock, flags, until, remaining);
    }
    if (result == 0 && WaitsBegun() == EnvNumber("TCF_WAIT_LONGER_AT", -1)) {
        const std::int64_t ms = EnvNumber("TCF_WAIT_LONGER_MS", 0);
        timespec longer{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000 * 1'000'000)};
        // Whole, whatever signal comes meanwhile (the program's own wait
        // watchdog among them).
        while (real(CLOCK_MONOTONIC, 0, &longer, &longer) == EINTR) {}
    }
    if (EndWait() == EnvNumber("TCF_MONO_AT_WAIT", -1)) tSleptTheWait = true;
    return result;
}

tm* localtime_r(const time_t* when, tm* out)
{
    static const auto real = Next<tm* (*)(const time_t*, tm*)>("localtime_r");
    if (EnvNumber("TCF_LOCALTIME_FAIL", 0) != 0 && CalledByProgram(__builtin_return_address(0))) {
        errno = EOVERFLOW;
        return nullptr;
    }
    return real(when, out);
}

}  // extern "C"
