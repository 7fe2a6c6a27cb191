#pragma once
// The threads of a run and their scheduling, and what is held for them
// for the whole run: the CPUs' wake-up latency and locked memory.

#include <cstdint>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <thread>
#include <vector>
#include "report/os/outcome.h"

namespace report::os {

// A thread's scheduling: "SCHED_OTHER" or "SCHED_FIFO" and its priority
// on Linux; the process's priority class ("normal", "high", "realtime")
// and the thread's priority on Windows, with a note when the class is not
// the one asked for.
struct Scheduling {
    std::string policy;
    int priority = 0;
    std::string note;
};

// What a measurement tuned as latency tools tune theirs (--tuned) asks
// for here, besides real-time scheduling: on Linux locked memory, the CPUs'
// wake-up latency held at 0 and a timer slack of 1 ns; on Windows a 1 ms
// system timer, the others having no meaning there.
struct TunedRequests {
    bool lockMemory = false;
    bool holdPmQos = false;
    bool slack = false;
    bool timerResolution = false;
};

// The stack that each thread of a run with locked memory gets, so that
// little is locked.
inline constexpr std::int64_t kLockedThreadStackBytes = std::int64_t{256} * 1024;

// The measuring threads. Each call acts on the calling thread unless it
// says otherwise.
class Threads {
public:
    virtual ~Threads() = default;

    // says otherwise.

    // Starts `body` on a thread of its own, given the thread's stop token;
    // a Failure where the system refuses a thread. The thread is joined
    // when its handle goes, after a stop is requested.
    virtual Outcome<std::jthread> StartThread(std::function<void(std::stop_token)> body) = 0;
    // The CPUs that the process may run on (its affinity), in order.
    virtual std::vector<int> AllowedCpus() = 0;
    // Pins the calling thread to `cpu`; a Failure that says why when refused.
    virtual Outcome<> PinToCpu(int cpu) = 0;
    // The CPU that the calling thread runs on now; -1 where unknown.
    virtual int CurrentCpu() = 0;
    // Asks for real-time scheduling at `priority` for the calling thread and
    // the threads that it starts from then on: SCHED_FIFO on Linux; the
    // real-time priority class for the process on Windows (which grants the
    // high class instead without the privilege to raise priorities). A
    // Failure when the request is refused outright (Linux).
    virtual Outcome<> RequestRealtime(int priority) = 0;
    // Puts the calling thread at ordinary scheduling (SCHED_OTHER, on
    // Linux), whatever the process asked for: a thread that keeps its CPU
    // busy must not shut out, at the same real-time priority, the thread
    // that will tell it to stop, nor a helper hold up a measuring thread's
    // wake-up. Nothing on Windows, which shares a CPU among threads of one
    // priority.
    virtual void LeaveRealtime() = 0;
    // Called first in each measuring thread: with `realtime`, makes it
    // time-critical where the priority is per thread (Windows).
    virtual void EnterMeasuringThread(bool realtime) = 0;
    virtual Scheduling CurrentScheduling(bool realtimeAsked) = 0;
    // The calling thread's timer slack in nanoseconds (Linux), which the
    // kernel may add to each of its sleeps; none on Windows, which has none.
    virtual std::optional<std::int64_t> TimerSlackNs() = 0;
    // Sets it; false where refused or not supported.
    virtual bool SetTimerSlackNs(std::int64_t ns) = 0;
    // Whether --slack can be had here: Windows has no timer slack.
    virtual Outcome<> TimerSlackAvailable() = 0;
    virtual TunedRequests WhatTunedAsks() = 0;

    // Power management and memory, held for the whole run.

    // The CPUs' wake-up latency in force now, in microseconds, from whatever
    // process holds it: what /dev/cpu_dma_latency reads (Linux, root's, as a
    // rule; kPmQosNoneUs where no one holds it); none where it cannot be read.
    virtual std::optional<std::int64_t> PmQosInForceUs() = 0;
    // Holds the CPUs' wake-up latency at `us` microseconds until the system
    // is destroyed, as latency tools do: /dev/cpu_dma_latency on Linux,
    // which keeps the CPUs out of idle states slower to leave. Windows has
    // no such request.
    virtual Outcome<> HoldPmQos(int us) = 0;
    // Locks the process's memory, now and to come (mlockall on Linux), so
    // that no page fault comes between a wake-up and its reading, with small
    // thread stacks (kLockedThreadStackBytes) and one allocation arena so
    // that little is locked; and checks that `moreBytes` more (what the
    // run's threads and figures will take) fit the locked-memory limit,
    // unless the process may lock without one. A Failure when refused or
    // when they would not fit, the memory then unlocked again; Windows has
    // no such call.
    virtual Outcome<> LockMemory(std::int64_t moreBytes) = 0;
};

}  // namespace report::os
