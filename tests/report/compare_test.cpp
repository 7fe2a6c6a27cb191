// The comparison of two runs: quantile intervals with known answers,
// verdicts on runs built to differ or not, thresholds, and documents that
// are not what they claim.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include <cmath>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "report/compare/compare.h"
#include "report/output/compare_output.h"
#include "report/stats/histogram.h"

namespace {

using nlohmann::json;
using report::Histogram;
using report::Outcome;
using namespace report::compare;

// A run's document as timercheck-report --json writes its parts that the
// comparison reads: the lateness of `values` (ns) through the real
// histogram, so that its buckets are the program's.
json Document(const std::vector<std::int64_t>& values, std::int64_t overruns = 0,
              std::vector<std::string> findings = {}, std::int64_t interval = 1'000'000)
{
    Histogram h;
    for (const std::int64_t v : values) h.Record(v);
    json buckets = json::array();
    for (const Histogram::Bucket& b : h.Buckets()) buckets.push_back({{"le_ns", b.le}, {"count", b.count}});
    const auto ms = [](double ns) { return ns / 1e6; };
    json lateness = {{"count", h.Count()},
                     {"min", ms(h.Min())},
                     {"mean", ms(h.Mean())},
                     {"median", ms(h.Quantile(0.5))},
                     {"p95", ms(h.Quantile(0.95))},
                     {"p99", ms(h.Quantile(0.99))},
                     {"p99_9", h.Count() >= 1000 ? json(ms(h.Quantile(0.999))) : json(nullptr)},
                     {"max", ms(h.Max())}};
    json codes = json::array();
    for (const std::string& code : findings) codes.push_back({{"code", code}, {"severity", "warning"}});
    return {{"schema_version", 10},
            {"program", {{"name", "timercheck-report"}, {"version", "0.1.0"}}},
            {"partial", false},
            {"stopped_by", nullptr},
            {"error", nullptr},
            {"findings", codes},
            {"counter", {{"read_cost_ns", {{"median", 40.0}}}}},
            {"settings", {{"interval_ns", interval}, {"sleep", "absolute"}}},
            {"periods",
             {{"requested", values.size() + overruns},
              {"measured", values.size()},
              {"failed", 0},
              {"overruns", overruns},
              {"stopped", {{"periods", 0}}},
              {"steal_seconds", 0.0},
              {"wakeup_lateness_ms", lateness},
              {"lateness_histogram", buckets}}}};
}

// `n` values spread evenly over [from, from + span).
std::vector<std::int64_t> Spread(std::int64_t from, std::int64_t span, int n)
{
    std::vector<std::int64_t> values;
    for (int i = 0; i < n; ++i) values.push_back(from + span * i / n);
    return values;
}

// Several runs a side, named old1.json, new1.json, ...
Comparison Compared(const std::vector<json>& old, const std::vector<json>& now)
{
    const auto documents = [](const std::vector<json>& runs, const char* side) {
        std::vector<report::compare::Document> list;
        for (const json& run : runs) list.push_back({side + std::to_string(list.size() + 1) + ".json", run.dump()});
        return list;
    };
    // The fixtures hold only the parts of a document that compare reads.
    const Outcome<Comparison> c = Compare(documents(old, "old"), documents(now, "new"), Check::PartsOnly);
    EXPECT_TRUE(c) << (c ? "" : c.Failed().reason);
    return c ? *c : Comparison{};
}

Comparison Compared(const json& old, const json& now)
{
    return Compared(std::vector<json>{old}, std::vector<json>{now});
}

const Row& RowOf(const Comparison& c, const std::string& key)
{
    for (const Row& row : c.rows) {
        if (row.key == key) return row;
    }
    ADD_FAILURE() << "no row " << key;
    static const Row none;
    return none;
}

TEST(QuantileInterval, OrderStatisticsOfExactBuckets)
{
    // 1,000 values, five each of 0..199 ns: buckets of one nanosecond.
    std::vector<HistogramBucket> buckets;
    for (std::int64_t v = 0; v < 200; ++v) buckets.push_back({v, v, 5});
    // The median: ranks 500 -+ 1.96 * sqrt(250) -> 469 and 532, the values
    // of which are 93 and 106 (rank r holds value (r - 1) / 5).
    const auto median = QuantileInterval(buckets, 0.5);
    ASSERT_TRUE(median);
    EXPECT_EQ(median->low, 93);
    EXPECT_EQ(median->high, 106);
    // p99 on 1,000 values: ranks 990 -+ 6.2 -> 983 and 998.
    const auto p99 = QuantileInterval(buckets, 0.99);
    ASSERT_TRUE(p99);
    EXPECT_EQ(p99->low, 196);
    EXPECT_EQ(p99->high, 199);
    // p99.9 needs 1,000 values and has them; its upper rank is the last.
    EXPECT_TRUE(QuantileInterval(buckets, 0.999));
    buckets.pop_back();
    EXPECT_FALSE(QuantileInterval(buckets, 0.999)) << "995 values do not carry p99.9";
    EXPECT_FALSE(QuantileInterval({}, 0.5));
}

TEST(QuantileInterval, WideBucketsWidenTheInterval)
{
    // One bucket holding every value: the interval is the bucket.
    const auto interval = QuantileInterval({{1'000'000, 1'007'811, 500}}, 0.5);
    ASSERT_TRUE(interval);
    EXPECT_EQ(interval->low, 1'000'000);
    EXPECT_EQ(interval->high, 1'007'811);
}

TEST(Compare, VerdictsOfRunsThatDifferAndRunsThatDoNot)
{
    const json base = Document(Spread(50'000, 20'000, 2000));
    struct Case {
        const char* what;
        json now;
        Verdict median, p99, mean;
    };
    const Case cases[] = {
        {"the same run", base, Verdict::Within, Verdict::Within, Verdict::Within},
        {"a 0.5 % shift, inside the noise", Document(Spread(50'100, 20'000, 2000)), Verdict::Within, Verdict::Within,
         Verdict::Within},
        {"every wake-up 30 us later", Document(Spread(80'000, 20'000, 2000)), Verdict::Worse, Verdict::Worse,
         Verdict::Worse},
        {"every wake-up 30 us earlier", Document(Spread(20'000, 20'000, 2000)), Verdict::Better, Verdict::Better,
         Verdict::Better},
        // Only the top 2 % moved: the median cannot tell, p99 can.
        {"a tail",
         [] {
             std::vector<std::int64_t> v = Spread(50'000, 20'000, 2000);
             for (int i = 1960; i < 2000; ++i) v[static_cast<std::size_t>(i)] = 900'000;
             return Document(v);
         }(),
         Verdict::Within, Verdict::Worse, Verdict::Worse},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.what);
        const Comparison c = Compared(base, test.now);
        EXPECT_EQ(RowOf(c, "median").verdict, test.median);
        EXPECT_EQ(RowOf(c, "p99").verdict, test.p99);
        EXPECT_EQ(RowOf(c, "mean").verdict, test.mean);
        EXPECT_EQ(RowOf(c, "max").verdict, Verdict::Unjudged) << "one value has no interval";
    }
}

TEST(Compare, TooFewPeriodsAreNotJudged)
{
    const Comparison c = Compared(Document(Spread(50'000, 1'000, 10)), Document(Spread(90'000, 1'000, 10)));
    EXPECT_EQ(RowOf(c, "median").verdict, Verdict::Worse) << "10 values carry a median";
    EXPECT_EQ(RowOf(c, "p99").verdict, Verdict::Unjudged);
    EXPECT_FALSE(RowOf(c, "p99").why.empty());
}

TEST(Compare, OverrunsAreJudgedAsSharesOfRunsOfAnyLengthFromFourRunsASide)
{
    const auto runs = [](int periods, int overruns) {
        return std::vector<json>(4, Document(Spread(50'000, 1'000, periods), overruns));
    };
    // Ten times the periods, ten times the overruns: the same share.
    const Row longer = RowOf(Compared(runs(1000, 10), runs(10'000, 100)), "overruns");
    EXPECT_EQ(longer.verdict, Verdict::Within);
    EXPECT_EQ(longer.Change(), 90);
    EXPECT_EQ(RowOf(Compared(runs(1000, 10), runs(1000, 60)), "overruns").verdict, Verdict::Worse);
    EXPECT_EQ(RowOf(Compared(runs(1000, 10), runs(1000, 0)), "overruns").verdict, Verdict::Better);
    // One run a side: runs of the same settings differ in their overruns
    // by far more than one run shows.
    const Row pair = RowOf(
        Compared(Document(Spread(50'000, 1'000, 1000), 0), Document(Spread(50'000, 1'000, 1000), 60)), "overruns");
    EXPECT_EQ(pair.verdict, Verdict::Unjudged);
    EXPECT_EQ(pair.why, kRareEvents);
}

TEST(Compare, FindingsGainedAndLostAndSettingsThatDiffer)
{
    const Comparison c =
        Compared(Document({1, 2}, 0, {"timer-slack", "overruns"}), Document({1, 2}, 0, {"overruns", "steal"}, 100'000));
    ASSERT_EQ(c.gained.size(), 1U);
    EXPECT_EQ(c.gained[0].code, "steal");
    ASSERT_EQ(c.lost.size(), 1U);
    EXPECT_EQ(c.lost[0].code, "timer-slack");
    ASSERT_EQ(c.settings.size(), 1U);
    EXPECT_EQ(c.settings[0].setting, "interval_ns");
    EXPECT_EQ(c.settings[0].old, "1000000");
    EXPECT_EQ(c.settings[0].now, "100000");
}

TEST(Compare, DocumentsThatAreNotReportsAreRefusedByName)
{
    const json good = Document(Spread(50'000, 1'000, 100));
    const auto with = [&](const auto& change) {
        json d = good;
        change(d);
        return d.dump();
    };
    struct Case {
        std::string text;
        std::string says;
    };
    const Case cases[] = {
        {"", "not a JSON document"},
        {"{\"periods\":", "not a JSON document"},
        {"[1, 2]", "not a document of timercheck-report"},
        {with([](json& d) { d["program"]["name"] = "other"; }), "not a document of timercheck-report"},
        {with([](json& d) { d["periods"]["measured"] = -1; }), "no count of those measured"},
        {with([](json& d) { d["periods"]["measured"] = 101; }), "holds 100 periods, not the 101 measured"},
        {with([](json& d) { d["periods"]["lateness_histogram"][0]["le_ns"] = 50'001; }), "unknown bound"},
        {with([](json& d) { d["periods"]["lateness_histogram"][0]["count"] = 0; }), "out of range"},
        {with([](json& d) { d["periods"]["lateness_histogram"][0]["count"] = "7"; }), "is not {"},
        {with([](json& d) { d["periods"]["lateness_histogram"][0]["le_ns"] = std::int64_t{1} << 60; }), "out of range"},
        {with([](json& d) {
             auto& h = d["periods"]["lateness_histogram"];
             std::swap(h[0], h[1]);
         }),
         "ascending"},
        {with([](json& d) {
             d["periods"]["lateness_histogram"][0]["count"] = UINT64_MAX;
             d["periods"]["lateness_histogram"][1]["count"] = 2;
         }),
         "overflows"},
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(test.text.substr(0, 80));
        const Outcome<Comparison> c = Compare({{"old.json", good.dump()}}, {{"new.json", test.text}}, Check::PartsOnly);
        ASSERT_FALSE(c);
        EXPECT_EQ(c.Failed().reason.rfind("new.json: ", 0), 0U) << c.Failed().reason;
        EXPECT_NE(c.Failed().reason.find(test.says), std::string::npos) << c.Failed().reason;
    }
    // Figures of the wrong type are figures the run does not carry.
    const Outcome<Comparison> odd = Compare(
        {{"old.json", good.dump()}},
        {{"new.json", with([](json& d) { d["periods"]["wakeup_lateness_ms"]["p99"] = "fast"; })}}, Check::PartsOnly);
    ASSERT_TRUE(odd);
    EXPECT_FALSE(RowOf(*odd, "p99").now);
    EXPECT_EQ(RowOf(*odd, "p99").verdict, Verdict::Unjudged);
}

TEST(Compare, OneRunASideCallsOnlyWhatRunsOfTheSameSettingsWouldNotUndo)
{
    const json base = Document(Spread(50'000, 20'000, 20'000));
    // 4 % later: far beyond one run's own noise at 20,000 wake-ups, but
    // runs of the same settings differ by as much.
    const Comparison near = Compared(base, Document(Spread(52'400, 20'000, 20'000)));
    const Row& median = RowOf(near, "median");
    ASSERT_TRUE(median.oldInterval && median.newInterval);
    EXPECT_GT(median.newInterval->low, median.oldInterval->high) << "the intervals alone would call it";
    EXPECT_EQ(median.verdict, Verdict::Within);
    EXPECT_NE(median.why.find("runs differ by"), std::string::npos) << median.why;
    EXPECT_EQ(RowOf(Compared(base, Document(Spread(60'000, 20'000, 20'000))), "median").verdict, Verdict::Worse);
}

TEST(Compare, SeveralRunsASideAreJudgedByTheRankTestAcrossThem)
{
    // Four runs a side, each a little apart from the others: the new ones
    // 4 % later every time, which one pair holds within the allowance.
    std::vector<json> old, later, mixed;
    for (int i = 0; i < 4; ++i) {
        old.push_back(Document(Spread(50'000 + 600 * i, 20'000, 2000)));
        later.push_back(Document(Spread(52'400 + 600 * i, 20'000, 2000)));
        mixed.push_back(Document(Spread(50'300 + 600 * i, 20'000, 2000)));
    }
    ASSERT_EQ(RowOf(Compared(old[0], later[0]), "median").verdict, Verdict::Within);
    const Comparison worse = Compared(old, later);
    EXPECT_FALSE(worse.OnePair());
    const Row& median = RowOf(worse, "median");
    EXPECT_EQ(median.verdict, Verdict::Worse);
    ASSERT_TRUE(median.p);
    EXPECT_LT(*median.p, 0.05) << "every new run above every old one";
    EXPECT_EQ(median.oldRuns.size(), 4U);
    EXPECT_EQ(RowOf(Compared(later, old), "median").verdict, Verdict::Better);
    const Row same = RowOf(Compared(old, mixed), "median");
    EXPECT_EQ(same.verdict, Verdict::Within);
    EXPECT_GT(same.p.value_or(0), 0.05);
    // The maximum of each run is one value of a sample: judged too.
    EXPECT_TRUE(RowOf(worse, "max").Judged());
}

TEST(Compare, TooFewRunsForTheRankTestAreJudgedPairingByPairing)
{
    const auto run = [](std::int64_t from) { return Document(Spread(from, 20'000, 2000)); };
    const std::vector<json> old = {run(50'000), run(50'400), run(49'800)};
    // Three a side, all 40 % later: every one of the 9 pairings calls it.
    const Row worse = RowOf(Compared(old, {run(70'000), run(70'500), run(69'700)}), "median");
    EXPECT_EQ(worse.verdict, Verdict::Worse);
    EXPECT_FALSE(worse.p) << "no rank test on three a side";
    EXPECT_EQ(worse.why, "9 of 9 pairings");
    // One new run like the old ones undoes it.
    const Row undone = RowOf(Compared(old, {run(70'000), run(50'200), run(69'700)}), "median");
    EXPECT_EQ(undone.verdict, Verdict::Within);
    EXPECT_EQ(undone.why, "6 of 9 pairings");
    // A side's runs that differ among themselves are named.
    json other = run(50'000);
    other["settings"]["interval_ns"] = 100'000;
    const Comparison c = Compared(std::vector<json>{run(50'000), other}, std::vector<json>{run(50'000)});
    ASSERT_EQ(c.withinSides.size(), 1U);
    EXPECT_EQ(c.withinSides[0].setting, "old: interval_ns");
}

TEST(Compare, AFigureThatGrewFromZeroReadsTheSameInTextAndJson)
{
    const json none = Document(Spread(50'000, 1'000, 1000), 0);
    const Comparison c = Compared(none, Document(Spread(50'000, 1'000, 1000), 40));
    const Row& overruns = RowOf(c, "overruns");
    EXPECT_EQ(overruns.Change(), 40);
    EXPECT_FALSE(overruns.ChangePercent()) << "a growth from nothing has no percentage";
    const std::string text = CompareText(c, {});
    const std::size_t line = text.find("\noverruns ");
    ASSERT_NE(line, std::string::npos);
    const std::string row = text.substr(line + 1, text.find('\n', line + 1) - line - 1);
    EXPECT_NE(row.find("+40"), std::string::npos) << row;
    EXPECT_NE(row.find("from 0"), std::string::npos) << row;
    EXPECT_EQ(row.find("inf"), std::string::npos) << row;
    const json document = json::parse(CompareJson(c, {}));
    for (const json& figure : document["figures"]) {
        if (figure["name"] != "overruns") continue;
        EXPECT_EQ(figure["change"], 40);
        EXPECT_TRUE(figure["change_percent"].is_null());
        EXPECT_EQ(figure["old"], 0);
    }
    // Any percentage is crossed by a growth from 0, and the line says so.
    const std::vector<std::string> crossed = CrossedThresholds({*ParseChangeThreshold("overruns_change>10%")}, c);
    ASSERT_EQ(crossed.size(), 1U);
    EXPECT_NE(crossed[0].find("+40 from 0"), std::string::npos) << crossed[0];
    EXPECT_TRUE(CrossedThresholds({*ParseChangeThreshold("overruns_change>10%")}, Compared(none, none)).empty());
}

// Real runs of 20 s at 1 ms on a 15-CPU virtual machine, kept in
// compare_runs/: six of the same settings (same-1 to same-6, the fourth
// with 16 overruns where the others have none), the default against
// --slack 1, and --cpu 2 without and with a real-time task that spins 1 ms
// in every 10 on CPU 2. Read whole, as the command reads them.
std::vector<report::compare::Document> Runs(std::initializer_list<const char*> names)
{
    std::vector<report::compare::Document> runs;
    for (const char* name : names) {
        std::ifstream in(std::string(TIMERCHECK_COMPARE_RUNS) + "/" + name + ".json", std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        EXPECT_TRUE(in) << name;
        runs.push_back({name, text.str()});
    }
    return runs;
}

TEST(CompareRealRuns, SameSettingsAreNoChangeAndRealChangesAreFound)
{
    const auto compared = [](const std::vector<report::compare::Document>& old,
                             const std::vector<report::compare::Document>& now) {
        const Outcome<Comparison> c = Compare(old, now, Check::AgainstTheSchema);
        EXPECT_TRUE(c) << (c ? "" : c.Failed().reason);
        return c ? *c : Comparison{};
    };
    const auto called = [](const Comparison& c) {
        std::string keys;
        for (const Row& row : c.rows) {
            if (row.verdict == Verdict::Better || row.verdict == Verdict::Worse) keys += row.key + " ";
        }
        return keys;
    };
    struct Case {
        const char* what;
        std::vector<report::compare::Document> old, now;
    };
    const Case same[] = {
        {"one a side", Runs({"same-1"}), Runs({"same-2"})},
        {"16 overruns from none", Runs({"same-1"}), Runs({"same-4"})},
        {"three a side", Runs({"same-1", "same-3", "same-5"}), Runs({"same-2", "same-4", "same-6"})},
    };
    for (const Case& test : same) {
        SCOPED_TRACE(test.what);
        const Comparison c = compared(test.old, test.now);
        EXPECT_EQ(called(c), "") << CompareText(c, {});
        EXPECT_TRUE(RowOf(c, "median").Judged());
    }
    // The overruns grew from 0: a change in words, not judged from one pair.
    const Row overruns = RowOf(compared(Runs({"same-1"}), Runs({"same-4"})), "overruns");
    EXPECT_EQ(overruns.old, 0);
    EXPECT_GT(overruns.now.value_or(0), 0);
    EXPECT_FALSE(overruns.ChangePercent());
    EXPECT_EQ(overruns.verdict, Verdict::Unjudged);

    const Comparison slack = compared(Runs({"slack-default"}), Runs({"slack-1"}));
    EXPECT_EQ(RowOf(slack, "median").verdict, Verdict::Better) << CompareText(slack, {});
    ASSERT_EQ(slack.settings.size(), 1U) << "the runs differ in their slack alone";
    EXPECT_EQ(slack.settings[0].setting, "slack_ns");
    const Comparison hog = compared(Runs({"cpu2"}), Runs({"cpu2-hog"}));
    EXPECT_EQ(RowOf(hog, "p99").verdict, Verdict::Worse) << CompareText(hog, {});
    for (const Row& row : hog.rows) EXPECT_NE(row.verdict, Verdict::Better) << row.key;
}

TEST(ChangeThreshold, ReadAndRefused)
{
    struct Good {
        const char* text;
        const char* figure;
        const char* op;
        double bound;
        bool percent;
    };
    const Good good[] = {
        {"p99_change>10%", "p99", ">", 10, true},         {"median_change>=20us", "median", ">=", 20'000, false},
        {"p99.9_change>1ms", "p99_9", ">", 1e6, false},   {"p50_change<-5%", "median", "<", -5, true},
        {"overruns_change>0", "overruns", ">", 0, false}, {"max_change>2.5%", "max", ">", 2.5, true},
    };
    for (const Good& g : good) {
        SCOPED_TRACE(g.text);
        const Outcome<ChangeThreshold> t = ParseChangeThreshold(g.text);
        ASSERT_TRUE(t) << t.Failed().reason;
        EXPECT_EQ(t->figure, g.figure);
        EXPECT_EQ(t->op, g.op);
        EXPECT_DOUBLE_EQ(t->bound, g.bound);
        EXPECT_EQ(t->percent, g.percent);
    }
    for (const char* bad : {"p99>10%", "p99_change", "p98_change>1%", "p99_change>%", "p99_change>1.2.3%",
                            "p99_change>fast", "overruns_change>1us", "overruns_change>1e3", "p99_change>"}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(ParseChangeThreshold(bad));
    }
}

TEST(ChangeThreshold, CrossedOnlyBeyondTheNoise)
{
    const json base = Document(Spread(50'000, 20'000, 2000));
    const auto crossed = [&](const json& now, const char* text) {
        return CrossedThresholds({*ParseChangeThreshold(text)}, Compared(base, now));
    };
    // +1.7 %: the change is over 1 %, but within the noise.
    const json within = Document(Spread(51'000, 20'000, 2000));
    const Comparison judged = Compared(base, within);
    const Row& median = RowOf(judged, "median");
    ASSERT_GT(median.ChangePercent().value_or(0), 1.0) << "the case must reach the noise rule";
    ASSERT_EQ(median.verdict, Verdict::Within);
    EXPECT_TRUE(crossed(within, "median_change>1%").empty());
    // +33 %: beyond both.
    const std::vector<std::string> lines = crossed(Document(Spread(70'000, 20'000, 2000)), "median_change>10%");
    ASSERT_EQ(lines.size(), 1U);
    EXPECT_NE(lines[0].find("beyond the noise"), std::string::npos) << lines[0];
    // An improvement asked for and found; one asked for and not found.
    EXPECT_EQ(crossed(Document(Spread(20'000, 20'000, 2000)), "p99_change<-10%").size(), 1U);
    EXPECT_TRUE(crossed(base, "p99_change<-10%").empty());
    // The maximum has no interval: its change alone decides.
    EXPECT_EQ(crossed(Document(Spread(50'000, 20'010, 2000)), "max_change>0").size(), 1U);
    // A figure missing from a run cannot pass.
    json without = base;
    without["periods"]["wakeup_lateness_ms"]["p99"] = nullptr;
    EXPECT_EQ(crossed(without, "p99_change>10%").size(), 1U);
}

TEST(CompareOutput, TheTextIsSafeAndTheJsonCarriesTheRows)
{
    json now = Document(Spread(70'000, 20'000, 2000), 0, {"\x1b[2Jgone"});
    now["program"]["version"] = "\x1b]0;title\x07";
    const Comparison c = Compared(Document(Spread(50'000, 20'000, 2000)), now);
    const std::string text = CompareText(c, {});
    EXPECT_EQ(text.find('\x1b'), std::string::npos) << "a control character reached the terminal";
    EXPECT_NE(text.find("lateness median"), std::string::npos);
    EXPECT_NE(text.find("worse"), std::string::npos);
    const json document = json::parse(CompareJson(c, {"p99_change>10%: ..."}));
    EXPECT_EQ(document["old"][0]["file"], "old1.json");
    EXPECT_EQ(document["figures"].size(), c.rows.size());
    const json& median = document["figures"][0];
    EXPECT_EQ(median["name"], "median");
    EXPECT_EQ(median["verdict"], "worse");
    EXPECT_EQ(median["unit"], "ns");
    EXPECT_GT(median["new_interval"][0].get<double>(), median["old_interval"][1].get<double>());
    EXPECT_EQ(document["findings_gained"][0]["code"], "\x1b[2Jgone") << "the JSON keeps the text as it was";
    EXPECT_EQ(document["thresholds_crossed"].size(), 1U);
}

}  // namespace
