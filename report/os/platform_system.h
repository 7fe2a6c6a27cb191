#pragma once
// The platform's System: declared once, defined by the sources of the
// platform's folder (linux/ or windows/) that CMake builds, and by
// platform_system.cpp where both platforms do the same. Only the seam's
// own sources include it; everything above reaches it as a System, through
// TheSystem().

#include <cstddef>
#include <string>
#include <string_view>

#include "report/os/system.h"

namespace report::os {

// The longest text that the system gives of a name (a processor's, a
// system's, a clock source's, a device's) that the report takes whole.
constexpr std::size_t kLongestSystemName = 256;

// Text that the system gives of itself, fit for every output: valid UTF-8
// (each ill-formed part U+FFFD, as ValidUtf8 makes it), each control
// character (C0, DEL, C1; a terminal's escape among them) replaced by
// U+FFFD as an invalid byte is, and cut at a whole character before
// `longest` bytes with "…" after it, so that a name that goes on says so.
std::string SystemString(std::string_view bytes, std::size_t longest = kLongestSystemName);

class PlatformSystem final : public System {
public:
    PlatformSystem() = default;
    ~PlatformSystem() override;
    PlatformSystem(const PlatformSystem&) = delete;
    PlatformSystem& operator=(const PlatformSystem&) = delete;

    std::optional<std::int64_t> ComponentCounter() override;
    const char* ReferenceClockName() override;
    std::optional<std::int64_t> ReferenceClockNs() override;
    const char* IndependentClockName() override;
    std::optional<std::int64_t> IndependentClockNs() override;
    std::int64_t IndependentClockSlackNs() override;
    std::int64_t SteadyNs() override;
    Interruptions InterruptionsSoFar() override;
    std::string HoldSeen() override;
    ClockList MachineClocks() override;
    TimeDiscipline ReadTimeDiscipline() override;
    TimerResolution ReadTimerResolution() override;
    bool BeginTimerResolution(int ms) override;
    void EndTimerResolution(int ms) override;
    void CatchStopSignals() override;
    int StopSignal() override;
    const char* SignalName(int signal) override;
    void StopWaits() override;
    void WritingTheReport() override;
    bool WritingCutShort() override;
    void ReportWritten() override;
    void EndAsBrokenPipe() override;
    void LeaveStopSignalsToOthers() override;
    Outcome<WaitResult> WaitForCount(std::int64_t deadline, std::int64_t frequency, std::int64_t notAfterNs) override;
    void Pause(std::int64_t ns) override;
    std::int64_t RelativeSleepNs(std::int64_t ns) override;
    Outcome<WaitResult> SleepFor(std::int64_t ns) override;
    Outcome<std::jthread> StartThread(std::function<void(std::stop_token)> body) override;
    std::vector<int> AllowedCpus() override;
    Outcome<> PinToCpu(int cpu) override;
    int CurrentCpu() override;
    Outcome<> RequestRealtime(int priority) override;
    void LeaveRealtime() override;
    void EnterMeasuringThread(bool realtime) override;
    Scheduling CurrentScheduling(bool realtimeAsked) override;
    std::optional<std::int64_t> TimerSlackNs() override;
    bool SetTimerSlackNs(std::int64_t ns) override;
    Outcome<> TimerSlackAvailable() override;
    TunedRequests WhatTunedAsks() override;
    std::optional<std::int64_t> PmQosInForceUs() override;
    Outcome<> HoldPmQos(int us) override;
    Outcome<> LockMemory(std::int64_t moreBytes) override;
    double ProcessCpuSeconds() override;
    OffCpu OffCpuSoFar() override;
    OffCpu RunQueueSoFar() override;
    CpuServed ReadCpuServed(int cpu) override;
    SystemCounters ReadSystemCounters(const std::vector<int>& cpus) override;
    SystemCounters ReadStealTime(const std::vector<int>& cpus) override;
    Outcome<> WriteReportFile(const std::string& path, const std::string& content) override;
    Outcome<> OutputWritable(const std::string& path) override;
    Outcome<std::string> ReadWholeFile(const std::string& path, std::size_t largest) override;
    Outcome<> WriteStandardOutput(std::string_view text) override;
    void WriteStandardError(std::string_view text) override;
    bool StandardErrorIsTerminal() override;
    std::vector<std::string> Utf8Arguments(int argc, char** argv) override;
    void PrepareConsoleOutput() override;
    bool ConsoleClosesWithTheProgram() override;
    void WaitForAKey() override;
    SystemInfo ReadSystemInfo(const std::vector<int>& cpus) override;
    RealtimeLimits ReadRealtimeLimits() override;

    // Linux: at most `largest` bytes of a file of the system (/proc, /sys,
    // /etc), opened without waiting on a FIFO's writer; empty where it
    // cannot be read. What lies beyond `largest` is never read, so that a
    // file without end (/dev/zero mounted over one) costs no more.
    static std::string SystemFileText(const char* path, std::size_t largest);

private:
    // The parts of InterruptionsSoFar and OffCpuSoFar that each platform
    // reads its own way.
    std::int64_t ContinuesSoFar();
    std::optional<std::int64_t> SuspendedNs();
    struct ContextSwitches {
        std::int64_t involuntary = 0, voluntary = 0;
    };
    // getrusage RUSAGE_THREAD on Linux; none on Windows, which does not
    // count them.
    std::optional<ContextSwitches> ContextSwitchesSoFar();

    // The CPUs' wake-up latency held (Linux: /dev/cpu_dma_latency open).
    [[maybe_unused]] int mPmQosFd = -1;
};

}  // namespace report::os
