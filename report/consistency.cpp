#include "report/consistency.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

namespace report {

Consistency CheckConsistency(const std::string& clock, double nsPerUnit, std::int64_t (*read)(),
                             const std::vector<int>& cpus, double seconds, const std::function<bool(int)>& pin)
{
    std::mutex lock;
    InversionCounter counter;
    std::atomic<int> ready{0};
    std::atomic<bool> go{false}, stop{false};
    std::vector<std::thread> threads;
    for (const int cpu : cpus) {
        threads.emplace_back([&, cpu] {
            pin(cpu);
            // All threads start together, so that each contends from the first read.
            ++ready;
            while (!go) std::this_thread::yield();
            while (!stop) {
                const std::lock_guard<std::mutex> held(lock);
                counter.Observe(read());
            }
        });
    }
    while (ready != static_cast<int>(threads.size())) std::this_thread::yield();
    const auto began = std::chrono::steady_clock::now();
    go = true;
    std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
    stop = true;
    for (auto& thread : threads) thread.join();
    const std::chrono::duration<double> took = std::chrono::steady_clock::now() - began;
    return {clock,
            cpus,
            took.count(),
            counter.Reads(),
            counter.Inversions(),
            static_cast<double>(counter.Largest()) * nsPerUnit};
}

}  // namespace report
