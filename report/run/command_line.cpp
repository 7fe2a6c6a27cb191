/*
 * Turns the program's arguments into the Options that a run works from. CLI11 binds each option to
 * a field or a local string, and validators refuse a malformed value while it parses. What CLI11
 * can't settle alone follows in the same try block: texts become numbers and enums, options are
 * checked against each other, --realtime and --tuned fill in what was left open, and the CPU is
 * looked up among those allowed. A refusal there is thrown as CLI::ValidationError, so it ends in
 * the same one-line message and usage status as a parse error.
 */
#include "report/run/command_line.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <string>
#include <vector>

#include "report/run/exit_status.h"
#include "report/run/standard_output.h"

namespace report::run {

namespace {

// One day: 24 * 3,600 s.
constexpr int kMaxSeconds = 86'400;
// Bounds only the number's form; whether the process may use that CPU is checked after the parse.
constexpr int kMaxCpu = 65'535;
constexpr int kDefaultRealtimePriority = 80;

// The value of a numeric option: plain decimal digits, with a fraction
// where `fraction` allows one, from `low` to `high`. Every numeric option
// reads the same forms; a sign, a blank, an exponent, a hexadecimal number,
// nan or inf is refused.
CLI::Validator Decimal(double low, double high, bool fraction)
{
    // %.15g writes a bound without padding zeros: 86400 and 1000000000, where std::to_string would
    // give 86400.000000.
    const auto bound = [](double value) {
        char text[32];
        std::snprintf(text, sizeof text, "%.15g", value);
        return std::string(text);
    };
    const std::string range = "from " + bound(low) + " to " + bound(high);
    // The lambda captures by value because CLI11 calls it during the parse, long after this
    // function has returned. An empty string accepts the value; any other text is the reason for
    // refusing it.
    return CLI::Validator(
        [=](std::string& text) -> std::string {
            const std::size_t point = text.find('.');
            // At most one point, and a digit at both ends: 2.5 passes, while .5, 5., 1.2.3, -1 and
            // 1e3 don't.
            const bool digits = !text.empty() && text.find_first_not_of("0123456789.") == std::string::npos
                                && text.front() != '.' && text.back() != '.'
                                && (point == std::string::npos || text.find('.', point + 1) == std::string::npos);
            // Where no fraction is allowed the point itself is refused, so 2.0 is no whole number
            // either.
            if (!digits || (!fraction && point != std::string::npos)) {
                return "'" + text + "' is not " + (fraction ? "a number such as 2.5" : "a whole number");
            }
            // from_chars ignores the locale, so the point is the decimal sign everywhere. Both
            // bounds are included: for --seconds, 86400 passes and 86401 gives "86401 is not from
            // 1 to 86400".
            double value = 0;
            std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
            if (!(value >= low && value <= high)) return text + " is not " + range;
            return {};
        },
        (fraction ? "a number " : "a whole number ") + range);
}

// A parse's Outcome as CLI11's validators say it: nothing for a value
// taken, else why it is not.
template <typename T>
std::string ValidatorText(const Outcome<T>& parsed)
{
    return parsed ? std::string() : parsed.Failed().reason;
}

// --interval: a duration from 100 us to 1 s.
CLI::Validator Interval()
{
    // Parses only to check, and drops the result; ReadCommandLine converts the accepted text again
    // after the parse.
    return CLI::Validator([](std::string& text) { return ValidatorText(report::ParseInterval(text)); },
                          "a duration from 100us to 1s");
}

// "{text,json,openmetrics,line}", as CLI11 lists a choice's values.
std::string FormatChoices()
{
    // Built from kFormatNames, so a name added there shows up here; the help texts of --format and
    // --output spell the formats out by hand.
    std::string text;
    for (const report::NamedFormat& named : report::kFormatNames)
        text += (text.empty() ? "" : ",") + std::string(named.name);
    return "{" + text + "}";
}

}  // namespace

// Returns nothing when the run may go on, and otherwise the status to exit with. Options are
// filled in as the parse proceeds, so after a returned status they may be half set.
std::optional<int> ReadCommandLine(report::os::System& system, int argc, char** argv, Options& options)
{
    CLI::App app{
        "Measures the high-resolution counter and how timers wake.\n"
        "timercheck-report compare OLD.json NEW.json compares two runs (compare --help).\n"
        "On Windows, started from Explorer (the only program of its console window), it waits for a key "
        "before the window closes.",
        "timercheck-report"};
    // These texts must hold their defaults before add_option: capture_default_str reads them at
    // that moment for the help, and the conversion after the parse uses them when the option isn't
    // given.
    std::string interval = "1s", sleep = "absolute";
    app.add_option("--seconds", options.seconds, "How long to measure timer periods, in seconds")
        ->check(Decimal(1, kMaxSeconds, false))
        ->capture_default_str();
    app.add_option("--interval", interval, "The timer period: 100us to 1s")->check(Interval())->capture_default_str();
    app.add_option("--sleep", sleep, "Wait for absolute deadlines or sleep a relative interval")
        ->check(CLI::IsMember({"absolute", "relative"}))
        ->capture_default_str();
    app.add_option("--slack", options.slackNs, "The measuring threads' timer slack in nanoseconds (Linux)")
        ->check(Decimal(1, 1e9, false));
    // The priority may be left out. A bare --realtime is told from an absent one by app.count
    // after the parse, which then puts in the default.
    app.add_option(
           "--realtime", options.realtimePriority,
           "Real-time scheduling: SCHED_FIFO at PRIO on Linux (80 when not given); the real-time class on Windows")
        ->expected(0, 1)
        ->default_str(std::to_string(kDefaultRealtimePriority))
        ->check(Decimal(1, 99, false));
    // The pointer is kept so that --per-cpu can exclude this option.
    auto* cpu =
        app.add_option("--cpu", options.cpu, "Pin the measuring thread to CPU N")->check(Decimal(0, kMaxCpu, false));
    app.add_flag("--per-cpu", options.perCpu, "One pinned measuring thread per CPU that the process may use")
        ->excludes(cpu);
    app.add_option("--timer-resolution", options.timerResolutionMs,
                   "Ask for this system timer resolution in ms for the run (Windows)")
        ->check(Decimal(1, 1000, false));
    app.add_flag("--samples", options.samples, "Include every period's figures in the JSON");
    // Has no default in the help because leaving it out and giving 0 differ: the first checks
    // pairs of CPUs in turn, the second skips the check.
    app.add_option("--consistency", options.consistencySeconds,
                   "Seconds a clock of the check that the counter agrees across CPUs, on every CPU at once; 0 "
                   "skips it; by default pairs of CPUs in turn, 0.08 s a clock")
        ->check(Decimal(0, 3600, true));
    std::string format = "text";
    bool json = false;
    auto* formatOption =
        app.add_option("--format", format,
                       "text, json (one JSON document), openmetrics (for Prometheus), line (one line for a log) or "
                       "html (a page "
                       "with plots)")
            ->check(CLI::Validator(
                [](std::string& name) {
                    return report::FormatNamed(name) ? std::string() : "not " + report::FormatNamesText();
                },
                FormatChoices()))
            ->capture_default_str();
    app.add_flag("--json", json, "The same as --format json")->excludes(formatOption);
    app.add_option("--pm-qos", options.pmQosUs,
                   "Hold the CPUs' wake-up latency at US microseconds for the run, /dev/cpu_dma_latency (Linux, root)")
        ->check(Decimal(0, 1'000'000, false));
    app.add_flag("--mlock", options.mlock, "Lock the process's memory for the run, mlockall (Linux)");
    // Only sets a flag here; what it implies is filled in after the parse, once it is known which
    // options were given explicitly.
    app.add_flag("--tuned", options.tuned,
                 "Measure as latency tools do: --realtime, --mlock, --pm-qos 0 and --slack 1 on Linux, --realtime "
                 "and --timer-resolution 1 on Windows, unless given otherwise; each privilege and limit is checked "
                 "before measuring, and every one missing is named with how to grant it");
    app.add_flag("--quiet", options.quiet, "Text: only the findings and the headline figures");
    std::vector<std::string> thresholds;
    // An option bound to a vector would take every value that follows it; expected(1) holds each
    // --fail-if to one, and TakeAll gathers the repeats.
    app.add_option(
           "--fail-if", thresholds,
           "After a complete run, exit with status 3 when EXPR holds: p99>500us, max>2ms, backward_steps>0, "
           "inversions>0, failed_reads>0, failed_periods>0, implausible_periods>0, overruns>0, stopped_periods>0, "
           "noise_gaps>0, noise_max>50us, noise_percent>0.5 or finding=warning (a finding of that severity "
           "or worse); repeatable")
        ->type_name("EXPR")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--noise", options.noiseSeconds,
                   "Seconds of the noise check: a busy thread on each measured CPU counts the gaps in its run; 0 "
                   "skips it")
        ->check(Decimal(0, 3600, true))
        ->capture_default_str();
    std::string noiseThreshold = "1us";
    app.add_option("--noise-threshold", noiseThreshold, "The noise check counts gaps longer than this: 0.1us to 1s")
        ->check(CLI::Validator([](std::string& text) { return ValidatorText(report::ParseNoiseThreshold(text)); },
                               "a duration from 0.1us to 1s"))
        ->capture_default_str();
    // Kept as text because an entry without FORMAT: depends on --format or --json, which may come
    // later on the command line.
    std::vector<std::string> outputs;
    app.add_option(
           "--output", outputs,
           "Write the result to FILE instead of to standard output, or, as FORMAT:FILE (text, json, "
           "openmetrics, line, html), that format to FILE as well; once per format. A file is replaced whole and at "
           "once, a link followed, a FIFO or a device written in place")
        ->type_name("[FORMAT:]FILE")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.add_option("--status-file", options.statusFile,
                   "Also write the run's outcome to FILE as metrics for Prometheus, at every end: its exit status, "
                   "the step that ended it early, whether the --output files hold this run, and when")
        ->type_name("FILE");
    app.set_version_flag("--version", std::string("timercheck-report ") + TIMERCHECK_VERSION);
    app.footer(kExitStatusHelp);
    const std::vector<std::string> arguments = system.Utf8Arguments(argc, argv);
    // The pointers lead into the strings of `arguments`, which must stay unchanged until the parse
    // is done.
    std::vector<const char*> pointers;
    pointers.reserve(arguments.size());
    for (const std::string& argument : arguments) pointers.push_back(argument.c_str());
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        // Dereferenced untested: a given value has passed its validator, and one not given is a
        // default from above, which must therefore parse too. The same holds for the format.
        options.intervalNs = *report::ParseDuration(interval);
        options.noiseThresholdNs = *report::ParseDuration(noiseThreshold);
        options.format = json ? report::Format::Json : *report::FormatNamed(format);
        options.sleep = sleep == "relative" ? report::SleepKind::Relative : report::SleepKind::Absolute;
        // Needs options.format, so it comes after the line that sets it.
        for (const std::string& output : outputs) {
            if (const Outcome<> accepted = report::OutputFormatAccepted(output); !accepted) {
                throw CLI::ValidationError("--output", accepted.Failed().reason);
            }
            options.outputs.push_back(report::ParseOutput(output, options.format));
        }
        for (const std::string& text : thresholds) {
            const Outcome<report::Threshold> threshold = report::ParseThreshold(text);
            if (!threshold) throw CLI::ValidationError("--fail-if", threshold.Failed().reason);
            options.failIf.push_back(*threshold);
        }
        // Looks at the list as a whole, so it waits until every entry has been parsed.
        if (const Outcome<> accepted = report::OutputsAccepted(options.outputs); !accepted) {
            throw CLI::ValidationError("--output", accepted.Failed().reason);
        }
        // An empty FILE and an absent option both leave statusFile empty; only the count tells
        // them apart.
        if (app.count("--status-file") != 0 && options.statusFile.empty()) {
            throw CLI::ValidationError("--status-file", "an empty FILE");
        }
        // Otherwise the result and the run's outcome would both be written to one file.
        for (const report::OutputFile& file : options.outputs) {
            if (!options.statusFile.empty() && file.path == options.statusFile) {
                throw CLI::ValidationError("--status-file", "the file of an --output; give it a file of its own");
            }
        }
        // A priority that was given stays: --tuned --realtime 50 keeps 50, while --tuned or a bare
        // --realtime gets 80.
        if ((app.count("--realtime") != 0 || options.tuned) && !options.realtimePriority)
            options.realtimePriority = kDefaultRealtimePriority;
        // The system says which requests apply to it. Each value is set only where none was given,
        // so --tuned --slack 500 keeps 500; a pmQosUs of 0 is a request in itself, not the absence
        // of one.
        if (options.tuned) {
            const report::os::TunedRequests tuned = system.WhatTunedAsks();
            options.mlock = options.mlock || tuned.lockMemory;
            if (tuned.holdPmQos && !options.pmQosUs) options.pmQosUs = 0;
            if (tuned.slack && !options.slackNs) options.slackNs = 1;
            if (tuned.timerResolution && !options.timerResolutionMs) options.timerResolutionMs = 1;
        }
        if (options.Periods() < 1) throw CLI::ValidationError("--seconds", "no whole interval fits in it");
        // With CPUs 0 to 3 allowed, --cpu 6 passes the validator's range but is refused here.
        const std::vector<int> allowed = system.AllowedCpus();
        if (options.cpu && std::find(allowed.begin(), allowed.end(), *options.cpu) == allowed.end()) {
            throw CLI::ValidationError("--cpu",
                                       std::to_string(*options.cpu) + " is not a CPU that this process may use");
        }
    } catch (const CLI::CallForHelp&) {
        // CLI11 reports --help and --version as exceptions derived from ParseError, so both
        // handlers must stand before that one; after it, asking for help would end as a usage
        // error.
        return WriteOut(system, app.help(), "the help");
    } catch (const CLI::CallForVersion&) {
        return WriteOut(system, app.version() + "\n", "the version");
    } catch (const CLI::ParseError& error) {
        // One line, which a service's journal takes once a run: the help
        // is for --help alone.
        Say(system, std::string("timercheck-report: ") + error.what() + " (see timercheck-report --help)");
        return kExitUsage;
    }
    return std::nullopt;
}

}  // namespace report::run
