#include "report/run/run_requests.h"

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "report/measure/measure.h"
#include "report/run/exit_status.h"

namespace report::run {

namespace {

// How to grant what a tuned run was refused, for the user who runs it.
constexpr char kGrantRealtime[] =
    "grant CAP_SYS_NICE (sudo setcap cap_sys_nice+ep \"$(command -v timercheck-report)\"; with CAP_IPC_LOCK for "
    "--mlock too: cap_sys_nice,cap_ipc_lock+ep) or a "
    "real-time priority limit (\"USER - rtprio 99\" in /etc/security/limits.conf, then log in again; ulimit -r "
    "shows it)";
constexpr char kGrantMemory[] =
    "grant CAP_IPC_LOCK (sudo setcap cap_ipc_lock+ep \"$(command -v timercheck-report)\") or a locked-memory limit "
    "(\"USER - memlock unlimited\" in "
    "/etc/security/limits.conf, then log in again; ulimit -l shows it)";
constexpr char kGrantPmQos[] =
    "/dev/cpu_dma_latency is root's: give a group of yours write access with a udev rule "
    "(KERNEL==\"cpu_dma_latency\", GROUP=\"GROUP\", MODE=\"0660\" in /etc/udev/rules.d/)";

// What the run needs locked at most at once, each phase's own: its
// threads' stacks and their figures (the periods' histograms, tails and
// timeline, the noise check's), and the samples that --samples keeps.
// Measured: a run with one measuring thread locks 552 KiB beyond what is
// locked at the check, its two threads' stacks and 40 KiB of figures;
// the figures' share here is some eight times that.
std::int64_t LockedBytesNeeded(report::os::System& system, const Options& options)
{
    constexpr std::int64_t kConsistencyThread = report::os::kLockedThreadStackBytes + std::int64_t{64} * 1024;
    constexpr std::int64_t kMeasuringThread = report::os::kLockedThreadStackBytes + std::int64_t{320} * 1024;
    constexpr std::int64_t kNoiseThread = report::os::kLockedThreadStackBytes + std::int64_t{320} * 1024;
    const auto cpus = static_cast<std::int64_t>(system.AllowedCpus().size());
    const std::int64_t measuring = options.perCpu ? cpus : 1;
    const std::int64_t samples =
        options.samples ? std::min(options.Periods(), report::PeriodPlan::kMostSamples) * 16 * measuring : 0;
    const std::int64_t checking = !options.consistencySeconds ? 2 : *options.consistencySeconds > 0 ? cpus : 0;
    return std::max({checking * kConsistencyThread, measuring * kMeasuringThread + kConsistencyThread + samples,
                     options.noiseSeconds > 0 ? (options.perCpu ? cpus : 1) * kNoiseThread : 0});
}

}  // namespace

Outcome<> RequestForTheRun(report::os::System& system, const Options& options)
{
    // Without --tuned the first refusal ends the run; with it every
    // request is tried, so that one line names all that is missing.
    std::vector<std::string> refused;
    const auto refuse = [&](const Failure& failure, const std::string& what, const char* grant) -> Outcome<> {
        if (!options.tuned) return failure.In(what + " was refused", kExitNoCounter);
        refused.push_back(what + ": " + failure.reason + "; " + grant);
        return {};
    };
    if (options.realtimePriority) {
        // Asked before anything is measured, and inherited by the threads
        // started later; refused outright, nothing is measured.
        if (const Outcome<> granted = system.RequestRealtime(*options.realtimePriority); !granted) {
            const std::string what = "real-time scheduling at priority " + std::to_string(*options.realtimePriority);
            if (Outcome<> ended = refuse(granted.Failed(), what, kGrantRealtime); !ended) return ended;
        }
    }
    if (options.slackNs) {
        if (const Outcome<> available = system.TimerSlackAvailable(); !available) {
            if (Outcome<> ended = refuse(available.Failed(), "--slack", ""); !ended) return ended;
        }
    }
    // Held for the whole run; refused outright, nothing is measured.
    if (options.pmQosUs) {
        if (const Outcome<> held = system.HoldPmQos(*options.pmQosUs); !held) {
            const std::string what = "--pm-qos " + std::to_string(*options.pmQosUs);
            if (Outcome<> ended = refuse(held.Failed(), what, kGrantPmQos); !ended) return ended;
        }
    }
    if (options.mlock) {
        if (const Outcome<> locked = system.LockMemory(LockedBytesNeeded(system, options)); !locked) {
            if (Outcome<> ended = refuse(locked.Failed(), "--mlock", kGrantMemory); !ended) return ended;
        }
    }
    if (!refused.empty()) {
        std::string reason = "nothing was measured; run it as root, or grant what is missing:";
        for (const std::string& line : refused) reason += "\n  " + line;
        return Failure(reason, "--tuned cannot be had as this user", kExitNoCounter);
    }
    for (const report::OutputFile& file : options.outputs) {
        // A file that cannot be written is found before anything is measured.
        if (const Outcome<> writable = system.OutputWritable(file.path); !writable) {
            return writable.Failed().In("cannot write the report to " + file.path, kExitIoError);
        }
    }
    return {};
}

Outcome<> StatusFileWritable(report::os::System& system, const Options& options)
{
    if (options.statusFile.empty()) return {};
    if (const Outcome<> writable = system.OutputWritable(options.statusFile); !writable) {
        return writable.Failed().In("cannot write the status to " + options.statusFile, kExitIoError);
    }
    return {};
}

}  // namespace report::run
