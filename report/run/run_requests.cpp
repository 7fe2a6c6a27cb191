#include "report/run/run_requests.h"

#include <algorithm>
#include <cstdint>
#include <string>

#include "report/measure.h"
#include "report/os/files.h"
#include "report/run/exit_status.h"

namespace report::run {

Outcome<> RequestForTheRun(const Options& options, RunRequests& held)
{
    if (options.realtimePriority) {
        // Asked before anything is measured, and inherited by the threads
        // started later; refused outright, nothing is measured.
        if (const Outcome<> granted = report::os::RequestRealtime(*options.realtimePriority); !granted) {
            return granted.Failed().In(
                "real-time scheduling at priority " + std::to_string(*options.realtimePriority) + " was refused",
                kExitNoCounter);
        }
    }
    if (options.slackNs) {
        if (const Outcome<> available = report::os::TimerSlackAvailable(); !available) {
            return available.Failed().In("--slack was refused", kExitNoCounter);
        }
    }
    // Held for the whole run; refused outright, nothing is measured.
    if (options.pmQosUs) {
        held.pmQos.emplace(*options.pmQosUs);
        if (!held.pmQos->Held()) {
            return held.pmQos->Held().Failed().In("--pm-qos " + std::to_string(*options.pmQosUs) + " was refused",
                                                  kExitNoCounter);
        }
    }
    if (options.mlock) {
        // What the run's threads will lock at most at once, each phase's
        // own (their stacks, and their figures: the periods' histograms and
        // tails, the noise check's), and the samples that --samples keeps.
        constexpr std::int64_t kConsistencyThread = report::os::kLockedThreadStackBytes + std::int64_t{64} * 1024;
        constexpr std::int64_t kMeasuringThread = report::os::kLockedThreadStackBytes + std::int64_t{512} * 1024;
        constexpr std::int64_t kNoiseThread = report::os::kLockedThreadStackBytes + std::int64_t{320} * 1024;
        const auto cpus = static_cast<std::int64_t>(report::os::AllowedCpus().size());
        const std::int64_t measuring = options.perCpu ? cpus : 1;
        const std::int64_t samples =
            options.samples ? std::min(options.Periods(), report::PeriodPlan::kMostSamples) * 16 * measuring : 0;
        const std::int64_t moreBytes =
            std::max({options.consistencySeconds > 0 ? cpus * kConsistencyThread : 0,
                      measuring * kMeasuringThread + kConsistencyThread + samples,
                      options.noiseSeconds > 0 ? (options.perCpu ? cpus : 1) * kNoiseThread : 0});
        if (const Outcome<> locked = report::os::LockMemory(moreBytes); !locked) {
            return locked.Failed().In("--mlock was refused", kExitNoCounter);
        }
    }
    for (const report::OutputFile& file : options.outputs) {
        // A file that cannot be written is found before anything is measured.
        if (const Outcome<> writable = report::os::OutputWritable(file.path); !writable) {
            return writable.Failed().In("cannot write the report to " + file.path, kExitIoError);
        }
    }
    return {};
}

Outcome<> StatusFileWritable(const Options& options)
{
    if (options.statusFile.empty()) return {};
    if (const Outcome<> writable = report::os::OutputWritable(options.statusFile); !writable) {
        return writable.Failed().In("cannot write the status to " + options.statusFile, kExitIoError);
    }
    return {};
}

}  // namespace report::run
