#include "report/run/compare_command.h"

#include <CLI/CLI.hpp>

#include <algorithm>
#include <cstddef>
#include <iterator>
#include <memory>

#include "report/compare/compare.h"
#include "report/output/compare_output.h"
#include "report/run/exit_status.h"
#include "report/run/standard_output.h"

namespace report::run {

namespace {

// A run's document with --samples at 100 us for a day is about 400 MiB;
// anything larger is not one.
constexpr std::size_t kLargestDocument = std::size_t{512} << 20;
// Each document is held in memory while the comparison reads them: at most
// this many a side, and together no more than one document's largest, so
// that several a side take no more memory than two did.
constexpr std::size_t kMostRunsASide = 64;

constexpr char kCompareStatusHelp[] =
    "Exit status:\n"
    "  0      compared; no --fail-if threshold crossed\n"
    "  2      a bad option or value\n"
    "  3      a --fail-if threshold was crossed\n"
    "  65     a document is not a report of timercheck-report --json, or its figures do not add up\n"
    "  66     a document cannot be read\n"
    "  74     the comparison could not be written\n";

// The two forms of the command line, which CLI11's own usage line (one list
// of positionals) cannot say.
class CompareFormatter : public CLI::Formatter {
public:
    std::string make_usage(const CLI::App* /*app*/, std::string /*name*/) const override
    {
        return "Usage: timercheck-report compare [OPTIONS] OLD NEW\n"
               "       timercheck-report compare [OPTIONS] OLD... -- NEW...\n";
    }
};

}  // namespace

bool AsksForCompare(const std::vector<std::string>& arguments)
{
    return arguments.size() > 1 && arguments[1] == "compare";
}

int RunCompare(report::os::System& system, const std::vector<std::string>& arguments)
{
    CLI::App app{
        "Compares runs' JSON documents (--json or --output json:FILE): the headline figures side by side with "
        "their change, and whether each change is beyond what runs of the same settings differ by. One run a "
        "side: OLD NEW. Several: OLD... -- NEW..., judged by a rank test across them (4 a side or more).",
        "timercheck-report compare"};
    // A path such as /tmp/run.json is a document, never a Windows-style option.
    app.allow_windows_style_options(false);
    std::vector<std::string> oldFiles;
    app.add_option("OLD", oldFiles,
                   "The runs before the change, JSON documents (- for standard input, once), and without -- the run "
                   "after it, the second of two; NEW, after --, the runs after it")
        ->required();
    bool json = false;
    app.add_flag("--json", json, "Write the comparison as one JSON document");
    std::vector<std::string> thresholds;
    app.add_option("--fail-if", thresholds,
                   "Exit with status 3 when EXPR holds: FIGURE_change>BOUND with FIGURE one of " +
                       compare::ChangeFigureNames() +
                       " and BOUND a percentage of the old value (p99_change>10%), a duration (median_change>20us) or a "
                       "count (overruns_change>0); < asks for a fall. A figure judged against the noise crosses only "
                       "when its change is beyond it; repeatable")
        ->type_name("EXPR")
        ->expected(1)
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
    app.footer(kCompareStatusHelp);
    app.formatter(std::make_shared<CompareFormatter>());
    // The new runs are what follows --: every argument after it is a file.
    const auto split =
        std::find(arguments.begin() + std::min<std::ptrdiff_t>(2, std::ssize(arguments)), arguments.end(), "--");
    std::vector<std::string> newFiles(split == arguments.end() ? split : split + 1, arguments.end());
    const bool sides = split != arguments.end();
    std::vector<const char*> pointers{"timercheck-report compare"};
    for (auto at = arguments.begin() + std::min<std::ptrdiff_t>(2, std::ssize(arguments)); at != split; ++at)
        pointers.push_back(at->c_str());
    std::vector<compare::ChangeThreshold> parsed;
    try {
        app.parse(static_cast<int>(pointers.size()), pointers.data());
        if (!sides) {
            if (oldFiles.size() != 2)
                throw CLI::ValidationError("OLD", "two documents, or several a side as OLD... -- NEW...");
            newFiles = {oldFiles[1]};
            oldFiles.resize(1);
        }
        if (newFiles.empty()) throw CLI::ValidationError("NEW", "no document after --");
        if (oldFiles.size() > kMostRunsASide || newFiles.size() > kMostRunsASide)
            throw CLI::ValidationError("OLD", "at most " + std::to_string(kMostRunsASide) + " runs a side");
        const auto standardInputs = [](const std::vector<std::string>& files) {
            return std::count(files.begin(), files.end(), "-");
        };
        if (standardInputs(oldFiles) + standardInputs(newFiles) > 1)
            throw CLI::ValidationError("NEW", "only one document can be standard input");
        for (const std::string& text : thresholds) {
            const Outcome<compare::ChangeThreshold> threshold = compare::ParseChangeThreshold(text);
            if (!threshold) throw CLI::ValidationError("--fail-if", threshold.Failed().reason);
            parsed.push_back(*threshold);
        }
    } catch (const CLI::CallForHelp&) {
        return WriteOut(system, app.help(), "the help");
    } catch (const CLI::ParseError& error) {
        // One line, which a service's journal takes once a run: the help
        // is for --help alone.
        Say(system,
            std::string("timercheck-report compare: ") + error.what() + " (see timercheck-report compare --help)");
        return kExitUsage;
    }
    std::vector<compare::Document> olds, news;
    std::size_t read = 0;
    for (const auto& [files, documents] : {std::pair{&oldFiles, &olds}, std::pair{&newFiles, &news}}) {
        for (const std::string& file : *files) {
            Outcome<std::string> text = system.ReadWholeFile(file, kLargestDocument);
            if (text && (read += text->size()) > kLargestDocument) {
                text = Failure{"the documents together are larger than " + std::to_string(kLargestDocument >> 20)
                               + " MiB"};
            }
            if (!text) {
                Say(system, "timercheck-report compare: cannot read " + file + ": " + text.Failed().reason);
                return kExitNoInput;
            }
            documents->push_back({file, std::move(*text)});
        }
    }
    const Outcome<compare::Comparison> comparison = compare::Compare(olds, news, compare::Check::AgainstTheSchema);
    if (!comparison) {
        Say(system, "timercheck-report compare: " + comparison.Failed().reason);
        return kExitDataError;
    }
    const std::vector<std::string> crossed = compare::CrossedThresholds(parsed, *comparison);
    const std::string text =
        json ? compare::CompareJson(*comparison, crossed) + "\n" : compare::CompareText(*comparison, crossed);
    if (const int status = WriteOut(system, text, "the comparison"); status != 0) return status;
    for (const std::string& line : crossed) Say(system, "timercheck-report compare: " + line);
    return crossed.empty() ? 0 : kExitThreshold;
}

}  // namespace report::run
