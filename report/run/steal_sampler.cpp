#include "report/run/steal_sampler.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <utility>

#include "report/os/machine_clocks.h"

namespace report::run {

StealSampler::StealSampler(report::os::System& system, const std::vector<int>& cpus)
    : mSystem(system), mCpus(cpus), mTimeline(cpus)
{
    if (!Sample()) return;
    const auto& first = mTimeline.LastSample();
    if (std::none_of(first.begin(), first.end(), [](const auto& s) { return s.value_or(0) > 0; })) return;
    // Without the thread the wake-ups are not tied to steal time; the run
    // goes on.
    if (Outcome<std::jthread> thread = system.StartThread([this](const std::stop_token& stop) { Run(stop); })) {
        mThread = std::move(*thread);
    }
}

const report::StealTimeline& StealSampler::Finish()
{
    if (!mThread.joinable()) return mEmpty;
    mThread.request_stop();
    mThread.join();
    Sample();
    return mTimeline;
}

bool StealSampler::Sample()
{
    const std::optional<std::int64_t> count = mSystem.ComponentCounter();
    const report::SystemCounters counters = mSystem.ReadStealTime(mCpus);
    const auto& steal = counters.stealByCpu;
    if (!count || std::none_of(steal.begin(), steal.end(), [](const auto& s) { return s.has_value(); })) return false;
    mCadence.After(mTimeline.Add(*count, steal));
    return true;
}

void StealSampler::Run(const std::stop_token& stop)
{
    // A helper: at the measuring thread's real-time priority its reads of
    // /proc/stat would hold up a wake-up due on its CPU until they ended.
    mSystem.LeaveRealtime();
    mSystem.LeaveStopSignalsToOthers();
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    while (!wake.wait_for(lock, stop, mCadence.Next(), [] { return false; }) && !stop.stop_requested()) {
        Sample();
    }
}

}  // namespace report::run
