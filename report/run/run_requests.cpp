#include "report/run/run_requests.h"

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <string>

#include "report/measure.h"
#include "report/os/files.h"
#include "report/run/exit_status.h"
#include "report/run/standard_output.h"

namespace report::run {

std::optional<int> RequestForTheRun(const Options& options, RunRequests& held)
{
    if (options.realtimePriority) {
        // Asked before anything is measured, and inherited by the threads
        // started later; refused outright, nothing is measured.
        if (const auto refused = report::os::RequestRealtime(*options.realtimePriority)) {
            std::cerr << "timercheck-report: real-time scheduling at priority " << *options.realtimePriority
                      << " was refused: " << *refused << '\n';
            return kExitNoCounter;
        }
    }
    if (options.slackNs) {
        if (const auto refused = report::os::TimerSlackUnavailable()) {
            std::cerr << "timercheck-report: --slack was refused: " << *refused << '\n';
            return kExitNoCounter;
        }
    }
    // Held for the whole run; refused outright, nothing is measured.
    if (options.pmQosUs) {
        held.pmQos.emplace(*options.pmQosUs);
        if (!held.pmQos->Problem().empty()) {
            std::cerr << "timercheck-report: --pm-qos " << *options.pmQosUs << " was refused: " << held.pmQos->Problem()
                      << '\n';
            return kExitNoCounter;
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
        if (const auto refused = report::os::LockMemory(moreBytes)) {
            std::cerr << "timercheck-report: --mlock was refused: " << *refused << '\n';
            return kExitNoCounter;
        }
    }
    for (const report::OutputFile& file : options.outputs) {
        // A file that cannot be written is found before anything is measured.
        if (const std::string problem = report::os::OutputProblem(file.path); !problem.empty()) {
            return CannotWrite(("the report to " + file.path).c_str(), problem);
        }
    }
    return std::nullopt;
}

}  // namespace report::run
