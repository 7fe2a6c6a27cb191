// The text report's layout and the OpenMetrics histogram, from fixed results.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "report/figures/results.h"
#include "report/measure/measure.h"
#include "report/output/html.h"
#include "report/output/openmetrics.h"
#include "report/output/text.h"

namespace {

// Periods whose deviations and lateness are these, in nanoseconds.
report::Periods PeriodsOf(std::int64_t requested, const std::vector<std::int64_t>& deviations,
                          const std::vector<std::int64_t>& lateness)
{
    report::Periods periods;
    periods.requested = requested;
    periods.intervalNs = 1'000'000'000;
    for (const std::int64_t ns : deviations) periods.deviationNs.Record(ns);
    for (const std::int64_t ns : lateness) {
        periods.latenessNs.Record(ns);
        periods.latenessBuckets.Record(ns);
    }
    return periods;
}

// The metrics' lateness histogram: bounds in Prometheus' canonical text,
// values on a bound counted in its bucket, cumulative, +Inf and _count the
// periods measured, _sum in seconds; the per-run counts are gauges.
TEST(OpenMetrics, TheLatenessHistogramCountsAtOrBelowEachBoundInCanonicalText)
{
    report::Results r;
    r.periods = PeriodsOf(5, {0, 0, 0, 0, 0}, {10'000, 100'000, 1'000'000, 1'000'001, 2'000'000'000});
    r.backwardSteps = 3;
    const std::string text = report::ToOpenMetrics(r, report::BuildFigures(r), {}, 1.5e9);
    const auto sample = [&text](const std::string& le) {
        const std::string key = "timercheck_report_wakeup_lateness_seconds_bucket{interval=\"1\",le=\"" + le + "\"} ";
        const auto at = text.find(key);
        return at == std::string::npos ? std::string("missing")
                                       : text.substr(at + key.size(), text.find('\n', at) - at - key.size());
    };
    EXPECT_EQ(sample("1e-05"), "1");
    EXPECT_EQ(sample("5e-05"), "1");
    EXPECT_EQ(sample("0.0001"), "2") << text;
    EXPECT_EQ(sample("0.00025"), "2");
    EXPECT_EQ(sample("0.001"), "3");
    EXPECT_EQ(sample("0.0025"), "4");
    EXPECT_EQ(sample("1"), "4");
    EXPECT_EQ(sample("+Inf"), "5");
    EXPECT_NE(text.find("timercheck_report_wakeup_lateness_seconds_count{interval=\"1\"} 5\n"), std::string::npos);
    EXPECT_NE(text.find("timercheck_report_wakeup_lateness_seconds_sum{interval=\"1\"} 2.002110001\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("# TYPE timercheck_report_backward_steps gauge\ntimercheck_report_backward_steps 3\n"),
              std::string::npos);
    EXPECT_EQ(text.find("_total"), std::string::npos) << "no counter family: each run counts anew";
}

std::string TextOf(const report::Results& r)
{
    std::ostringstream out;
    report::WriteHeader(out, r);
    report::WriteCounter(out, r);
    report::WriteGranularity(out, r);
    report::WriteSpeedTestHeading(out);
    report::WriteLongSpeedTest(out, r);
    report::WritePeriods(out, r);
    report::WriteTimeSync(out, r);
    report::WriteContext(out, r);
    return out.str();
}

// The text report's layout, from one fixed set of results: section order,
// labels, alignment, units, number formats and the histogram's bars.
TEST(TextReport, LaysOutEverySectionFromTheResults)
{
    report::Results r;
    r.version = "9.8.7";
    r.highResolution = true;
    r.frequency = 10'000'000;
    r.resolution = "1/10000000 seconds";
    r.apiOverheadCounts = 3;
    r.readCostPairs = 10'000;
    r.readCost = report::ReadCost{{10'000, 100, 200, 300, 400, 12'345.6}, 0.0005};
    r.granularity = report::Granularity{10'000, 1, 0.25, 0};
    r.speed = report::SpeedTests{100, 1e-7, {}, 65'535, 0.000065535};
    r.settings.policy = "SCHED_OTHER";
    r.settings.slackNs = 50'000;
    r.periods = PeriodsOf(4, {500'000, -250'000, 1'500'000, 0}, {100'000, 200'000, 300'000, 3'000'000});
    r.backwardSteps = 2;
    r.failedReads = 1;
    r.timerResolution = report::TimerResolution{"CLOCK_MONOTONIC", 1, true, {}, {}, {}, {}, {}, {}, {}, {}};
    r.timeSync = report::TimeSync{
        "CLOCK_MONOTONIC_RAW", report::Drift{-1.25, 0.01}, {}, {true, 12.5, 16'000, 4, {}, {}, {}, {}}};
    r.system = report::SystemInfo{"Test OS 1", "Kernel 2.3", "A processor", 4, "tsc", {"tsc", "hpet"}, {}, {}, {}};
    r.allowedCpus = {0, 1, 2, 3};

    EXPECT_EQ(
        TextOf(r),
        "timercheck-report 9.8.7: the high-resolution counter and one-second timers\n"
        "\n"
        "Counter\n"
        "  high resolution          yes\n"
        "  frequency                10000000 counts per second\n"
        "  resolution               1/10000000 seconds\n"
        "  calibrated read cost     3 counts (300.0 ns): the component's own APIOverhead, taken off each interval\n"
        "  read cost                min 100.0  median 200.0  p99 400.0  max 12345.6 ns, over 10000 pairs\n"
        "  pairs over 10x median    0.050 %\n"
        "\n"
        "Granularity, 10000 successive readings\n"
        "  smallest step            1 counts (100.0 ns)\n"
        "  equal successive reads   25.00 %\n"
        "\n"
        "Speed test\n"
        "  65535 passes             6.5535e-05 seconds, 1.000 ns per pass\n"
        "\n"
        "Timer periods of 1 s, 4 measured\n"
        "  waits                    absolute deadlines, slack 50 us, SCHED_OTHER priority 0, any CPU\n"
        "  power management         no PM QoS held, memory not locked\n"
        "  deviation from 1 s       min -0.250  median +0.000  p95 n/a  max +1.500 ms\n"
        "  wake-up lateness         min +0.100  mean +0.900  median +0.200  p95 n/a  p99 n/a  p99.9 n/a  max +3.000 "
        "ms, 4 periods; p95 needs 20, p99 100, p99.9 1000\n"
        "  lateness histogram\n"
        "         <= 128 us  ######################################## 1\n"
        "         <= 256 us  ######################################## 1\n"
        "         <= 512 us  ######################################## 1\n"
        "       <= 1.024 ms                                           0\n"
        "       <= 2.048 ms                                           0\n"
        "       <= 4.096 ms  ######################################## 1\n"
        "  overruns                 0: every deadline was waited for\n"
        "  backward steps           2 over the whole run\n"
        "  failed reads             1 of the report's own reads of the counter over the whole run\n"
        "\n"
        "System timer\n"
        "  resolution of CLOCK_MONOTONIC 1 ns (high-resolution timers active)\n"
        "\n"
        "Time discipline\n"
        "  against CLOCK_MONOTONIC_RAW -1.250 ppm, give or take 0.010 ppm (positive: the counter runs fast)\n"
        "  NTP                      synchronised; frequency correction +12.500 ppm, maximum error 16 ms\n"
        "\n"
        "Context\n"
        "  system                   Test OS 1\n"
        "  kernel                   Kernel 2.3\n"
        "  processor                A processor, 4 logical\n"
        "  CPUs allowed             0 1 2 3\n"
        "  clocksource              tsc (available: tsc hpet)\n");
}

// The speed test's row says when the component's figure lies under one
// count of the counter, as a 100-pass loop does at 10 MHz.
// Lateness of seconds: the histogram's bounds in a unit that keeps them
// short, every bar starting in the same column.
TEST(TextReport, TheHistogramBoundsStayShortAndAlignedPastASecond)
{
    report::Results r;
    r.frequency = 1'000'000'000;
    r.periods = PeriodsOf(4, {0, 0, 0, 0}, {300, 600'000, 1'500'000'000, 5'000'000'000});
    std::ostringstream out;
    report::WritePeriods(out, r);
    const std::string text = out.str();
    for (const char* bound : {"<= 1 us", "<= 1.024 ms", "<= 2.097 s", "<= 8.389 s"}) {
        EXPECT_NE(text.find(bound), std::string::npos) << bound << " in\n" << text;
    }
    EXPECT_EQ(text.find("e+"), std::string::npos) << text;
    std::size_t column = std::string::npos;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        if (line.find(" <= ") == std::string::npos) continue;
        const std::size_t bar = line.find_first_of("# ", line.find(" us") != std::string::npos   ? line.find(" us") + 3
                                                         : line.find(" ms") != std::string::npos ? line.find(" ms") + 3
                                                                                                 : line.find(" s") + 2);
        if (column == std::string::npos) column = bar;
        EXPECT_EQ(bar, column) << line;
    }
}

TEST(TextReport, ASpeedUnderOneCountIsSaidToBeNoMeasurement)
{
    const auto text = [](double seconds) {
        report::Results r;
        r.frequency = 10'000'000;
        r.speed = report::SpeedTests{100, seconds, {}, 65'535, 0.0001};
        std::ostringstream out;
        report::WriteLongSpeedTest(out, r);
        return out.str();
    };
    EXPECT_EQ(text(0),
              "  100 passes               0 seconds: under one count of the counter (100 ns), so no measurement\n"
              "  65535 passes             0.0001 seconds, 1.526 ns per pass\n");
    EXPECT_EQ(text(2e-7), "  65535 passes             0.0001 seconds, 1.526 ns per pass\n")
        << "two counts carry a figure";
}

// The periods section when the run was stopped before any period, and when
// periods failed: it says so instead of printing summaries of nothing.
TEST(TextReport, SaysWhenNoPeriodWasMeasuredAndWhichFailed)
{
    const auto periods = [](report::Periods p, const char* stoppedBy) {
        report::Results r;
        r.settings.policy = "SCHED_OTHER";
        r.periods = std::move(p);
        r.stoppedBy = stoppedBy;
        std::ostringstream out;
        report::WritePeriods(out, r);
        return out.str();
    };
    report::Periods none = PeriodsOf(10, {}, {});
    none.partial = true;
    EXPECT_EQ(periods(none, "SIGTERM"),
              "\n"
              "Timer periods of 1 s, partial: none of 10 measured before SIGTERM\n"
              "  waits                    absolute deadlines, SCHED_OTHER priority 0, any CPU\n"
              "  power management         no PM QoS held, memory not locked\n"
              "  periods                  no period was measured\n"
              "  overruns                 0: every deadline was waited for\n"
              "  backward steps           0 over the whole run\n"
              "  failed reads             0 of the report's own reads of the counter over the whole run\n");
    report::Periods failing = PeriodsOf(4, {250'000, 500'000}, {100'000, 100'000});
    failing.failed = 2;
    failing.failures = {{2, "interval: overflow"}, {3, "interval: overflow"}};
    const std::string text = periods(failing, "");
    EXPECT_NE(text.find("Timer periods of 1 s, 2 of 4 measured\n"), std::string::npos) << text;
    EXPECT_NE(text.find("  failed periods           2 (interval: overflow: 2)\n"), std::string::npos) << text;

    // Overruns, stopped time and implausible readings each say what they are.
    report::Periods troubled = PeriodsOf(10, {0, 0}, {100'000, 100'000});
    troubled.overruns = 3;
    troubled.stopped = 1;
    troubled.stoppedNs = 3'000'000'000;
    troubled.failed = troubled.implausible = 1;
    troubled.failures = {{4, "the counter moved -4 s against RAW's 1 s"}};
    troubled.independentClock = "RAW";
    const std::string trouble = periods(troubled, "");
    EXPECT_NE(trouble.find("Timer periods of 1 s, 2 of 10 measured\n"), std::string::npos) << trouble;
    EXPECT_NE(trouble.find("  overruns                 3 deadlines had passed before the thread could wait for them\n"),
              std::string::npos)
        << trouble;
    EXPECT_NE(trouble.find("  stopped                  1 period, 3 s taken from the run; left out of the figures\n"),
              std::string::npos)
        << trouble;
    EXPECT_NE(trouble.find("  implausible readings     1 of the failed periods: the counter disagreed with RAW\n"),
              std::string::npos)
        << trouble;
}

}  // namespace

// Text from the system and the run reaches the page as text, never as
// markup; the page fetches nothing and runs nothing.
TEST(HtmlReport, TextFromTheSystemIsEscapedAndThePageIsSelfContained)
{
    report::Results r;
    r.version = "0.1.0";
    r.settings.policy = "SCHED_OTHER";
    r.periods = PeriodsOf(4, {0, 0, 0, 0}, {100'000, 200'000, 300'000, 3'000'000});
    for (const std::int64_t at : {0LL, 1'000'000'000LL, 2'000'000'000LL, 3'000'000'000LL})
        r.periods->timeline.Wakeup(at, 100'000);
    r.system = report::SystemInfo{};
    r.system->os = "Evil <script>alert(1)</script> & \"Linux\"";
    report::ClockTraits hostile;
    hostile.name = "<img src=x onerror=alert(1)>";
    r.clocks.push_back(report::MissingClock(hostile, "not here"));
    report::Finding finding;
    finding.code = "timer-slack";
    finding.severity = report::Severity::Warning;
    finding.sentence = "A <b>bold</b> claim.";
    finding.remedy = "Do <i>this</i>.";
    const std::vector<report::Finding> findings{finding};
    const std::string page = report::ToHtml(r, report::BuildFigures(r), findings);
    EXPECT_EQ(page.find("<script"), std::string::npos);
    EXPECT_EQ(page.find("<img"), std::string::npos);
    EXPECT_EQ(page.find("<b>"), std::string::npos);
    EXPECT_NE(page.find("Evil &lt;script&gt;alert(1)&lt;/script&gt; &amp; &quot;Linux&quot;"), std::string::npos);
    EXPECT_NE(page.find("default-src 'none'"), std::string::npos) << "no content security policy";
    for (const char* fetch : {"http:", "https:", " src=\"", " href=\"", "url("}) {
        EXPECT_EQ(page.find(fetch), std::string::npos) << "the page would fetch: " << fetch;
    }
    // Four bins of one wake-up each, plotted.
    std::size_t bars = 0;
    for (std::size_t at = page.find("class=\"maxbar\""); at != std::string::npos;
         at = page.find("class=\"maxbar\"", at + 1))
        ++bars;
    EXPECT_EQ(bars, 4U);
}

TEST(HtmlReport, ABarPastASecondCarriesItsBoundInFull)
{
    report::Results r;
    r.version = "0.1.0";
    r.periods = PeriodsOf(2, {0, 0}, {100'000, 1'500'000'000});
    const std::string page = report::ToHtml(r, report::BuildFigures(r), {});
    EXPECT_NE(page.find("data-le-us=\"2097152\""), std::string::npos) << "the bar of 1.5 s, up to 2^21 us";
}

TEST(HtmlReport, BarHeightsAreLogScaledAndShowASingleWakeup)
{
    EXPECT_EQ(report::BarHeight(0, 1000), 0);
    EXPECT_EQ(report::BarHeight(1000, 1000), report::kHistogramHeight);
    EXPECT_GT(report::BarHeight(1, 1'000'000), 9) << "one wake-up among a million must still show";
    EXPECT_LT(report::BarHeight(10, 1000), report::BarHeight(100, 1000));
}

namespace {

// The over-time plot's red line is each bin's p99, not its maximum: in a
// bin of 199 wake-ups 100 us late and one 10 ms late it lies far below the
// bar of the maximum.
TEST(HtmlReport, TheOverTimeLineIsEachBinsP99)
{
    report::Results r;
    r.version = "0.1.0";
    std::vector<std::int64_t> lateness(199, 100'000);
    lateness.push_back(10'000'000);
    r.periods = PeriodsOf(200, std::vector<std::int64_t>(200, 0), lateness);
    for (std::size_t i = 0; i < lateness.size(); ++i) {
        r.periods->timeline.Wakeup(static_cast<std::int64_t>(i) * 1'000'000, lateness[i]);
    }
    const std::string page = report::ToHtml(r, report::BuildFigures(r), {});
    const auto bar = page.find("<rect class=\"maxbar\"");
    ASSERT_NE(bar, std::string::npos) << "no bar of the maximum";
    const double barY = std::stod(page.substr(page.find(" y=\"", bar) + 4));
    const auto line = page.find("<polyline class=\"p99\" points=\"");
    ASSERT_NE(line, std::string::npos) << "no p99 line";
    const double lineY = std::stod(page.substr(page.find(',', line) + 1));
    // A log scale: 10 ms against about 100 us is two decades apart.
    EXPECT_GT(lineY - barY, 40.0) << "the line at " << lineY << ", the maximum's bar at " << barY;
}

}  // namespace
