// timercheck-report's options: how their values are read.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "report/measure/measure.h"
#include "report/options/options.h"

namespace {

TEST(Options, IntervalsAreDurationsFrom100usTo1s)
{
    const struct {
        const char* text;
        std::int64_t ns;  // 0: refused
    } cases[] = {
        {"100us", 100'000},
        {"100\u00b5s", 100'000},
        {"1ms", 1'000'000},
        {"1.5ms", 1'500'000},
        {"250ms", 250'000'000},
        {"1s", 1'000'000'000},
        {"0.5s", 500'000'000},
        {"99us", 0},
        {"2s", 0},
        {"1", 0},
        {"ms", 0},
        {"1 ms", 0},
        {"-1ms", 0},
        {"1h", 0},
        {"", 0},
        {"1e3us", 0},
        {"0ms", 0},
    };
    for (const auto& c : cases) {
        const report::Outcome<std::int64_t> interval = report::ParseInterval(c.text);
        EXPECT_EQ(static_cast<bool>(interval), c.ns != 0)
            << c.text << ": " << (interval ? "" : interval.Failed().reason);
        if (c.ns != 0) {
            EXPECT_EQ(report::ParseDuration(c.text), c.ns) << c.text;
            if (interval) {
                EXPECT_EQ(*interval, c.ns) << c.text;
            }
        }
    }
    EXPECT_EQ(report::ParseInterval("2s").Failed().reason, "2s is not from 100us to 1s");
    EXPECT_EQ(report::ParseInterval("soon").Failed().reason,
              "'soon' is not a duration such as 100us, 1ms, 250ms or 1s");
    report::Options options;
    options.seconds = 3;
    options.intervalNs = 1'000'000;
    EXPECT_EQ(options.Periods(), 3'000);
    EXPECT_EQ(report::DurationText(250'000'000), "250 ms");
    EXPECT_EQ(report::DurationText(100'000), "100 us");
}

TEST(Options, OutputsAreAFileOfTheFormatOrFormatColonFile)
{
    using report::Format;
    const struct {
        const char* text;
        Format format;
        const char* path;
        bool plain;
    } cases[] = {
        {"run.json", Format::Text, "run.json", true},
        {"json:run.json", Format::Json, "run.json", false},
        {"openmetrics:/var/lib/x.prom", Format::OpenMetrics, "/var/lib/x.prom", false},
        {"text:C:\\report.txt", Format::Text, "C:\\report.txt", false},
        {"C:\\report.txt", Format::Text, "C:\\report.txt", true},  // a drive, not a format
        {"./json:odd", Format::Text, "./json:odd", true},
        {"JSON:x", Format::Text, "JSON:x", true},
    };
    for (const auto& c : cases) {
        const report::OutputFile file = report::ParseOutput(c.text, Format::Text);
        EXPECT_EQ(file.format, c.format) << c.text;
        EXPECT_EQ(file.path, c.path) << c.text;
        EXPECT_EQ(file.plain, c.plain) << c.text;
    }
    // A word before the colon that names no format is refused; a drive, a
    // path or a known format is not.
    for (const char* text : {"xml:out.xml", "JSON:x", "prom:/var/lib/x.prom"}) {
        const report::Outcome<> accepted = report::OutputFormatAccepted(text);
        ASSERT_FALSE(accepted) << text;
        EXPECT_NE(accepted.Failed().reason.find("no format"), std::string::npos) << text;
    }
    for (const char* text :
         {"run.json", "json:run.json", "C:\\report.txt", "C:report.txt", "./xml:odd", "a b:c", "x.y:z"}) {
        EXPECT_TRUE(report::OutputFormatAccepted(text)) << text;
    }
    const auto problem = [](std::vector<const char*> texts) {
        std::vector<report::OutputFile> files;
        for (const char* text : texts) files.push_back(report::ParseOutput(text, Format::Json));
        const report::Outcome<> accepted = report::OutputsAccepted(files);
        return accepted ? std::string() : accepted.Failed().reason;
    };
    EXPECT_EQ(problem({"a.json", "openmetrics:b.prom", "text:c.txt"}), "");
    EXPECT_EQ(problem({"a", "b"}), "a plain FILE may be given once; give the others as FORMAT:FILE");
    EXPECT_EQ(problem({"a.json", "json:b.json"}), "each format may be written to one file only");
    EXPECT_EQ(problem({"json:"}), "an empty FILE");
    report::Options options;
    options.outputs = {report::ParseOutput("json:a", Format::Text)};
    EXPECT_TRUE(options.ToStandardOutput()) << "FORMAT:FILE adds a file beside standard output";
    options.outputs.push_back(report::ParseOutput("b", Format::Text));
    EXPECT_FALSE(options.ToStandardOutput());
}

}  // namespace
