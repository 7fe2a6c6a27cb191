#pragma once

#include <thread>
#include <vector>

#include "report/os/system.h"
#include "report/stats/wakeups.h"

namespace report::run {

// Samples the measured CPUs' steal time from its own thread while the
// periods run, every 100 ms while it grows and less often, down to every
// 800 ms, while it does not, so that each of the worst wake-ups can be tied
// to the steal time of its CPU around it. Each sample costs a read of
// /proc/stat (some 40 to 270 us of CPU), so it starts no thread where the
// system does not count steal time, or where the measured CPUs have had
// none since boot (a machine that is not a guest).
class StealSampler {
public:
    StealSampler(report::os::System& system, const std::vector<int>& cpus);
    StealSampler(const StealSampler&) = delete;
    StealSampler& operator=(const StealSampler&) = delete;

    // Ends the samples with one last one; none where the thread did not
    // start.
    const report::StealTimeline& Finish();

private:
    bool Sample();
    void Run(const std::stop_token& stop);

    report::os::System& mSystem;
    const std::vector<int> mCpus;
    report::StealTimeline mTimeline;
    report::StealCadence mCadence;
    const report::StealTimeline mEmpty{{}};
    std::jthread mThread;
};

}  // namespace report::run
