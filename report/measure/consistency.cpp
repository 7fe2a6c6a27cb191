#include "report/measure/consistency.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

namespace report {

namespace {

// How often the check looks for a stop request.
constexpr std::int64_t kStopPollNs = 10'000'000;
// A longer gap between two looks is time that the process was stopped or
// held: far more than a loaded machine keeps a sleeping thread waiting.
constexpr double kHeldGapSeconds = 0.25;
// A suspend grows by more than this between two reads of the clocks.
constexpr std::int64_t kSuspendedNoiseNs = 1'000'000;

// What one thread counted; added up once all have ended, so that no count
// is shared while they run.
struct ThreadCounts {
    std::int64_t reads = 0, failedReads = 0, handoffs = 0, inversions = 0, largest = 0;
};

// Where the threads wait, asleep, until all have started and the check
// begins.
class StartGate {
public:
    void Arrive()
    {
        {
            const std::lock_guard<std::mutex> held(mMutex);
            ++mArrived;
        }
        mChanged.notify_all();
    }
    void AwaitArrivals(std::size_t count)
    {
        std::unique_lock<std::mutex> held(mMutex);
        mChanged.wait(held, [&] { return mArrived >= count; });
    }
    void Open()
    {
        {
            const std::lock_guard<std::mutex> held(mMutex);
            mOpen = true;
        }
        mChanged.notify_all();
    }
    void AwaitOpen()
    {
        std::unique_lock<std::mutex> held(mMutex);
        mChanged.wait(held, [&] { return mOpen; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::size_t mArrived = 0;
    bool mOpen = false;
};

// A flag that one thread raises and another waits for, asleep: a pair's
// turn, or the end of a thread's part of it. A mutex and a condition
// variable rather than a semaphore, whose wait in this C++ library can
// miss its wake-up.
class Signal {
public:
    void Raise()
    {
        {
            const std::lock_guard<std::mutex> held(mMutex);
            ++mRaised;
        }
        mChanged.notify_all();
    }
    // Waits until it has been raised `times` times since the last wait.
    void Await(int times = 1)
    {
        std::unique_lock<std::mutex> held(mMutex);
        mChanged.wait(held, [&] { return mRaised >= times; });
        mRaised -= times;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mRaised = 0;
};

// The slot's value before any thread has stored a reading.
constexpr std::int64_t kNoReading = INT64_MIN;

// One thread's part of the check until `stop`, its counts added to `own`.
// A lock-free order of the readings: the thread loads the last stored
// reading, reads the clock, and stores its reading only if the slot still
// holds what it loaded. Its reading then came after the one it replaces,
// which was read before it was stored; a reading below it is an
// inversion. A store that loses the race is let go and the thread reads
// again: contention costs reads, never a wait.
void ReadUntil(std::optional<std::int64_t> (*read)(), std::atomic<std::int64_t>& last, const std::atomic<bool>& stop,
               ThreadCounts& own)
{
    std::int64_t mine = kNoReading;  // this thread's last stored reading
    while (!stop.load(std::memory_order_relaxed)) {
        std::int64_t before = last.load(std::memory_order_acquire);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const std::optional<std::int64_t> reading = read();
        if (!reading) {
            ++own.failedReads;
            continue;
        }
        if (!last.compare_exchange_strong(before, *reading, std::memory_order_acq_rel)) continue;
        ++own.reads;
        if (before == kNoReading) {
            mine = *reading;
            continue;
        }
        // Another thread's reading before this one (an equal reading of
        // this thread's is taken as its own).
        if (before != mine) ++own.handoffs;
        if (*reading < before) {
            ++own.inversions;
            own.largest = std::max(own.largest, before - *reading);
        }
        mine = *reading;
    }
}

// The check's time so far: by the independent clock, so that a clock
// under test that fails or jumps cannot make the check run for ever, or by
// the program's steady clock where the independent one has no reading.
class CheckTime {
public:
    explicit CheckTime(os::Clocks& clocks)
        : mClocks(clocks), mBegan(clocks.IndependentClockNs()), mSteadyBegan(clocks.SteadyNs())
    {}
    double Seconds() const
    {
        if (mBegan) {
            if (const std::optional<std::int64_t> now = mClocks.IndependentClockNs()) {
                return static_cast<double>(*now - *mBegan) / 1e9;
            }
        }
        return static_cast<double>(mClocks.SteadyNs() - mSteadyBegan) / 1e9;
    }

private:
    os::Clocks& mClocks;
    const std::optional<std::int64_t> mBegan;
    const std::int64_t mSteadyBegan;
};

// One thread's part of a pair's turn until `stop`: the two threads read
// in strict alternation, each waiting for `turn` to name it, so that
// every reading follows the other CPU's (a hand-off: the comparison that
// can find an inversion) and neither starves the other, as a fast winner
// of the lock-free order can. `last` holds the other's latest reading,
// none after a failed read, which passes the turn without one.
void AlternateUntil(std::optional<std::int64_t> (*read)(), std::atomic<std::int64_t>& last,
                    std::atomic<std::size_t>& turn, std::size_t me, std::size_t other, const std::atomic<bool>& stop,
                    ThreadCounts& own)
{
    while (!stop.load(std::memory_order_relaxed)) {
        if (turn.load(std::memory_order_acquire) != me) continue;
        const std::int64_t before = last.load(std::memory_order_relaxed);
        std::atomic_thread_fence(std::memory_order_seq_cst);
        const std::optional<std::int64_t> reading = read();
        if (!reading) {
            ++own.failedReads;
            last.store(kNoReading, std::memory_order_relaxed);
        } else {
            ++own.reads;
            if (before != kNoReading) {
                ++own.handoffs;
                if (*reading < before) {
                    ++own.inversions;
                    own.largest = std::max(own.largest, before - *reading);
                }
            }
            last.store(*reading, std::memory_order_relaxed);
        }
        turn.store(other, std::memory_order_release);
    }
}

// The time that a check lost to a stop or a hold of the process, or a
// suspend of the machine: a gap between two looks that both the
// independent and the steady clock saw (the first alone may run fast,
// the second may have stepped), and the suspended time that the system
// counts; a continue after a stop too short for a gap still names one.
class HoldWatch {
public:
    explicit HoldWatch(os::Clocks& clocks)
        : mClocks(clocks), mBefore(clocks.InterruptionsSoFar()), mSteady(clocks.SteadyNs())
    {}
    // A look at `elapsed` seconds by the independent clock.
    void Look(double elapsed)
    {
        const std::int64_t now = mClocks.SteadyNs();
        const double steadyGap = static_cast<double>(now - mSteady) / 1e9;
        if (elapsed - mLast > kHeldGapSeconds && steadyGap > kHeldGapSeconds)
            mHeld += std::min(elapsed - mLast, steadyGap);
        mLast = elapsed;
        mSteady = now;
    }
    double HeldSeconds() const
    {
        const Interruptions after = mClocks.InterruptionsSoFar();
        double held = mHeld;
        if (mBefore.suspendedNs && after.suspendedNs
            && *after.suspendedNs - *mBefore.suspendedNs >= kSuspendedNoiseNs) {
            held += static_cast<double>(*after.suspendedNs - *mBefore.suspendedNs) / 1e9;
        }
        if (held == 0 && after.continues != mBefore.continues) held = kHeldGapSeconds;
        return held;
    }

private:
    os::Clocks& mClocks;
    const Interruptions mBefore;
    std::int64_t mSteady;
    double mLast = 0;
    double mHeld = 0;
};

// A turn of the check: `each` seconds by `watch`, looking for holds and a
// stop signal (which sets `stopped`); how long it took.
double Turn(os::Waits& waits, const CheckTime& watch, HoldWatch& hold, double each, bool& stopped)
{
    const double from = watch.Seconds();
    double elapsed = from;
    for (; elapsed - from < each; elapsed = watch.Seconds()) {
        hold.Look(elapsed);
        if (waits.StopSignal() != 0) {
            stopped = true;
            break;
        }
        const auto left = static_cast<std::int64_t>(std::max(0.0, each - (elapsed - from)) * 1e9);
        waits.Pause(std::clamp<std::int64_t>(left, 1, kStopPollNs));
    }
    return elapsed - from;
}

// Starts one thread a CPU of `cpus`, each pinned to its CPU at ordinary
// scheduling before it runs `body(i)`; `pinned[i]` says whether it was, and
// `refused[i]` why not. A thread that cannot be started is the Failure,
// once `end()` has told those started to end and they have been joined:
// they use `body`, which the caller's return takes away.
template <typename Body, typename End>
Outcome<> StartPinned(os::Threads& threads, const std::vector<int>& cpus, const Body& body, std::vector<char>& pinned,
                      std::vector<std::string>& refused, std::vector<std::jthread>& started, const End& end)
{
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        Outcome<std::jthread> thread =
            threads.StartThread([&threads, &cpus, &body, &pinned, &refused, i](const std::stop_token&) {
                threads.LeaveRealtime();
                if (const Outcome<> pin = threads.PinToCpu(cpus[i])) {
                    pinned[i] = 1;
                } else {
                    refused[i] = pin.Failed().reason;
                }
                body(i);
            });
        if (!thread) {
            end();
            for (auto& running : started) running.join();
            return Failure("cannot start the thread for CPU " + std::to_string(cpus[i]) + ": "
                           + thread.Failed().reason);
        }
        started.push_back(std::move(*thread));
    }
    return {};
}

}  // namespace

Outcome<Consistency> CheckConsistency(ConsistencySystem system, const std::string& clock, double nsPerUnit,
                                      std::optional<std::int64_t> (*read)(), const std::vector<int>& cpus,
                                      double seconds)
{
    std::atomic<std::int64_t> last{kNoReading};
    std::vector<ThreadCounts> counts(cpus.size());
    StartGate gate;
    std::atomic<bool> stop{false};
    // Per thread: whether it was pinned, and why not.
    std::vector<char> pinned(cpus.size(), 0);
    std::vector<std::string> refused(cpus.size());
    // Joined on every way out, the failed start of a later thread included,
    // once `stop` is set.
    std::vector<std::jthread> threads;
    const auto release = [&] {
        stop = true;
        gate.Open();
    };
    // Watched for holds from before its threads start.
    const CheckTime watch(system.clocks);
    HoldWatch hold(system.clocks);
    const auto body = [&](std::size_t i) {
        // All threads start together, so that each contends from the
        // first read; until then they sleep.
        gate.Arrive();
        gate.AwaitOpen();
        if (!pinned[i]) return;
        ThreadCounts own;
        ReadUntil(read, last, stop, own);
        counts[i] = own;
    };
    if (Outcome<> started = StartPinned(system.threads, cpus, body, pinned, refused, threads, release); !started) {
        return started.Failed();
    }
    gate.AwaitArrivals(threads.size());
    Consistency result;
    result.clock = clock;
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        (pinned[i] ? result.cpus : result.unpinned).push_back(cpus[i]);
        if (!pinned[i] && result.pinError.empty()) result.pinError = refused[i];
    }
    // With fewer than two pinned threads there is nothing to compare.
    if (result.cpus.size() >= 2) {
        gate.Open();
        Turn(system.waits, watch, hold, seconds, result.stopped);
    }
    const double took = watch.Seconds();
    release();
    for (auto& thread : threads) thread.join();
    const double held = hold.HeldSeconds();
    result.stoppedSeconds = result.cpus.size() >= 2 ? held : 0;
    result.seconds = result.cpus.size() >= 2 ? std::clamp(took - held, 0.0, seconds) : 0;
    std::int64_t largest = 0;
    for (const ThreadCounts& c : counts) {
        result.reads += c.reads;
        result.failedReads += c.failedReads;
        result.handoffs += c.handoffs;
        result.inversions += c.inversions;
        largest = std::max(largest, c.largest);
    }
    result.maxInversionNs = static_cast<double>(largest) * nsPerUnit;
    return result;
}

namespace {

// The threads' counts into `all`: the CPUs that took part in a pair, those
// that could not be pinned and why the first could not.
void AddUp(Consistency& all, const std::vector<int>& cpus, const std::vector<ThreadCounts>& counts,
           const std::vector<char>& took, const std::vector<char>& pinned, const std::vector<std::string>& refused,
           double nsPerUnit)
{
    std::int64_t largest = 0;
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        if (took[i]) all.cpus.push_back(cpus[i]);
        if (!pinned[i]) {
            all.unpinned.push_back(cpus[i]);
            if (all.pinError.empty()) all.pinError = refused[i];
        }
        all.reads += counts[i].reads;
        all.failedReads += counts[i].failedReads;
        all.handoffs += counts[i].handoffs;
        all.inversions += counts[i].inversions;
        largest = std::max(largest, counts[i].largest);
    }
    all.maxInversionNs = static_cast<double>(largest) * nsPerUnit;
}

}  // namespace

Outcome<Consistency> CheckConsistencyInPairs(ConsistencySystem system, const std::string& clock, double nsPerUnit,
                                             std::optional<std::int64_t> (*read)(), const std::vector<int>& cpus,
                                             double seconds)
{
    const std::size_t n = cpus.size();
    std::vector<std::pair<std::size_t, std::size_t>> pairs;
    for (std::size_t i = 1; i < n; ++i) pairs.emplace_back(0, i);
    for (std::size_t i = 1; i + 1 < n; ++i) pairs.emplace_back(i, i + 1);
    // One thread a CPU, pinned once and asleep on its own signal until
    // its pair's turn, so that a turn costs two wake-ups, not two threads.
    std::vector<ThreadCounts> counts(n);
    std::vector<char> pinned(n, 0);
    std::vector<std::string> refused(n);
    std::vector<std::unique_ptr<Signal>> turns;
    for (std::size_t i = 0; i < n; ++i) turns.push_back(std::make_unique<Signal>());
    Signal done;
    std::atomic<std::int64_t> last{kNoReading};
    std::atomic<std::size_t> turn{0};
    std::vector<std::size_t> partner(n, 0);
    std::atomic<bool> stop{false};
    std::atomic<bool> finished{false};
    StartGate gate;
    std::vector<std::jthread> threads;
    const auto finish = [&] {
        finished = true;
        for (const auto& turn : turns) turn->Raise();
    };
    const CheckTime watch(system.clocks);
    HoldWatch hold(system.clocks);
    const auto body = [&](std::size_t i) {
        gate.Arrive();
        for (;;) {
            turns[i]->Await();
            if (finished) return;
            AlternateUntil(read, last, turn, i, partner[i], stop, counts[i]);
            done.Raise();
        }
    };
    if (Outcome<> started = StartPinned(system.threads, cpus, body, pinned, refused, threads, finish); !started) {
        return started.Failed();
    }
    gate.AwaitArrivals(threads.size());
    Consistency all;
    all.clock = clock;
    all.pairs = 0;
    const double each = pairs.empty() ? 0 : seconds / static_cast<double>(pairs.size());
    // A turn may last a fraction of a millisecond: this thread's sleeps
    // keep to it without the kernel's slack, which two spinning threads
    // would pay for, and get their slack back after.
    const std::optional<std::int64_t> slack = system.threads.TimerSlackNs();
    if (slack) system.threads.SetTimerSlackNs(1);
    std::vector<char> took(n, 0);
    for (const auto& [a, b] : pairs) {
        if (system.waits.StopSignal() != 0) {
            all.stopped = true;
            break;
        }
        if (!pinned[a] || !pinned[b]) continue;
        last = kNoReading;
        turn = a;
        partner[a] = b;
        partner[b] = a;
        stop = false;
        turns[a]->Raise();
        turns[b]->Raise();
        const double spent = Turn(system.waits, watch, hold, each, all.stopped);
        stop = true;
        done.Await(2);
        took[a] = took[b] = 1;
        ++*all.pairs;
        all.seconds += std::clamp(spent, 0.0, each);
        if (all.stopped) break;
    }
    if (slack) system.threads.SetTimerSlackNs(*slack);
    finish();
    for (auto& thread : threads) thread.join();
    all.stoppedSeconds = hold.HeldSeconds();
    all.seconds = std::max(0.0, all.seconds - all.stoppedSeconds);
    AddUp(all, cpus, counts, took, pinned, refused, nsPerUnit);
    return all;
}

}  // namespace report
