#include "report/os/platform_system.h"
#include "report/os/proc_text.h"

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

// The scheduler's counters: the process's CPU time, a thread's context
// switches and run delay (/proc/thread-self/schedstat), and what each CPU
// has served (/proc/stat, /proc/interrupts, /proc/softirqs).

namespace report::os {

double PlatformSystem::ProcessCpuSeconds()
{
    timespec used{};
    if (clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &used) != 0) return 0;
    return static_cast<double>(used.tv_sec) + static_cast<double>(used.tv_nsec) / 1e9;
}

std::optional<PlatformSystem::ContextSwitches> PlatformSystem::ContextSwitchesSoFar()
{
    rusage usage{};
    if (getrusage(RUSAGE_THREAD, &usage) != 0) return std::nullopt;
    return ContextSwitches{usage.ru_nivcsw, usage.ru_nvcsw};
}

namespace {

// The most of /proc/interrupts, /proc/softirqs or /proc/stat that is read:
// far more than a machine of thousands of CPUs writes there.
constexpr std::size_t kLongestProcCounts = std::size_t{16} << 20;

// A /proc file kept open by the thread that reads it, so that each read is
// a pread into the same buffer, with no open, close or allocation; closed
// when the thread ends.
class KeptProcFile {
public:
    KeptProcFile(const char* path, std::size_t size) : mFd(open(path, O_RDONLY | O_CLOEXEC)), mText(size, '\0') {}
    ~KeptProcFile()
    {
        if (mFd >= 0) close(mFd);
    }
    KeptProcFile(const KeptProcFile&) = delete;
    KeptProcFile& operator=(const KeptProcFile&) = delete;

    // The file's whole text; empty where it cannot be read. /proc gives in
    // one read all that fits: a read that leaves room is the end.
    std::string_view Text()
    {
        if (mFd < 0) return {};
        std::size_t length = 0;
        for (;;) {
            const ssize_t got = pread(mFd, mText.data() + length, mText.size() - length, static_cast<off_t>(length));
            if (got < 0) return {};
            length += static_cast<std::size_t>(got);
            if (length < mText.size() || mText.size() >= kLongestProcCounts) break;
            mText.resize(std::min(2 * mText.size(), kLongestProcCounts));
        }
        return {mText.data(), length};
    }

private:
    int mFd;
    std::string mText;
};

// The run delay and the arrivals of a schedstat text, "time-on-CPU
// run-delay timeslices" (the last counts each time the thread came onto a
// CPU); none for a kernel that does not keep them ("0 0 0").
struct RunDelay {
    std::int64_t ns = 0, arrivals = 0;
};
std::optional<RunDelay> RunDelayOf(std::string_view text)
{
    const char* at = text.data();
    const char* const end = at + text.size();
    std::uint64_t fields[3] = {};
    for (std::uint64_t& field : fields) {
        while (at != end && *at == ' ') ++at;
        const auto [next, error] = std::from_chars(at, end, field);
        if (error != std::errc()) return std::nullopt;
        at = next;
    }
    if (fields[2] == 0) return std::nullopt;
    return RunDelay{static_cast<std::int64_t>(fields[1]), static_cast<std::int64_t>(fields[2])};
}

}  // namespace

OffCpu PlatformSystem::RunQueueSoFar()
{
    thread_local KeptProcFile schedstat("/proc/thread-self/schedstat", 128);
    OffCpu off;
    if (const std::optional<RunDelay> delay = RunDelayOf(schedstat.Text())) {
        off.runQueueNs = delay->ns;
        off.arrivals = delay->arrivals;
    }
    off.cpu = CurrentCpu();
    return off;
}

namespace {

// The whole text of a /proc file; empty where it cannot be read.
std::string ProcText(const char* path)
{
    return PlatformSystem::SystemFileText(path, kLongestProcCounts);
}

}  // namespace

SystemCounters PlatformSystem::ReadStealTime(const std::vector<int>& cpus)
{
    // Kept open by the thread that samples it, up to ten times a second.
    thread_local KeptProcFile stat("/proc/stat", 16384);
    SystemCounters counters;
    ReadProcStat(stat.Text(), cpus, sysconf(_SC_CLK_TCK), counters);
    return counters;
}

SystemCounters PlatformSystem::ReadSystemCounters(const std::vector<int>& cpus)
{
    SystemCounters counters = ReadStealTime(cpus);
    counters.measured.interrupts = SumOfCpuColumns(ProcText("/proc/interrupts"), cpus);
    counters.measured.softirqs = SumOfCpuColumns(ProcText("/proc/softirqs"), cpus);
    return counters;
}

CpuServed PlatformSystem::ReadCpuServed(int cpu)
{
    CpuServed served;
    const std::string interrupts = ProcText("/proc/interrupts");
    const std::string softirqs = ProcText("/proc/softirqs");
    served.interrupts = SumOfCpuColumns(interrupts, {cpu});
    served.softirqs = SumOfCpuColumns(softirqs, {cpu});
    // A device's name is the driver's: fit for output only once made so.
    for (NamedCount& hard : CpuColumnByName(interrupts, cpu)) {
        served.sources.push_back({SystemString(hard.name), hard.count});
    }
    for (NamedCount& soft : CpuColumnByName(softirqs, cpu)) {
        served.sources.push_back({"softirq " + SystemString(soft.name), soft.count});
    }
    SystemCounters stat;
    ReadProcStat(ProcText("/proc/stat"), {cpu}, sysconf(_SC_CLK_TCK), stat);
    if (!stat.stealByCpu.empty()) served.stealSeconds = stat.stealByCpu.front();
    return served;
}

}  // namespace report::os
