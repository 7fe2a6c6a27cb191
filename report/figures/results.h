#pragma once
// Everything that one run of timercheck-report measured, as data: the
// writers in output/ lay it out as text, JSON and metrics. A section that
// the run did not reach (the counter did not answer, a stop signal or an
// error came first) is empty.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "report/measure/clock_figures.h"
#include "report/measure/consistency.h"
#include "report/measure/counter_reads.h"
#include "report/measure/noise.h"
#include "report/measure/periods.h"
#include "report/options/options.h"
#include "report/os/readings.h"
#include "report/stats/quantities.h"
#include "report/stats/stats.h"

namespace report {

// The speed test: the component's own at its default passes, whose report
// box text is kept line by line, and one of 65,535 passes.
struct SpeedTests {
    int passes = 0;
    double seconds = 0;
    std::vector<std::string> report;
    int longPasses = 0;
    double longSeconds = 0;

    // What one pass of the long test took; 0 without passes.
    Duration NsPerPass() const { return Duration::FromNs(longPasses > 0 ? longSeconds * 1e9 / longPasses : 0.0); }
};

// How the run measured: what it set out to do, from the options as read,
// and what the system granted.
struct Settings {
    int seconds = 10;                         // how long the periods were to take
    std::int64_t intervalNs = 1'000'000'000;  // the timer period
    SleepKind sleep = SleepKind::Absolute;
    bool perCpu = false;                       // a measuring thread on every allowed CPU
    bool samples = false;                      // every period's figures kept
    double consistencySeconds = 0;             // a clock's check; 0: none
    bool consistencyInPairs = false;           // pairs of CPUs in turn, not all at once
    std::optional<int> timerResolutionMs;      // the system timer resolution asked for (Windows)
    double noiseSeconds = 0;                   // 0: no noise check
    std::int64_t noiseThresholdNs = 1'000;     // the gaps that it counts are longer
    std::optional<std::int64_t> slackAskedNs;  // the timer slack asked for (--slack)
    std::string policy;                        // "SCHED_OTHER", "SCHED_FIFO"; "normal", "realtime" on Windows
    int priority = 0;
    std::string schedulingNote;           // set when the system granted less than was asked
    std::optional<std::int64_t> slackNs;  // in force in the measuring threads (Linux)
    std::vector<int> cpus;                // pinned to; empty when not pinned
    bool timerResolutionGranted = false;  // --timer-resolution (Windows)
    std::optional<int> pmQosUs;           // the CPUs' wake-up latency held for the run (--pm-qos)
    // The CPUs' wake-up latency in force during the periods, whoever holds
    // it (Linux, as root; none where it cannot be read): below
    // kPmQosNoneUs and not this run's, another process holds it.
    std::optional<std::int64_t> pmQosInForceUs;
    // The latency that another process holds, if one does.
    std::optional<std::int64_t> PmQosHeldElsewhereUs() const
    {
        if (!pmQosInForceUs || *pmQosInForceUs >= kPmQosNoneUs || (pmQosUs && *pmQosInForceUs == *pmQosUs)) {
            return std::nullopt;
        }
        return pmQosInForceUs;
    }
    bool memoryLocked = false;  // --mlock
};

// One CPU's periods, with --per-cpu.
struct CpuPeriods {
    int cpu = 0;
    Periods periods;
};

// The counter against the reference clock over the run, and the system's
// own account of its time discipline.
struct TimeSync {
    std::string reference;
    std::optional<Drift> drift;
    std::string driftNote;  // why there is no drift, when there is none
    TimeDiscipline system;
};

struct Results {
    std::string version;
    Settings settings;
    // The counter, as the component sees it.
    bool highResolution = false;
    std::int64_t frequency = 0;
    std::string resolution;
    std::int64_t apiOverheadCounts = 0;
    int readCostPairs = 0;
    std::optional<ReadCost> readCost;
    std::optional<Granularity> granularity;
    std::vector<ClockFigures> clocks;
    std::vector<Consistency> consistency;
    std::string consistencyNote;  // why the check was skipped
    std::optional<SpeedTests> speed;
    std::string speedNote;           // why there is no speed figure, when the run reached the tests
    std::optional<Periods> periods;  // all threads' periods together
    std::vector<CpuPeriods> perCpu;  // with --per-cpu
    std::optional<TimeSync> timeSync;
    std::optional<TimerResolution> timerResolution;
    std::vector<int> allowedCpus;
    std::int64_t backwardSteps = 0;  // over the whole run
    std::int64_t failedReads = 0;    // counter reads that failed, over the whole run
    // How long the periods ran, and what the CPUs served besides them
    // meanwhile: all CPUs together, and the CPUs that the measuring threads
    // ran on (those pinned to, else every CPU allowed), each where the
    // system counts it.
    double periodsSeconds = 0;
    CpuCounters onAllCpus;
    std::vector<int> measuredCpus;
    CpuCounters onMeasuredCpus;
    bool measuredEveryCpu = false;  // the measured CPUs are all the system's
    // The noise check (--noise): none where it was not asked for, or the
    // run ended before it; `noiseNote` says why when it was asked for.
    std::optional<NoiseCheck> noise;
    std::string noiseNote;
    std::optional<SystemInfo> system;
    // The stop signal that ended the run early ("SIGTERM"), if one did.
    std::string stoppedBy;
    // The step and the error that ended the run ("periods: ..."), if one did.
    std::string error;

    // The backward steps of the Clocks table's measured clocks, and the
    // inversions of the consistency check, each added up.
    std::int64_t ClockBackwardSteps() const
    {
        std::int64_t steps = 0;
        for (const ClockFigures& c : clocks) steps += c.Measured() ? c.backwardSteps : 0;
        return steps;
    }
    std::int64_t Inversions() const
    {
        std::int64_t inversions = 0;
        for (const Consistency& c : consistency) inversions += c.inversions;
        return inversions;
    }

    // A stop signal ended the noise check early.
    bool NoiseStopped() const
    {
        if (!noise) return false;
        for (const CpuNoise& c : noise->cpus) {
            if (c.loop.stopped) return true;
        }
        return false;
    }

    // The counter answers and counts forward: everything can be measured.
    bool CounterAnswers() const { return highResolution && frequency > 0; }
};

}  // namespace report
