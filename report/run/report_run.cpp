#include "report/run/report_run.h"

#include <cmath>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "platform/kernel32.h"
#include "platform/text.h"
#include "report/measure/consistency.h"
#include "report/os/machine_clocks.h"
#include "report/run/console_box.h"
#include "report/run/exit_status.h"
#include "report/run/measuring_threads.h"
#include "report/run/noise_run.h"
#include "report/run/standard_output.h"
#include "report/run/steal_sampler.h"

namespace report::run {

namespace {

constexpr int kReadCostPairs = 10'000;
constexpr int kGranularityReadings = 10'000;
constexpr int kLongPasses = 65'535;
constexpr int kBracketTries = 9;

// The consistency check on every clock that has one, unless skipped or
// stopped; a thread that cannot be started is the Failure.
Outcome<> CheckConsistency(report::os::System& system, const Options& options, const report::os::ClockList& list,
                           report::Results& results)
{
    const bool paired = !options.consistencySeconds;
    const double seconds = options.consistencySeconds.value_or(report::kPairedCheckSeconds);
    if (seconds <= 0) {
        results.consistencyNote = "--consistency 0";
        return {};
    }
    if (results.allowedCpus.size() < 2) {
        results.consistencyNote = "this process may use one CPU only";
        return {};
    }
    for (const report::SharedClock& clock : report::ConsistencyClocks(list, results.clocks)) {
        if (system.StopSignal() != 0) break;
        Outcome<report::Consistency> checked =
            paired ? report::CheckConsistencyInPairs(system, clock.name, clock.nsPerUnit, clock.read,
                                                     results.allowedCpus, seconds)
                   : report::CheckConsistency(system, clock.name, clock.nsPerUnit, clock.read, results.allowedCpus,
                                              seconds);
        if (!checked) return checked.Failed();
        results.consistency.push_back(*checked);
    }
    return {};
}

// What the end of the periods implies: an error that ended them (70),
// else a counter that failed some reads during the run (1); none for a run
// without either.
std::optional<report::Failure> PeriodsFailure(const report::Results& results)
{
    if (results.periods && !results.periods->error.empty()) {
        return report::Failure{results.periods->error}.In("the periods", kExitSoftware);
    }
    if (results.failedReads != 0) {
        return report::Failure{std::to_string(results.failedReads)
                                   + (results.failedReads == 1 ? " counter read" : " counter reads")
                                   + " failed during the run; the figures leave them out",
                               "", kExitNoCounter};
    }
    return std::nullopt;
}

// The exit status of a run that got to its end: an error first, then a
// stop signal (128 + N), then the failure that the run carries.
int FinalStatus(const std::optional<report::Failure>& failure, int stopSignal)
{
    if (failure && failure->status == kExitSoftware) return kExitSoftware;
    if (stopSignal != 0) return 128 + stopSignal;
    return failure ? failure->status : 0;
}

// The time service's account over the periods, and the counter's drift
// against the reference clock from the brackets `first` and `last`.
report::TimeSync TimeSyncOver(report::os::System& system, const std::optional<report::Bracket>& first,
                              const std::optional<report::Bracket>& last, std::int64_t frequency)
{
    report::TimeSync sync{system.ReferenceClockName(), {}, {}, system.ReadTimeDiscipline()};
    if (first && last) {
        // Counter readings that the reference contradicts carry no drift.
        const Outcome<> plausible =
            report::PlausibleMove(report::SpanNs(first->after, last->before, frequency),
                                  report::SpanNs(first->before, last->after, frequency),
                                  last->referenceNs - first->referenceNs, system.ReferenceClockName(), 0);
        if (plausible) {
            sync.drift = report::BracketedDrift(*first, *last, frequency);
        } else {
            sync.driftNote = plausible.Failed().reason;
        }
        if (sync.driftNote.empty() && !sync.drift) sync.driftNote = "the run was too short to carry a figure";
    } else {
        sync.driftNote = "a read of the counter or the reference clock failed";
    }
    return sync;
}

// The system timer resolution that --timer-resolution asks for, given
// back at Release or at the end of its scope.
class TimerResolutionHeld {
public:
    TimerResolutionHeld(report::os::System& system, std::optional<int> ms)
        : mSystem(system), mMs(ms), mGranted(ms && system.BeginTimerResolution(*ms))
    {}
    ~TimerResolutionHeld() { Release(); }
    TimerResolutionHeld(const TimerResolutionHeld&) = delete;
    TimerResolutionHeld& operator=(const TimerResolutionHeld&) = delete;
    bool Granted() const { return mGranted; }
    void Release()
    {
        if (mGranted) mSystem.EndTimerResolution(*mMs);
        mGranted = false;
    }

private:
    report::os::System& mSystem;
    const std::optional<int> mMs;
    bool mGranted;
};

}  // namespace

ReportRun::ReportRun(report::os::System& system, const Options& options)
    : mSystem(system), mOptions(options), mToStandardOutput(options.ToStandardOutput()),
      mStandardOutput(report::MakeReporter(options.format, mToStandardOutput && !options.quiet, options.quiet))
{
    for (const report::OutputFile& file : options.outputs) {
        mFiles.push_back(report::MakeReporter(file.format, false, options.quiet));
    }
    mResults.version = TIMERCHECK_VERSION;
    report::Settings& settings = mResults.settings;
    settings.seconds = options.seconds;
    settings.intervalNs = options.intervalNs;
    settings.sleep = options.sleep;
    settings.perCpu = options.perCpu;
    settings.samples = options.samples;
    settings.consistencySeconds = options.consistencySeconds.value_or(report::kPairedCheckSeconds);
    settings.consistencyInPairs = !options.consistencySeconds;
    settings.timerResolutionMs = options.timerResolutionMs;
    settings.noiseSeconds = options.noiseSeconds;
    settings.noiseThresholdNs = options.noiseThresholdNs;
    settings.slackAskedNs = options.slackNs;
    // Held by main() before the run, which would have ended on a refusal.
    settings.pmQosUs = options.pmQosUs;
    settings.memoryLocked = options.mlock;
    mResults.allowedCpus = mSystem.AllowedCpus();
}

int ReportRun::Execute()
{
    struct Step {
        const char* name;
        Outcome<After> (ReportRun::*measure)();
    };
    static constexpr Step kSteps[] = {
        {"the counter", &ReportRun::Counter},       {"the granularity", &ReportRun::Granularity},
        {"the clocks", &ReportRun::Clocks},         {"the consistency check", &ReportRun::Consistency},
        {"the speed test", &ReportRun::SpeedTests}, {"the periods", &ReportRun::Periods},
        {"the noise check", &ReportRun::Noise},     {"the context", &ReportRun::Context},
    };
    Reach(report::Section::Header);
    if (!SectionWritten()) return Unwritten();
    const char* step = "";
    try {
        for (const Step& s : kSteps) {
            step = s.name;
            const Outcome<After> after = (this->*s.measure)();
            if (!after) return EndedBy(after.Failed().In(s.name, kExitSoftware));
            const bool next = *after == After::Next;
            const bool ended = mSystem.StopSignal() != 0 || !next || mStatus == kExitSoftware;
            if (mEndedIn.empty() && ended) mEndedIn = s.name;
            if (!SectionWritten()) return Unwritten();
            if (!next) break;
        }
    } catch (const std::exception& error) {
        // What the standard library raises (no memory left) ends the step
        // as a Failure does.
        return EndedBy(report::Failure{error.what(), step, kExitSoftware});
    }
    return Output(mStatus);
}

int ReportRun::EndedBy(const report::Failure& failure)
{
    // What was measured has been written in text mode; the other formats
    // carry it, with the error.
    mResults.error = failure.Line();
    mEndedIn = failure.step;
    Say(mSystem, "timercheck-report: " + mResults.error);
    Output(failure.status);
    return failure.status;
}

int ReportRun::Unwritten()
{
    const int status = CannotWrite(mSystem, "the report", mUnwritten.value_or(Failure("write error")));
    return WriteStatusFile(mSystem, mOptions, report::RunOutcome{status, "the output", false, SecondsSince1970()});
}

Outcome<ReportRun::After> ReportRun::Counter()
{
    timercheck::platform::QueryPerformanceFrequency(&mResults.frequency);
    mResults.highResolution = mTimer.HighResolution() != timercheck::platform::False;
    mResults.resolution = timercheck::platform::ToUtf8(mTimer.Frequence());
    mResults.apiOverheadCounts = mTimer.APIOverhead().Raw();
    if (!mResults.CounterAnswers()) {
        // Nothing else can be measured without it; the context can.
        Reach(report::Section::Counter);
        Say(mSystem, std::string("timercheck-report: the high-resolution counter does not answer")
                         + (mResults.highResolution ? " with a positive frequency" : "")
                         + "; only the counter and the context are reported");
        mStatus = kExitNoCounter;
        if (Outcome<After> context = Context(); !context) return context.Failed();
        return After::End;
    }
    mResults.readCostPairs = kReadCostPairs;
    mResults.readCost = report::MeasureReadCost(mReader, kReadCostPairs, mResults.frequency,
                                                [this] { return mSystem.IndependentClockNs(); });
    Reach(report::Section::Counter);
    return After::Next;
}

Outcome<ReportRun::After> ReportRun::Granularity()
{
    mResults.granularity = report::AnalyseReadings(report::TakeReadings(mReader, kGranularityReadings));
    Reach(report::Section::Granularity);
    return After::Next;
}

Outcome<ReportRun::After> ReportRun::Clocks()
{
    mClockList = mSystem.MachineClocks();
    const report::IndependentClock independent{[this] { return mSystem.IndependentClockNs(); },
                                               mSystem.IndependentClockSlackNs()};
    mResults.clocks = report::MeasureClocks(mClockList, kReadCostPairs, kGranularityReadings, independent);
    Reach(report::Section::Clocks);
    return After::Next;
}

Outcome<ReportRun::After> ReportRun::Consistency()
{
    if (Outcome<> checked = CheckConsistency(mSystem, mOptions, mClockList, mResults); !checked) {
        return checked.Failed();
    }
    Reach(report::Section::Consistency);
    return After::Next;
}

Outcome<ReportRun::After> ReportRun::SpeedTests()
{
    // The heading shows while the tests run; a failed write shows at the
    // step's end.
    Reach(report::Section::SpeedTestHeading);
    // The component's own speed test reports in the console box; the long
    // one is measured alone. The component does not test its reads: the
    // report's own around the speed tests tell whether the counter
    // answered throughout.
    const std::optional<std::int64_t> before = mReader.Read();
    report::SpeedTests speed;
    speed.passes = mTimer.Iteration();
    {
        report::ConsoleBox box;
        speed.seconds = mTimer.SpeedTest();
        speed.report = report::BoxLines(box.Texts().at(0));
    }
    // The box shows before the long test runs, whatever the counter did.
    mResults.speed = speed;
    Reach(report::Section::SpeedTestBox);
    mTimer.Iteration(kLongPasses);
    speed.longPasses = kLongPasses;
    {
        report::ConsoleBox silent;
        speed.longSeconds = mTimer.SpeedTest();
    }
    if (before && mReader.Read()) {
        mResults.speed = speed;
    } else {
        mResults.speed.reset();
        mResults.speedNote = "no figure: the counter failed during the speed tests";
    }
    Reach(report::Section::SpeedTest);
    return After::Next;
}

Outcome<ReportRun::After> ReportRun::PeriodsStoppedBefore(const report::PeriodPlan& plan)
{
    // Stopped before the periods: none is measured, and no failure of a
    // counter read now can stand in for the signal's status.
    report::Periods none;
    none.requested = plan.periods * static_cast<std::int64_t>(mOptions.perCpu ? mResults.allowedCpus.size() : 1);
    none.intervalNs = mOptions.sleep == report::SleepKind::Absolute ? mOptions.intervalNs
                                                                    : mSystem.RelativeSleepNs(mOptions.intervalNs);
    none.partial = true;
    mResults.periods = std::move(none);
    mResults.stoppedBy = mSystem.SignalName(mSystem.StopSignal());
    mResults.timeSync = report::TimeSync{
        mSystem.ReferenceClockName(), {}, "the run was stopped before its periods", mSystem.ReadTimeDiscipline()};
    EndPeriods();
    Reach(report::Section::Periods);
    return After::Next;
}

void ReportRun::EndPeriods()
{
    const std::optional<report::Failure> failure = PeriodsFailure(mResults);
    mStatus = FinalStatus(failure, mSystem.StopSignal());
    // The line on standard error that says why the status is not 0.
    if (!failure || failure->status != mStatus) return;
    if (mStatus == kExitSoftware) mResults.error = failure->Line();
    Say(mSystem, "timercheck-report: " + failure->Line());
}

void ReportRun::TieTheWorst(const report::StealTimeline* stolen)
{
    if (stolen != nullptr) {
        mResults.periods->worst.TieSteal(*stolen);
        mResults.periods->sample.TieSteal(*stolen);
        for (report::CpuPeriods& cpu : mResults.perCpu) cpu.periods.worst.TieSteal(*stolen);
    }
    // The slack that the kernel added to every wake-up is no other task's.
    const std::int64_t slackNs = mResults.settings.slackNs.value_or(0);
    mResults.periods->worst.SetSlack(slackNs);
    mResults.periods->sample.SetSlack(slackNs);
    for (report::CpuPeriods& cpu : mResults.perCpu) cpu.periods.worst.SetSlack(slackNs);
}

Outcome<ReportRun::After> ReportRun::Periods()
{
    mResults.failedReads = mReader.FailedReads();
    mResults.backwardSteps = mReader.BackwardSteps();
    report::PeriodPlan plan{mOptions.Periods(), mOptions.intervalNs, mOptions.sleep, mOptions.samples};
    if (mOptions.sleep == report::SleepKind::Relative) {
        // As many of the sleeps that the system really takes (whole
        // milliseconds on Windows) as fit in the run, and no longer.
        plan.lengthNs = std::int64_t{mOptions.seconds} * 1'000'000'000;
        plan.periods = std::max<std::int64_t>(1, plan.lengthNs / mSystem.RelativeSleepNs(mOptions.intervalNs));
    }
    if (mSystem.StopSignal() != 0) return PeriodsStoppedBefore(plan);
    const std::optional<double> timerBefore = mSystem.ReadTimerResolution().currentMs;
    TimerResolutionHeld resolution(mSystem, mOptions.timerResolutionMs);
    if (mOptions.timerResolutionMs) mResults.settings.timerResolutionGranted = resolution.Granted();
    mResults.timerResolution = mSystem.ReadTimerResolution();
    const std::optional<report::Bracket> first = report::ReadBracket(mSystem, kBracketTries);
    const double cpuBefore = mSystem.ProcessCpuSeconds();
    mResults.measuredCpus = mOptions.cpu ? std::vector<int>{*mOptions.cpu} : mResults.allowedCpus;
    mResults.settings.pmQosInForceUs = mSystem.PmQosInForceUs();
    const report::SystemCounters before = mSystem.ReadSystemCounters(mResults.measuredCpus);
    const std::int64_t began = mSystem.SteadyNs();
    // Started once the measuring threads have (with --per-cpu), so that
    // theirs are the first threads that the run starts.
    std::optional<StealSampler> steal;
    const auto sample = [this, &steal] { steal.emplace(mSystem, mResults.measuredCpus); };
    if (mOptions.perCpu) {
        MeasureEveryCpu(mSystem, mOptions, plan, mResults, sample);
    } else {
        sample();
        if (Outcome<> measured = MeasureHere(mSystem, mOptions, plan, mTimer, mReader, mResults); !measured) {
            return measured.Failed();
        }
    }
    resolution.Release();
    mResults.timerResolution->beforeMs = timerBefore;
    mResults.timerResolution->afterMs = mSystem.ReadTimerResolution().currentMs;
    TieTheWorst(steal ? &steal->Finish() : nullptr);
    mResults.periods->cpuSeconds = mSystem.ProcessCpuSeconds() - cpuBefore;
    mResults.periodsSeconds = static_cast<double>(mSystem.SteadyNs() - began) / 1e9;
    const report::SystemCounters after = mSystem.ReadSystemCounters(mResults.measuredCpus);
    mResults.onAllCpus = after.all.Since(before.all);
    mResults.onMeasuredCpus = after.measured.Since(before.measured);
    mResults.measuredEveryCpu = after.everyCpu;
    const std::optional<report::Bracket> last = report::ReadBracket(mSystem, kBracketTries);
    mResults.timeSync = TimeSyncOver(mSystem, first, last, mResults.frequency);
    if (mResults.periods->partial && mSystem.StopSignal() != 0) {
        mResults.stoppedBy = mSystem.SignalName(mSystem.StopSignal());
    }
    EndPeriods();
    Reach(report::Section::Periods);
    return After::Next;
}

Outcome<ReportRun::After> ReportRun::Noise()
{
    if (mOptions.noiseSeconds <= 0) return After::Next;
    // The heading shows while the check runs.
    Reach(report::Section::NoiseHeading);
    if (mSystem.StopSignal() != 0) {
        mResults.noiseNote = "the run was stopped before the noise check";
        Reach(report::Section::Noise);
        return After::Next;
    }
    const report::NoisePlan plan{static_cast<std::int64_t>(std::llround(mOptions.noiseSeconds * 1e9)),
                                 mOptions.noiseThresholdNs};
    std::vector<int> cpus;
    if (mOptions.perCpu) cpus = mResults.allowedCpus;
    if (mOptions.cpu) cpus = {*mOptions.cpu};
    // The check's threads run as the measuring threads do.
    const bool realtime = mResults.settings.policy == "SCHED_FIFO" || mResults.settings.policy == "SCHED_RR";
    mResults.noise = report::RunNoiseCheck(mSystem, cpus, plan, mResults.frequency, realtime);
    for (const report::CpuNoise& cpu : mResults.noise->cpus) {
        if (cpu.loop.stopped && mResults.stoppedBy.empty()) {
            mResults.stoppedBy = mSystem.SignalName(mSystem.StopSignal());
        }
    }
    // A check that a signal stopped ends the run as the signal asks.
    if (mSystem.StopSignal() != 0 && mStatus != kExitSoftware) mStatus = 128 + mSystem.StopSignal();
    Reach(report::Section::Noise);
    return After::Next;
}

Outcome<ReportRun::After> ReportRun::Context()
{
    mResults.system =
        mSystem.ReadSystemInfo(mResults.measuredCpus.empty() ? mResults.allowedCpus : mResults.measuredCpus);
    Reach(report::Section::Context);
    return After::Next;
}

}  // namespace report::run
