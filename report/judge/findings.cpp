/*
 * Judges a finished run: a series of checks, each looking at one aspect of the machine, append
 * findings to one shared vector, with the numbers behind them and, where there is one, a remedy. A
 * check returns early where the results lack what it needs, and none shown here reads what another
 * appended. FindingsOf calls them in a fixed order and then sorts by severity without disturbing
 * that order among equals. FindingCodes keeps its list of codes by hand, so a new code in a check
 * has to be added there too.
 */
#include "report/judge/findings.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "report/judge/findings_common.h"
#include "report/judge/findings_noise.h"
#include "report/judge/findings_periods.h"

namespace report {

using findings::LatenessNs;
using findings::Text;

namespace {

// Beyond these the findings speak up.
constexpr double kSlackWorthSayingNs = 1'000;  // 1 us of slack on every wake-up
constexpr double kCoarseSystemTimerMs = 1.5;   // Windows' default tick is 15.625 ms
constexpr double kNtpMaxErrorUs = 100'000;     // 100 ms
constexpr double kNtpFrequencyPpm = 100;       // a crystal this far off is suspect
constexpr double kDearCounterFactor = 4;       // the counter against the cheapest interval clock
constexpr double kDeepIdleUs = 50;             // an idle state this slow to leave shows in the lateness

// Needs periods as well as a known slack, since slack only matters to waits that took place. The
// limit itself counts: a slack of 1,000 ns is reported, one of 999 ns is not.
void Slack(const Results& r, const Figures& f, std::vector<Finding>& out)
{
    const Settings& s = r.settings;
    if (!r.periods || !s.slackNs || static_cast<double>(*s.slackNs) < kSlackWorthSayingNs) return;
    Finding finding{"timer-slack",
                    Severity::Warning,
                    "The kernel may delay every wake-up of the measuring thread by up to "
                        + DurationInWords(Duration::FromNs(static_cast<double>(*s.slackNs)))
                        + " to group it with others: its timer slack.",
                    {{"slack", static_cast<double>(*s.slackNs), "ns"}},
                    "Set the slack to 1 ns (--slack 1 here, prctl(PR_SET_TIMERSLACK, 1) in a program) or use "
                    "real-time scheduling (--realtime), under which the kernel applies none."};
    // The median lateness is supporting evidence, not a condition: without one the finding still
    // goes out, with the slack alone.
    if (const auto median = LatenessNs(f, kMedian)) finding.evidence.push_back({"median lateness", *median, "ns"});
    out.push_back(finding);
}

// Says nothing where the clock source is unknown, or where it is the CPU's own counter on x86 or
// Arm. Otherwise the list of available sources decides: with "tsc" in it the kernel could do
// better, and the finding says how to switch; without it only hpet and acpi_pm are reported. So
// kvm-clock gives a finding where the TSC is offered, and none where it is not.
void Clocksource(const Results& r, std::vector<Finding>& out)
{
    if (!r.system || r.system->clocksource.empty()) return;
    const SystemInfo& system = *r.system;
    const std::string& current = system.clocksource;
    if (current == "tsc" || current == "arch_sys_counter") return;
    const auto& available = system.availableClocksources;
    const bool tscOffered = std::find(available.begin(), available.end(), "tsc") != available.end();
    if (tscOffered) {
        out.push_back({"clocksource-not-tsc",
                       Severity::Warning,
                       "The kernel keeps time on " + current
                           + " although it offers the TSC, which is read in the CPU and is much cheaper.",
                       {},
                       "echo tsc > /sys/devices/system/clocksource/clocksource0/current_clocksource, or "
                       "clocksource=tsc on the kernel's command line; first check dmesg for a TSC marked unstable."});
    } else if (current == "hpet" || current == "acpi_pm") {
        // Limited to these two sources because the sentence says that every clock read goes to a
        // device outside the CPU, which need not hold for a source of another name.
        out.push_back({"tsc-rejected",
                       Severity::Warning,
                       "The kernel keeps time on " + current
                           + " and does not offer the TSC: it found the TSC unreliable on this machine, and every "
                             "clock read goes to a device outside the CPU.",
                       {},
                       "dmesg says why the TSC was rejected (tsc=reliable on the kernel's command line overrides "
                       "the check, at your own risk)."});
    }
}

// One finding covers three counts of backward movement, each listed as evidence so that the reader
// sees where it happened: in the counter, in another measured clock, or between CPUs. Two
// inversions are enough to raise it even if both other counts are 0. The test on the sum relies on
// no count being negative.
void Steps(const Results& r, std::vector<Finding>& out)
{
    const std::int64_t inversions = r.Inversions();
    const std::int64_t clockSteps = r.ClockBackwardSteps();
    if (r.backwardSteps + clockSteps + inversions == 0) return;
    out.push_back({"clock-went-back",
                   Severity::Problem,
                   "A clock went back in time during the run: intervals measured with it can come out negative "
                   "or short.",
                   {{"counter backward steps", static_cast<double>(r.backwardSteps), "count"},
                    {"clock backward steps", static_cast<double>(clockSteps), "count"},
                    {"inversions across CPUs", static_cast<double>(inversions), "count"}},
                   "Keep the measuring thread on one CPU (--cpu), and check the clock source and dmesg for a TSC "
                   "that is not synchronised across CPUs."});
}

void Failures(const Results& r, std::vector<Finding>& out)
{
    // Implausible periods have a finding of their own.
    const std::int64_t periods = r.periods ? r.periods->failed - r.periods->implausible : 0;
    // Failed periods count here without the implausible ones, which are a part of them: 5 failed
    // with 3 implausible leaves 2 to report, and 5 with 5 leaves 0, so that with no failed counter
    // read nothing is said here.
    if (r.failedReads == 0 && periods == 0) return;
    out.push_back({"failed-measurements",
                   Severity::Problem,
                   "Some counter reads or timer periods failed and are left out of the figures.",
                   {{"failed reads", static_cast<double>(r.failedReads), "count"},
                    {"failed periods", static_cast<double>(periods), "count"}},
                   ""});
}

// Two separate judgements, each made only where the system gave its figure: whether
// high-resolution timers are active, and how fast the system timer ticks. An unknown state of the
// high-resolution timers is not taken as off.
void SystemTimer(const Results& r, std::vector<Finding>& out)
{
    if (!r.timerResolution) return;
    const TimerResolution& t = *r.timerResolution;
    if (t.highResolutionTimers && !*t.highResolutionTimers) {
        out.push_back({"high-resolution-timers-off",
                       Severity::Problem,
                       "High-resolution timers are not active: every wait ends on the kernel's tick, some "
                           + DurationInWords(Duration::FromNs(static_cast<double>(t.resolutionNs.value_or(0))))
                           + ", whatever it asks for.",
                       {{"timer resolution", static_cast<double>(t.resolutionNs.value_or(0)), "ns"}},
                       "Boot a kernel with CONFIG_HIGH_RES_TIMERS (Debian's has it) and without highres=off."});
    }
    if (t.currentMs) {
        // Whether a request was made is kept apart from its value, because the value may be read
        // only where there is one; the comparison below depends on this test coming first.
        const bool asked = r.settings.timerResolutionMs.has_value();
        // A high-resolution waitable timer, which the deadline waits use
        // where the system has one, does not wait for the tick; Sleep,
        // which relative sleeps use, does.
        const bool fineWaits = t.highResolutionWaits.value_or(false) && r.settings.sleep == SleepKind::Absolute;
        // A tick of 15.625 ms is coarse, and the sentence then gives 16.6 ms as the longest a 1-ms
        // sleep takes: the tick plus the millisecond asked for. The finding drops to Info where
        // this run's own waits did not depend on the tick. Otherwise the ending tells two cases
        // apart: the system has the fine timer but the run slept by relative sleeps, or it is not
        // known to have one.
        if (*t.currentMs > kCoarseSystemTimerMs) {
            out.push_back({"coarse-system-timer",
                           fineWaits ? Severity::Info : Severity::Warning,
                           "The system timer ticks every " + Text("%.4g", *t.currentMs)
                               + " ms: Sleep(1) and plain waitable timers wait to the next tick, so a 1-ms sleep "
                                 "takes up to "
                               + Text("%.3g", *t.currentMs + 1) + " ms"
                               + (fineWaits ? "; this run's deadline waits used a high-resolution waitable timer, "
                                              "which does not wait for the tick."
                                            : std::string(t.highResolutionWaits.value_or(false)
                                                              ? ", as this run's relative sleeps did."
                                                              : "; this system has no high-resolution waitable "
                                                                "timer, so this run's waits did too.")),
                           {{"system timer", *t.currentMs, "ms"}},
                           "timeBeginPeriod(1) in the program that waits (--timer-resolution 1 here), for as long "
                           "as it needs fine waits, or a high-resolution waitable timer "
                           "(CREATE_WAITABLE_TIMER_HIGH_RESOLUTION, Windows 10 1803 and later)."});
        } else if (!asked || *t.currentMs < *r.settings.timerResolutionMs - 1e-6) {
            // Reached with a tick of 1.5 ms or less that this run does not account for. Without a
            // request any such tick qualifies; with one, only a finer tick does: asked for 1 ms, a
            // tick of 1 ms says nothing and one of 0.5 ms is reported. The small margin keeps a
            // rounding error in the reading from passing for a finer tick.
            Finding finding{"system-timer-raised",
                            Severity::Info,
                            "The system timer runs at " + Text("%.4g", *t.currentMs) + " ms, finer than "
                                + (asked ? "this run asked (" + std::to_string(*r.settings.timerResolutionMs) + " ms)"
                                         : std::string("its default, although this run did not ask"))
                                + ": another program (or the system itself) has raised it"
                                + (fineWaits ? "; this run's deadline waits used a high-resolution waitable timer, "
                                               "which the system timer does not change."
                                             : ", and this run's waits are finer than they would be on an idle "
                                               "system."),
                            {{"system timer", *t.currentMs, "ms"}, {"coarsest", t.coarsestMs.value_or(0), "ms"}},
                            ""};
            // The readings from before and after the run, where there are any, help to tell a tick
            // that was already fine from one that changed while the run was under way.
            if (t.beforeMs) finding.evidence.push_back({"before the run", *t.beforeMs, "ms"});
            if (t.afterMs) finding.evidence.push_back({"after the run", *t.afterMs, "ms"});
            out.push_back(finding);
        }
    }
}

// "CPU 3", "the measured CPUs": those whose governor and idle states the
// system gave.
std::string PowerCpus(const SystemInfo& system)
{
    // Only a list of exactly one CPU is named by its number; several CPUs, and an empty list too,
    // get the general phrase, so front() is never called on an empty list.
    return system.powerCpus.size() == 1 ? "CPU " + std::to_string(system.powerCpus.front()) : "the measured CPUs";
}

// Linux's timer, which the report reads by its resolution (Windows' by
// its interrupt period): where /dev/cpu_dma_latency exists.
bool LinuxTimer(const Results& r)
{
    return r.timerResolution && r.timerResolution->resolutionNs.has_value();
}

// Where the CPUs' idle states are known, the deep ones that the run left
// them free to enter; else that nothing held them out of any.
void PowerManagement(const Results& r, std::vector<Finding>& out)
{
    // Idle states matter here only through the lateness they add, so a run without a measured
    // period gets no finding. The rest has two paths: with the idle states known, the deepest that
    // was still open to the CPUs is named; without them, only the lack of any hold can be
    // reported.
    if (!r.periods || r.periods->Measured() == 0 || !LinuxTimer(r)) return;
    // This run's hold, or another process's.
    std::optional<std::int64_t> held = r.settings.pmQosUs;
    // The stricter of the two holds counts, since the kernel applies the lowest latency that
    // anyone requests: with 50 us held by this run and 20 us by another process, the CPUs are held
    // to 20 us.
    if (const auto elsewhere = r.settings.PmQosHeldElsewhereUs())
        held = held ? std::min(*held, *elsewhere) : *elsewhere;
    if (r.system && !r.system->idleStates.empty()) {
        // Points into the results' own list, which outlives this function. The loop must therefore
        // go by reference: the address of a copy would be dangling after its turn.
        const IdleState* deepest = nullptr;
        for (const IdleState& s : r.system->idleStates) {
            // Passes over a state that is switched off, too quick to leave to matter, or ruled out
            // by the hold. With 100 us held and exit latencies of 2, 60 and 133 us, the first is
            // too quick and the last is ruled out, which leaves the one of 60 us. A state whose
            // latency equals the hold stays open to the CPUs. With a hold of 0 no state gets
            // through.
            if (s.disabled || s.exitLatencyUs < kDeepIdleUs || (held && s.exitLatencyUs > static_cast<double>(*held)))
                continue;
            if (deepest == nullptr || s.exitLatencyUs > deepest->exitLatencyUs) deepest = &s;
        }
        // No state left means that deep idle could not have added much, which is a good outcome
        // and needs no finding.
        if (deepest == nullptr) return;
        out.push_back({"deep-idle-states",
                       Severity::Info,
                       "Between wake-ups " + PowerCpus(*r.system) + " may enter " + deepest->name
                           + ", whose exit takes " + DurationInWords(Duration::FromUs(deepest->exitLatencyUs))
                           + ": a timer that wakes a CPU from it comes that much later.",
                       {{deepest->name + " exit latency", deepest->exitLatencyUs, "us"}},
                       "--pm-qos with a value below it (as root) keeps the CPUs out of it for the run, as latency "
                       "tools do; or disable the state (cpuidle's disable file, or the kernel's "
                       "processor.max_cstate=)."});
        // The general finding below is for a system whose idle states are unknown; going on would
        // report the same matter twice.
        return;
    }
    // Any hold silences the finding, however high its value, since without the idle states there
    // is nothing to measure it against.
    if (held) return;
    out.push_back({"pm-qos-not-held",
                   Severity::Info,
                   "Nothing held the CPUs out of deep idle states during the run, whose wake-up can add to each "
                   "timer's lateness; latency tools such as cyclictest hold /dev/cpu_dma_latency at 0 by default, "
                   "so compare like with like.",
                   {},
                   "--pm-qos 0 (as root) holds it for the run; --tuned measures as latency tools do (real-time "
                   "scheduling, locked memory, PM QoS at 0, no slack), and says what to grant where a user lacks "
                   "the rights."});
}

// The wording follows the governor field: only when it is exactly "powersave" does the sentence
// speak for all the CPUs concerned; otherwise it says that powersave is among their governors.
void Governor(const Results& r, std::vector<Finding>& out)
{
    if (!r.system || !r.system->HasGovernor("powersave")) return;
    const std::string which = r.system->governor == "powersave"
                                  ? "The frequency governor of " + PowerCpus(*r.system) + " is powersave"
                                  : "The frequency governors of " + PowerCpus(*r.system) + " include powersave";
    out.push_back({"powersave-governor",
                   Severity::Info,
                   which + ": the CPUs run slowly between wake-ups, and each wake-up's work takes longer.",
                   {},
                   "The performance governor for the run (cpupower frequency-set -g performance)."});
}

// Up to three matters are looked at in turn: a failure to read the time service, the
// synchronisation together with the maximum error, and the rate correction. A read failure does
// not end the function, so whatever figures are there all the same are still judged.
void TimeService(const Results& r, std::vector<Finding>& out)
{
    if (!r.timeSync) return;
    const TimeDiscipline& d = r.timeSync->system;
    if (!d.error.empty()) {
        // Linux's adjtimex, which a sandbox may deny; Windows' system time
        // adjustment, which older systems lack.
        const bool linux = d.error.starts_with("adjtimex");
        // The remedy is chosen by how the error text begins, so whoever words that error must keep
        // "adjtimex" at its start for Linux; any other beginning gets the Windows advice.
        out.push_back({"time-service-unread",
                       Severity::Info,
                       "The system's time service could not be read (" + d.error + "), so its figures are missing.",
                       {},
                       linux ? "Allow adjtimex and clock_adjtime to the report (a sandbox that denies @clock denies "
                               "them)."
                             : "Windows 8 and later have GetSystemTimeAdjustmentPrecise; on this system, w32tm "
                               "/query /status tells what the time service does."});
    }
    // An unsynchronised clock takes precedence and carries the maximum error as evidence, so the
    // two are never reported together. Where the state of synchronisation is unknown, the maximum
    // error is still judged by itself: 150,000 us is reported, exactly 100,000 us is not.
    if (d.synchronised && !*d.synchronised) {
        out.push_back({"ntp-unsynchronised",
                       Severity::Warning,
                       "The kernel says the clock is not synchronised to a time server: the time of day may drift "
                       "without bound.",
                       {{"maximum error", d.maxErrorUs.value_or(0), "us"}},
                       "Run a time service (systemd-timesyncd, chrony) with a reachable server."});
    } else if (d.maxErrorUs && *d.maxErrorUs > kNtpMaxErrorUs) {
        out.push_back({"ntp-max-error",
                       Severity::Warning,
                       "The kernel's maximum error of the time of day is "
                           + DurationInWords(Duration::FromUs(*d.maxErrorUs)) + ".",
                       {{"maximum error", *d.maxErrorUs, "us"}},
                       "Check that the time service reaches its servers."});
    }
    // The size of the correction counts, not its direction: -120 ppm is reported just as +120 ppm
    // is, and the text keeps the sign so that the reader sees whether the clock is slowed or sped
    // up.
    if (d.frequencyPpm && std::abs(*d.frequencyPpm) > kNtpFrequencyPpm) {
        out.push_back({"ntp-frequency-correction",
                       Severity::Info,
                       "The time service corrects the clock's rate by " + Text("%+.1f", *d.frequencyPpm)
                           + " ppm, more than a crystal usually needs.",
                       {{"frequency correction", *d.frequencyPpm, "ppm"}},
                       ""});
    }
}

// Compares medians: the counter's read cost against that of the cheapest other clock meant for
// intervals. Without a median for the counter, or without a clock to compare it with, it says
// nothing.
void CounterCost(const Results& r, const Figures& f, std::vector<Finding>& out)
{
    if (!f.counterReadCost) return;
    const Figure* counter = f.counterReadCost->Find(kMedian);
    if (counter == nullptr || !counter->value) return;
    std::optional<double> cheapest;
    std::string name;
    // The results and the figures are walked by one index, so both must come from the same run.
    // The at() in the test below throws where the figures have fewer clocks than the results, and
    // the plain index after it is then within range. The component's own counter is passed over as
    // well, since comparing it with itself would tell nothing.
    for (std::size_t i = 0; i < r.clocks.size(); ++i) {
        const ClockFigures& c = r.clocks[i];
        // A clock that the system offers for intervals; not a raw CPU counter
        // that a program must calibrate itself (the TSC).
        if (c.traits.kind != ClockKind::Interval || c.traits.componentCounter || c.traits.frequencyHz
            || !f.clockReadCost.at(i)) {
            continue;
        }
        const Figure* median = f.clockReadCost[i]->Find(kMedian);
        // A median of 0 or less, as a clock too coarse to time its own reads may give, would win
        // as the cheapest and then be the divisor of the ratio in the sentence.
        if (median == nullptr || !median->value || median->value->InNs() <= 0) continue;
        // The name changes together with the cost, so the two always belong to one clock; of two
        // equally cheap clocks the first in the table's order stays.
        if (!cheapest || median->value->InNs() < *cheapest) {
            cheapest = median->value->InNs();
            name = c.traits.name;
        }
    }
    // The factor itself is enough: with the cheapest clock at 25 ns, a counter at 100 ns is
    // reported as 4 times as dear, and one at 99 ns is not.
    if (!cheapest || counter->value->InNs() < kDearCounterFactor * *cheapest) return;
    out.push_back({"counter-read-dear",
                   Severity::Info,
                   "One read of the high-resolution counter costs " + DurationInWords(*counter->value) + ", "
                       + Text("%.0f", counter->value->InNs() / *cheapest) + " times " + name + "'s "
                       + DurationInWords(Duration::FromNs(*cheapest)) + ".",
                   {{"counter read cost", counter->value->InNs(), "ns"}, {name + " read cost", *cheapest, "ns"}},
                   "Where reads are frequent and " + name + " is fine enough, read it instead."});
}

}  // namespace

// The order of these calls is the order of the findings within a severity, so moving a call
// changes the report. Steps comes first, which puts a clock that went back at the head of the list
// whenever there is one.
std::vector<Finding> FindingsOf(const Results& r, const Figures& f)
{
    std::vector<Finding> findings;
    Steps(r, findings);
    Failures(r, findings);
    findings::Implausible(r, findings);
    findings::Overruns(r, findings);
    findings::Stopped(r, findings);
    SystemTimer(r, findings);
    Clocksource(r, findings);
    Slack(r, f, findings);
    PowerManagement(r, findings);
    Governor(r, findings);
    findings::Tail(r, f, findings);
    findings::Steal(r, findings);
    TimeService(r, findings);
    CounterCost(r, f, findings);
    NoiseFindings(r, findings);
    // Compares the enumerators by their declared order, Info below Warning below Problem;
    // declaring them otherwise would reorder the report. The sort must be a stable one to keep the
    // order of the calls: a Clocksource warning stays ahead of a Slack warning, and both go ahead
    // of a Governor note.
    std::stable_sort(findings.begin(), findings.end(),
                     [](const Finding& a, const Finding& b) { return a.severity > b.severity; });
    return findings;
}

const std::vector<std::string>& FindingCodes()
{
    // Built once, at the first call, and kept until the program ends, so the reference handed out
    // stays valid. The order here is not that of the report.
    static const std::vector<std::string> codes = {"clock-went-back",
                                                   "failed-measurements",
                                                   "high-resolution-timers-off",
                                                   "coarse-system-timer",
                                                   "system-timer-raised",
                                                   "clocksource-not-tsc",
                                                   "tsc-rejected",
                                                   "timer-slack",
                                                   "time-service-unread",
                                                   "ntp-unsynchronised",
                                                   "ntp-max-error",
                                                   "ntp-frequency-correction",
                                                   "counter-read-dear",
                                                   "pm-qos-not-held",
                                                   "deep-idle-states",
                                                   "powersave-governor",
                                                   "tail-preempted",
                                                   "tail-steal",
                                                   "steal-time",
                                                   "implausible-readings",
                                                   "overruns",
                                                   "stopped",
                                                   "noise-interrupts",
                                                   "noise-other-task",
                                                   "noise-unexplained",
                                                   "noise-unattributed",
                                                   "noise-throttled"};
    return codes;
}

}  // namespace report
