#pragma once
// The one in-process fake of the report's system seam (report/os/system.h).
// Every call answers as a quiet system that counts nothing and refuses
// nothing would; what a test scripts (the waits, the thread's time off its
// CPU, the independent clock, the stops) it gives back in order, and what
// is asked of it is recorded. A test that needs another answer derives
// from it and overrides that call.

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "report/os/system.h"

namespace report_test {

class FakeOs : public report::os::System {
public:
    // The waits return at once, recording what they were asked for; the
    // wait numbered `stopAt` (from 1) reports a stop signal, and the one
    // numbered `failAt` is refused by the system (EINVAL). Relative sleeps
    // are rounded to whole milliseconds, as on Windows.
    std::vector<std::int64_t> deadlines;
    std::vector<std::int64_t> sleeps;
    int stopAt = 0;
    int failAt = 0;
    // The bounds that the absolute waits were given, and the one of them
    // (from 1) that ends overdue: its deadline never came.
    std::vector<std::int64_t> bounds;
    int overdueAt = 0;
    // The thread's time off its CPU, as scripted: one value each time it
    // is read; nothing counted once the script is used up, or without one.
    std::vector<report::OffCpu> offCpu;
    // Or, where set, what this gives, from the number of waits so far.
    std::function<report::OffCpu(std::size_t)> offCpuAfter;
    int offCpuReads = 0;
    // Its run queue's counters alone, as scripted likewise.
    std::vector<report::OffCpu> runQueue;
    // The independent clock's readings and the stops so far, as scripted:
    // one value each time they are read; none once used up.
    std::vector<std::int64_t> independentNs;
    std::vector<report::Interruptions> interruptions;
    // The files written, by path.
    std::map<std::string, std::string> files;

    std::optional<std::int64_t> ComponentCounter() override { return std::nullopt; }
    const char* ReferenceClockName() override { return "REFERENCE"; }
    std::optional<std::int64_t> ReferenceClockNs() override { return std::nullopt; }
    const char* IndependentClockName() override { return "RAW"; }
    std::optional<std::int64_t> IndependentClockNs() override { return Next(independentNs); }
    std::int64_t IndependentClockSlackNs() override { return 0; }
    // The program's steady clock is the real one: the checks that run
    // threads take real time.
    std::int64_t SteadyNs() override
    {
        return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    report::Interruptions InterruptionsSoFar() override
    {
        return Next(interruptions).value_or(report::Interruptions{});
    }
    // What the system says of a hold.
    std::string holdSeen;
    std::string HoldSeen() override { return holdSeen; }
    report::os::ClockList MachineClocks() override { return {}; }
    report::TimeDiscipline ReadTimeDiscipline() override { return {}; }
    report::TimerResolution ReadTimerResolution() override { return {}; }
    bool BeginTimerResolution(int) override { return false; }
    void EndTimerResolution(int) override {}

    void CatchStopSignals() override {}
    int StopSignal() override { return 0; }
    const char* SignalName(int) override { return ""; }
    void StopWaits() override {}
    void WritingTheReport() override {}
    bool WritingCutShort() override { return false; }
    void ReportWritten() override {}
    void EndAsBrokenPipe() override {}
    void LeaveStopSignalsToOthers() override {}
    report::Outcome<report::os::WaitResult> WaitForCount(std::int64_t deadline, std::int64_t,
                                                         std::int64_t notAfterNs) override
    {
        deadlines.push_back(deadline);
        bounds.push_back(notAfterNs);
        report::Outcome<report::os::WaitResult> waited = Waited();
        if (waited && *waited == report::os::WaitResult::Reached && static_cast<int>(deadlines.size()) == overdueAt) {
            return report::os::WaitResult::Overdue;
        }
        return waited;
    }
    // A pause is a real one: the checks that pause take real time.
    void Pause(std::int64_t ns) override { std::this_thread::sleep_for(std::chrono::nanoseconds(ns)); }
    std::int64_t RelativeSleepNs(std::int64_t ns) override { return (ns + 500'000) / 1'000'000 * 1'000'000; }
    report::Outcome<report::os::WaitResult> SleepFor(std::int64_t ns) override
    {
        sleeps.push_back(RelativeSleepNs(ns));
        return Waited();
    }

    // Threads are real threads.
    report::Outcome<std::jthread> StartThread(std::function<void(std::stop_token)> body) override
    {
        return std::jthread(std::move(body));
    }
    std::vector<int> AllowedCpus() override { return {0}; }
    report::Outcome<> PinToCpu(int) override { return {}; }
    int CurrentCpu() override { return 0; }
    report::Outcome<> RequestRealtime(int) override { return {}; }
    void LeaveRealtime() override {}
    void EnterMeasuringThread(bool) override {}
    report::os::Scheduling CurrentScheduling(bool) override { return {"SCHED_OTHER", 0, ""}; }
    std::optional<std::int64_t> TimerSlackNs() override { return std::nullopt; }
    bool SetTimerSlackNs(std::int64_t) override { return false; }
    report::Outcome<> TimerSlackAvailable() override { return {}; }
    report::os::TunedRequests WhatTunedAsks() override { return {}; }

    std::optional<std::int64_t> PmQosInForceUs() override { return std::nullopt; }
    report::Outcome<> HoldPmQos(int) override { return {}; }
    report::Outcome<> LockMemory(std::int64_t) override { return {}; }

    double ProcessCpuSeconds() override { return 0; }
    report::OffCpu OffCpuSoFar() override
    {
        ++offCpuReads;
        if (offCpuAfter) return offCpuAfter(deadlines.size() + sleeps.size());
        return Next(offCpu).value_or(report::OffCpu{});
    }
    report::OffCpu RunQueueSoFar() override { return Next(runQueue).value_or(report::OffCpu{}); }
    report::os::CpuServed ReadCpuServed(int) override { return {}; }
    report::SystemCounters ReadSystemCounters(const std::vector<int>&) override { return {}; }
    report::SystemCounters ReadStealTime(const std::vector<int>&) override { return {}; }

    report::Outcome<> WriteReportFile(const std::string& path, const std::string& content) override
    {
        files[path] = content;
        return {};
    }
    report::Outcome<> OutputWritable(const std::string&) override { return {}; }
    report::Outcome<std::string> ReadWholeFile(const std::string& path, std::size_t) override
    {
        if (const auto file = files.find(path); file != files.end()) return file->second;
        return report::Failure{"No such file or directory"};
    }

    // What was written to the standard streams.
    std::string standardOutput, standardError;
    report::Outcome<> WriteStandardOutput(std::string_view text) override
    {
        standardOutput += text;
        return {};
    }
    void WriteStandardError(std::string_view text) override { standardError += text; }
    bool StandardErrorIsTerminal() override { return false; }
    std::vector<std::string> Utf8Arguments(int argc, char** argv) override { return {argv, argv + argc}; }
    void PrepareConsoleOutput() override {}
    bool ConsoleClosesWithTheProgram() override { return false; }
    void WaitForAKey() override {}
    report::SystemInfo ReadSystemInfo(const std::vector<int>&) override { return {}; }
    report::RealtimeLimits ReadRealtimeLimits() override { return realtimeLimits; }
    report::RealtimeLimits realtimeLimits;

private:
    template <typename T>
    static std::optional<T> Next(std::vector<T>& script)
    {
        if (script.empty()) return std::nullopt;
        const T next = script.front();
        script.erase(script.begin());
        return next;
    }
    report::Outcome<report::os::WaitResult> Waited() const
    {
        const int n = static_cast<int>(deadlines.size() + sleeps.size());
        if (n == failAt) return report::Failure("Invalid argument");
        return n == stopAt ? report::os::WaitResult::Stopped : report::os::WaitResult::Reached;
    }
};

}  // namespace report_test
