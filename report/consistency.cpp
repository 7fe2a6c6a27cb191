#include "report/consistency.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <mutex>
#include <system_error>
#include <thread>

namespace report {

namespace {

// How often the check looks for a stop request.
constexpr std::chrono::milliseconds kStopPoll{10};

}  // namespace

Consistency CheckConsistency(const std::string& clock, double nsPerUnit, std::optional<std::int64_t> (*read)(),
                             const std::vector<int>& cpus, double seconds, const ConsistencyHooks& hooks)
{
    std::mutex lock;
    InversionCounter counter;
    std::int64_t failedReads = 0, handoffs = 0;
    std::size_t lastReader = cpus.size();  // none yet
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    // Per thread: whether it was pinned, and why not.
    std::vector<char> pinned(cpus.size(), 0);
    std::vector<std::string> refused(cpus.size());
    // Joined on every way out, the failed start of a later thread included,
    // once `stop` is set.
    std::vector<std::jthread> threads;
    try {
        for (std::size_t i = 0; i < cpus.size(); ++i) {
            threads.emplace_back([&, i] {
                if (hooks.pin(cpus[i])) {
                    pinned[i] = 1;
                } else {
                    refused[i] = std::strerror(errno);
                }
                // All threads start together, so that each contends
                // from the first read.
                ++ready;
                while (!go) std::this_thread::yield();
                if (!pinned[i]) return;
                while (!stop) {
                    // Read inside the lock, so that the lock's order is the
                    // order of the readings.
                    const std::lock_guard<std::mutex> held(lock);
                    const std::optional<std::int64_t> reading = read();
                    if (reading) {
                        if (lastReader != i && lastReader != cpus.size()) ++handoffs;
                        lastReader = i;
                        counter.Observe(*reading);
                    } else {
                        ++failedReads;
                    }
                }
            });
        }
    } catch (const std::system_error& error) {
        stop = true;
        go = true;
        throw std::system_error(error.code(), "cannot start the thread for CPU " + std::to_string(cpus[threads.size()]));
    } catch (...) {
        stop = true;
        go = true;
        throw;
    }
    while (ready != static_cast<int>(threads.size())) std::this_thread::yield();
    Consistency result;
    result.clock = clock;
    for (std::size_t i = 0; i < cpus.size(); ++i) {
        (pinned[i] ? result.cpus : result.unpinned).push_back(cpus[i]);
        if (!pinned[i] && result.pinError.empty()) result.pinError = refused[i];
    }
    const auto began = std::chrono::steady_clock::now();
    const auto until = began + std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                                   std::chrono::duration<double>(seconds));
    // With fewer than two pinned threads there is nothing to compare.
    if (result.cpus.size() >= 2) {
        go = true;
        while (std::chrono::steady_clock::now() < until) {
            if (hooks.stopRequested()) {
                result.stopped = true;
                break;
            }
            std::this_thread::sleep_for(std::min<std::chrono::steady_clock::duration>(
                kStopPoll, until - std::chrono::steady_clock::now()));
        }
    }
    stop = true;
    go = true;
    for (auto& thread : threads) thread.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    result.seconds = result.cpus.size() >= 2 ? took.count() : 0;
    result.reads = counter.Reads();
    result.failedReads = failedReads;
    result.handoffs = handoffs;
    result.inversions = counter.Inversions();
    result.maxInversionNs = static_cast<double>(counter.Largest()) * nsPerUnit;
    return result;
}

}  // namespace report
