/*
 * Judges the timed periods and the figures around them: why the worst wake-ups were late, why
 * deadlines were missed, which clock readings cannot be right, and what time a stop or the
 * hypervisor took. Tail, Overruns, Implausible, Stopped and Steal are separate rules that share no
 * state; each reads the results and appends to the caller's list, so the order of the calls is the
 * order of the findings. A rule whose inputs are absent or below its bound adds nothing. Tail can
 * add two findings, the others one at most.
 */
#include "report/judge/findings_periods.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "report/judge/findings_common.h"

namespace report::findings {

namespace {

// A cause counts for the tail only where the worst wake-ups hold it for
// most of them and clearly more often than wake-ups at large do: at least
// twice their base rate, where a sample of all periods gives one.
bool ClearlyTheTail(std::size_t count, std::size_t of, std::optional<double> baseShare)
{
    // Exactly half is not enough: 50 of 100 fails and 51 passes. The test for zero also protects
    // the division below.
    if (of == 0 || 2 * count <= of) return false;
    // With 67 of 100 and a base share of 0.03, 0.67 is well above 0.06 and the cause counts; with
    // a base of 0.4 it would need 0.8 and does not. A cause that holds for more than half of all
    // periods can therefore never pass. Without a base share the majority alone decides.
    return !baseShare || static_cast<double>(count) / static_cast<double>(of) >= 2 * *baseShare;
}

// "67 of the worst 100 wake-ups (the latest 1 %, against 3 % of all
// periods)".
std::string AgainstAll(std::size_t count, std::size_t of, std::optional<double> baseShare)
{
    // Tail calls this only after ClearlyTheTail has passed, so the base share is at most 0.5 and
    // the percentage at most 50. That matters for the format, which would print 100 as "1e+02".
    return std::to_string(count) + " of the worst " + std::to_string(of) + " wake-ups (the latest 1 %"
           + (baseShare ? ", against " + Text("%.2g", 100 * *baseShare) + " % of all periods" : std::string()) + ")";
}

}  // namespace

void Tail(const Results& r, const Figures& f, std::vector<Finding>& out)
{
    // The p99 lateness is dereferenced in the evidence of both findings below, so this test has to
    // come before them.
    if (!r.periods || !LatenessNs(f, kP99)) return;
    const WorstWakeups& worst = r.periods->worst;
    const WakeupSample& all = r.periods->sample;
    // This branch does not return: steal and preemption are judged separately, and a run can get
    // both findings.
    if (worst.StealTied() && ClearlyTheTail(worst.Stolen(), worst.Count(), all.StolenShare())) {
        Finding finding{"tail-steal", Severity::Warning,
                        AgainstAll(worst.Stolen(), worst.Count(), all.StolenShare())
                            + " came while the hypervisor ran another guest on their CPU, for at least as long as "
                              "they were late: the tail is steal time, not the timer.",
                        {{"worst wake-ups", static_cast<double>(worst.Count()), "count"},
                         {"in steal time", static_cast<double>(worst.Stolen()), "count"},
                         {"p99 lateness", *LatenessNs(f, kP99), "ns"}},
                        "A dedicated or less crowded host, or virtual CPUs pinned to host CPUs of their own."};
        // The base rate goes into the evidence only where the sample gives one, so that a missing
        // rate is not shown as zero.
        if (const auto base = all.StolenShare()) finding.evidence.push_back({"all periods in steal time", *base, ""});
        out.push_back(finding);
    }
    // Without off-CPU counts nothing can be said about contention, however late the wake-ups were.
    if (!r.periods->OffCpuCounted() || !ClearlyTheTail(worst.KeptFromCpu(), worst.Count(), all.KeptFromCpuShare())) {
        return;
    }
    Finding finding{"tail-preempted", Severity::Warning,
                    AgainstAll(worst.KeptFromCpu(), worst.Count(), all.KeptFromCpuShare())
                        + " found their CPU held by another task: the measuring thread waited for it for at least "
                          "half their lateness beyond the timer slack, or lost it. The tail is CPU contention, not "
                          "the timer.",
                    {{"worst wake-ups", static_cast<double>(worst.Count()), "count"},
                     {"kept from the CPU", static_cast<double>(worst.KeptFromCpu()), "count"},
                     {"preempted", static_cast<double>(worst.Preempted()), "count"},
                     {"p99 lateness", *LatenessNs(f, kP99), "ns"}},
                    "Real-time scheduling (--realtime), or a CPU kept free of other tasks (isolcpus= on the "
                    "kernel's command line and --cpu)."};
    if (const auto base = all.KeptFromCpuShare())
        finding.evidence.push_back({"all periods kept from the CPU", *base, ""});
    if (r.periods->runQueueNs) {
        finding.evidence.push_back({"run-queue wait", static_cast<double>(*r.periods->runQueueNs), "ns"});
    }
    out.push_back(finding);
}

// What to do about overruns, which only absolute deadlines have: where the
// waits wake on a system timer's ticks (Windows), the timer's period and
// relative sleeps, which that system serves more often on time; else the
// interval, the scheduling and the load.
std::string OverrunsRemedy(const Results& r)
{
    // Reads the timer's resolution as the sign of a system whose waits wake on ticks; without a
    // current value the general advice at the end is given.
    const std::optional<TimerResolution>& timer = r.timerResolution;
    if (timer && timer->currentMs) {
        std::string remedy;
        // The margin above 1 lets a timer that reports slightly more than 1 ms pass as a 1 ms
        // timer. At 15.6 ms the advice is to ask for 1 ms; at 1.0 or 0.5 that would gain nothing,
        // so the present tick is stated instead.
        if (*timer->currentMs > 1.05) {
            remedy = "A 1 ms system timer for the run (--timer-resolution 1, or --tuned), ";
        } else {
            remedy = "The system timer already ticks every " + Text("%.3g", *timer->currentMs) + " ms: ";
        }
        return remedy
               + "relative sleeps (--sleep relative), which this system's waits serve on time more often than "
                 "absolute deadlines, a longer --interval, or a higher priority (--realtime).";
    }
    return "A longer --interval, real-time scheduling (--realtime), or fewer tasks on the measured CPUs; relative "
           "sleeps (--sleep relative) never overrun, but each period then takes its sleep and its lateness.";
}

// Deadlines that passed before the thread could wait for them: when it
// fell behind, and why, from what the thread spent a deadline and what it
// waited for a CPU.
void Overruns(const Results& r, std::vector<Finding>& out)
{
    if (!r.periods || r.periods->overruns == 0) return;
    const Periods& p = *r.periods;
    // Counts deadlines that were met, missed, failed or stopped: 9,900 measured, 80 overrun, 15
    // failed and 5 stopped make 10,000, of which the overruns are 0.8 %.
    const auto deadlines =
        static_cast<double>(p.Measured() + static_cast<std::uint64_t>(p.overruns + p.failed + p.stopped));
    const double share = 100.0 * static_cast<double>(p.overruns) / std::max(1.0, deadlines);
    const double interval = static_cast<double>(p.intervalNs);
    // Spreads the CPU time of the run over all deadlines, the missed ones included, so it can be
    // compared with one interval.
    const double cpuNs = deadlines > 0 ? p.cpuSeconds * 1e9 / deadlines : 0;
    // A first overrun of 0 means that none was recorded, and the clause about it is left out.
    // Otherwise its time into the run is the period's number times the interval: period 2,000 at 1
    // ms is 2 s.
    Finding finding{"overruns",
                    Severity::Warning,
                    std::to_string(p.overruns) + " of " + Text("%.0f", deadlines) + " deadlines (" + Text("%.2g", share)
                        + " %) had passed before the measuring thread could wait for them: it fell behind"
                        + (p.firstOverrun != 0
                               ? ", first at period " + std::to_string(p.firstOverrun) + " ("
                                     + DurationInWords(Duration::FromNs(interval * static_cast<double>(p.firstOverrun)))
                                     + " into the run)"
                               : std::string())
                        + ", and those were not measured. ",
                    {{"overruns", static_cast<double>(p.overruns), "count"},
                     {"deadlines", deadlines, "count"},
                     {"CPU time a deadline", cpuNs, "ns"},
                     {"interval", interval, "ns"}},
                    OverrunsRemedy(r)};
    const double waitNs = p.runQueueNs ? static_cast<double>(*p.runQueueNs) : 0;
    // The causes are tried in order and the first that fits is the only one given. The run's own
    // work comes first: at 60 us of CPU a deadline against an interval of 100 us it cannot keep
    // up, even if other tasks also held the CPU.
    if (cpuNs >= 0.5 * interval) {
        finding.sentence += "The run's own work took " + DurationInWords(Duration::FromNs(cpuNs))
                            + " of CPU a deadline against an interval of " + DurationInWords(Duration::FromNs(interval))
                            + ": the interval is too short for this machine.";
    } else if (p.runQueueNs && waitNs > 0.5 * static_cast<double>(p.overruns) * interval) {
        // Reached where the total wait exceeds half an interval for each overrun: with 80 overruns
        // at 1 ms, more than 40 ms.
        finding.sentence += "Its wake-ups waited " + DurationInWords(Duration::FromNs(waitNs))
                            + " in all for a CPU that other tasks held: CPU contention.";
    } else {
        finding.sentence += "Some wake-ups came later than a whole interval; the lateness says how late.";
    }
    // Added only where the system counts it, since the 0 that stands in above would read as a
    // measured absence of waiting.
    if (p.runQueueNs) finding.evidence.push_back({"run-queue wait", waitNs, "ns"});
    out.push_back(finding);
}

// Counter readings that an independent clock contradicts.
void Implausible(const Results& r, std::vector<Finding>& out)
{
    const std::int64_t periods = r.periods ? r.periods->implausible : 0;
    // The note's opening words are the only sign of this case, so whoever changes that wording
    // must change this test too; the same goes for the failure reasons matched below.
    const bool drift = r.timeSync && r.timeSync->driftNote.starts_with("the counter moved");
    std::int64_t pairs = r.readCost ? r.readCost->implausiblePairs : 0;
    // Clocks that were not measured add nothing; the rest are summed with the pairs from the read
    // cost, so the sentence gives one total.
    for (const ClockFigures& c : r.clocks) pairs += c.Measured() ? c.implausiblePairs : 0;
    // Any one of the three kinds is enough. Each adds its own sentence below, with a space before
    // it only where something already stands.
    if (periods == 0 && !drift && pairs == 0) return;
    std::string sentence;
    if (periods != 0) {
        sentence = std::to_string(periods) + (periods == 1 ? " period's" : " periods'")
                   + " counter readings disagreed with " + r.periods->independentClock
                   + " by more than 1 % of the span plus 1 ms: the counter jumped or stepped. They are left out of "
                     "every figure.";
        // The list also holds failures of other kinds, so the search goes on to the first whose
        // reason concerns the counter and quotes that one alone.
        for (const PeriodFailure& failure : r.periods->failures) {
            if (failure.reason.starts_with("the counter moved")
                || failure.reason.starts_with("the wake-up's reading")) {
                sentence += " The first, period " + std::to_string(failure.period) + ": " + failure.reason + ".";
                break;
            }
        }
    }
    if (pairs != 0) {
        sentence += (sentence.empty() ? "" : " ") + std::to_string(pairs)
                    + " pairs of clock reads went back or took longer than all of them together, and are left "
                      "out of the read costs.";
    }
    if (drift) {
        sentence += (sentence.empty() ? "" : " ") + std::string("Over the run ") + r.timeSync->driftNote
                    + ": no drift is given.";
    }
    out.push_back({"implausible-readings",
                   Severity::Problem,
                   sentence,
                   {{"implausible periods", static_cast<double>(periods), "count"},
                    {"implausible read-cost pairs", static_cast<double>(pairs), "count"}},
                   "Check the kernel's log for clocksource messages (dmesg | grep -i clocksource), and what else "
                   "sets or emulates the clock (a virtual machine's host, a debugger, LD_PRELOAD)."});
}

// Time that a stop, a hold or a suspend took from the run: from its
// periods, and from its consistency check, whose threads compared nothing
// meanwhile.
void Stopped(const Results& r, std::vector<Finding>& out)
{
    double checkSeconds = 0;
    std::string checks;
    for (const Consistency& c : r.consistency) {
        // Only checks that lost time are added up and named, so the sentence does not blame a stop
        // on a clock whose check ran through.
        if (c.stoppedSeconds <= 0) continue;
        checkSeconds += c.stoppedSeconds;
        checks += (checks.empty() ? "" : " and ") + c.clock;
    }
    const bool periods = r.periods && r.periods->stopped != 0;
    if (!periods && checkSeconds <= 0) return;
    // Lets the evidence be built in one way when only the consistency check was stopped and there
    // are no stopped periods to read.
    const Periods none;
    const Periods& p = periods ? *r.periods : none;
    std::string sentence;
    if (periods) {
        // Held periods are included in the stopped ones. With 5 stopped and 2 held, 3 were stopped
        // by other means and both causes are named; with 5 and 5, only the hold is.
        const std::int64_t signalled = p.stopped - p.held;
        // Any suspended time at all widens the wording to both causes, because the total does not
        // tell which period had which.
        std::string what = p.suspendedNs > 0 ? "the machine was suspended or the process stopped"
                                             : "the process was stopped and continued";
        if (p.held != 0) {
            const std::string held = "the process was held (" + HeldBy(p) + "): its wake-up came "
                                     + DurationInWords(Duration::FromNs(static_cast<double>(p.heldNs)))
                                     + " later than a timer makes it while it waited for no CPU";
            what = signalled == 0 ? held : what + ", or " + held;
        }
        sentence = "In " + std::to_string(p.stopped) + (p.stopped == 1 ? " period " : " periods ") + what + ", for "
                   + DurationInWords(Duration::FromNs(static_cast<double>(p.stoppedNs)))
                   + " in all: time taken from the run, not a timer's lateness, and left out of the figures.";
    }
    if (checkSeconds > 0) {
        sentence += std::string(sentence.empty() ? "" : " ") + "The consistency check of " + checks + " lost "
                    + DurationInWords(Duration::FromNs(checkSeconds * 1e9))
                    + " to a stop or a hold of the process, or a suspend of the machine: its threads compared "
                      "nothing then, and its time leaves it out.";
    }
    // Info without a remedy: the time was taken from outside and is already left out of the
    // figures.
    out.push_back({"stopped",
                   Severity::Info,
                   sentence,
                   {{"stopped periods", static_cast<double>(p.stopped), "count"},
                    {"stopped", static_cast<double>(p.stoppedNs), "ns"},
                    {"suspended", static_cast<double>(p.suspendedNs), "ns"},
                    {"held periods", static_cast<double>(p.held), "count"},
                    {"held", static_cast<double>(p.heldNs), "ns"},
                    {"consistency check stopped", checkSeconds * 1e9, "ns"}},
                   {}});
}

// The measured CPUs' steal time where the system counts it per CPU, else
// all CPUs'.
void Steal(const Results& r, std::vector<Finding>& out)
{
    if (r.periodsSeconds <= 0) return;
    // Chooses the steal time and the number of CPUs together. Dividing one set's steal by the
    // other set's count would give a wrong share.
    const bool perCpu = r.onMeasuredCpus.stealSeconds && !r.measuredCpus.empty();
    const std::optional<double> steal = perCpu ? r.onMeasuredCpus.stealSeconds : r.onAllCpus.stealSeconds;
    // Without system information the count is 0, and the rule ends below before it divides by it.
    const std::size_t cpus = perCpu ? r.measuredCpus.size() : (r.system ? r.system->cpuCount : 0);
    if (!steal || cpus == 0) return;
    // The time that could be stolen is the run's length on each CPU: 4 CPUs over 60 s make 240 s,
    // so 6 s of steal is a share of 0.025, printed as "2.5 %".
    const double share = *steal / (r.periodsSeconds * static_cast<double>(cpus));
    // Below 1 % nothing is reported.
    if (share < 0.01) return;
    out.push_back({"steal-time",
                   Severity::Warning,
                   "The hypervisor gave " + Text("%.1f", share * 100) + " % of "
                       + (perCpu ? "the measured CPUs'" : "the CPUs'")
                       + " time to other guests while the periods ran: a virtual CPU that does not run cannot wake "
                         "on time.",
                   {{"steal", *steal, "s"}, {"share", share, ""}},
                   "A dedicated or less crowded host, or CPUs pinned to the guest."});
}

}  // namespace report::findings
