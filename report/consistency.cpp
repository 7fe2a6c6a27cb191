#include "report/consistency.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace report {

namespace {

// How often the check looks for a stop request.
constexpr std::chrono::milliseconds kStopPoll{10};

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

// The slot's value before any thread has stored a reading.
constexpr std::int64_t kNoReading = INT64_MIN;

// Elapsed nanoseconds by `now` since `from`, or by the steady clock where
// `now` has no reading.
class Stopwatch {
public:
    explicit Stopwatch(const std::function<std::optional<std::int64_t>()>& now)
        : mNow(now), mBegan(mNow ? mNow() : std::nullopt), mSteadyBegan(std::chrono::steady_clock::now())
    {}
    double Seconds() const
    {
        if (mBegan) {
            if (const std::optional<std::int64_t> now = mNow()) return static_cast<double>(*now - *mBegan) / 1e9;
        }
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - mSteadyBegan).count();
    }

private:
    const std::function<std::optional<std::int64_t>()>& mNow;
    const std::optional<std::int64_t> mBegan;
    const std::chrono::steady_clock::time_point mSteadyBegan;
};

}  // namespace

Outcome<Consistency> CheckConsistency(os::System& system, const std::string& clock, double nsPerUnit,
                                      std::optional<std::int64_t> (*read)(), const std::vector<int>& cpus,
                                      double seconds)
{
    // A lock-free order of the readings: a thread loads the last stored
    // reading, reads the clock, and stores its reading only if the slot
    // still holds what it loaded. Its reading then came after the one it
    // replaces, which was read before it was stored; a reading below it is
    // an inversion. A store that loses the race is let go and the thread
    // reads again: contention costs reads, never a wait.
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
    try {
        for (std::size_t i = 0; i < cpus.size(); ++i) {
            threads.emplace_back([&, i] {
                system.LeaveRealtime();
                if (system.PinToCpu(cpus[i])) {
                    pinned[i] = 1;
                } else {
                    refused[i] = std::strerror(errno);
                }
                // All threads start together, so that each contends from
                // the first read; until then they sleep.
                gate.Arrive();
                gate.AwaitOpen();
                if (!pinned[i]) return;
                ThreadCounts own;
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
                    // Another thread's reading before this one (an equal
                    // reading of this thread's is taken as its own).
                    if (before != mine) ++own.handoffs;
                    if (*reading < before) {
                        ++own.inversions;
                        own.largest = std::max(own.largest, before - *reading);
                    }
                    mine = *reading;
                }
                counts[i] = own;
            });
        }
    } catch (const std::system_error& error) {
        // Those started are joined on the way out.
        release();
        return Failure{"cannot start the thread for CPU " + std::to_string(cpus[threads.size()]) + ": "
                       + error.code().message()};
    } catch (...) {
        release();
        throw;
    }
    gate.AwaitArrivals(threads.size());
    Consistency result;
    result.clock = clock;
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        (pinned[i] ? result.cpus : result.unpinned).push_back(cpus[i]);
        if (!pinned[i] && result.pinError.empty()) result.pinError = refused[i];
    }
    // Timed by the independent clock, where there is one, so that a clock
    // under test that fails or jumps cannot make the check run for ever.
    const std::function<std::optional<std::int64_t>()> independentNs = [&system] {
        return system.IndependentClockNs();
    };
    const Stopwatch watch(independentNs);
    // With fewer than two pinned threads there is nothing to compare.
    if (result.cpus.size() >= 2) {
        gate.Open();
        for (double elapsed = 0; elapsed < seconds; elapsed = watch.Seconds()) {
            if (system.StopSignal() != 0) {
                result.stopped = true;
                break;
            }
            std::this_thread::sleep_for(std::min<std::chrono::duration<double>>(
                kStopPoll, std::chrono::duration<double>(std::max(0.0, seconds - elapsed))));
        }
    }
    const double took = watch.Seconds();
    release();
    for (auto& thread : threads) thread.join();
    result.seconds = result.cpus.size() >= 2 ? std::clamp(took, 0.0, seconds) : 0;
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

}  // namespace report
