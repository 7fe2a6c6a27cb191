#include "ui/fmain.h"

#include <gtest/gtest.h>

#include <regex>
#include <sstream>
#include <string>

#include "fake_system.h"
#include "platform/text.h"

namespace {

using timercheck::platform::String;

class FakeLabel final : public ui::Label {
public:
    explicit FakeLabel(String text) : text(std::move(text)) {}
    String Caption() const override { return text; }
    void SetCaption(const String& value) override
    {
        text = value;
        ++writes;
    }
    String text;
    int writes = 0;
};

class fMainTest : public testing::Test {
protected:
    void SetUp() override
    {
        fake::ResetOs();
        os.frequency = 1'000'000'000;
    }

    // Runs the load step with a counter whose calibration costs `overhead`
    // counts and a speed test that spans `speedCounts`.
    void Load(std::int64_t overhead = 30, std::int64_t speedCounts = 1'030)
    {
        os.QueueCounts({0, 100, 100 + overhead, 1'000, 1'000 + speedCounts, 5'000});
        form.Form_Load();
    }

    fake::System& os = fake::Os();
    FakeLabel label1{u"Label1"}, label2{u"Label2"}, label3{u"Label3"}, label4{u"Label4"};
    ui::fMain form{label1, label2, label3, label4};
};

TEST_F(fMainTest, LoadRunsTheSpeedTestThenWritesItsSecondsAndStartsAMeasurement)
{
    os.whileBoxOpen = [&] { EXPECT_EQ(label3.text, u"Label3") << "Label3 is written after the box closes"; };
    Load(30, 1'030);
    EXPECT_EQ(os.calls,
              "CFCC"
              "CCFB"
              "CF");  // construction, speed test, Reset
    ASSERT_EQ(os.boxes.size(), 1u);
    EXPECT_EQ(label3.text, u"1e-06");
    EXPECT_EQ(label1.text, u"Label1");
    EXPECT_EQ(label2.text, u"Label2");
    EXPECT_EQ(label4.text, u"Label4");
}

TEST_F(fMainTest, Timer1ShowsTheIntervalAndTheDateTimeThenRestarts)
{
    Load(30);
    // Reset started at 5,000; the tick reads 1,000,005,030: one second plus the overhead.
    os.QueueCounts({1'000'005'030, 1'000'010'000});
    form.Timer1_Timer();
    EXPECT_EQ(label4.text, u"100000");
    EXPECT_TRUE(
        std::regex_match(timercheck::platform::ToUtf8(label1.text), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")))
        << timercheck::platform::ToUtf8(label1.text);
    EXPECT_EQ(os.calls.substr(os.calls.size() - 3), "CCF") << "Interval's read, then Reset's";

    os.QueueCounts({1'000'010'030 + 5'000, 0});
    form.Timer1_Timer();
    EXPECT_EQ(label4.text, u"0.5") << "measured from the previous tick's Reset";
    EXPECT_EQ(label2.text, u"Label2");
}

TEST_F(fMainTest, Timer2CountsFromTheLabelsOwnText)
{
    const struct {
        const char16_t* before;
        const char16_t* after;
    } cases[] = {
        {u"Label2", u"1"}, {u"1", u"2"}, {u"41abc", u"42"}, {u"-1", u"0"}, {u"9007199254740991", u"9007199254740992"},
        {u"2.5", u"3.5"}};
    for (const auto& c : cases) {
        label2.text = c.before;
        form.Timer2_Timer();
        EXPECT_EQ(label2.text, c.after) << timercheck::platform::ToUtf8(c.before);
    }
    EXPECT_TRUE(os.calls.empty()) << "Timer2 touches no timing call";
}

TEST_F(fMainTest, AnIntervalFailureChangesNoLabelAndSkipsReset)
{
    Load(0);
    // A stop reading whose difference from the start leaves the range.
    os.counterReads.push_back({INT64_MIN, 1});
    const std::string callsBefore = os.calls;
    EXPECT_THROW(form.Timer1_Timer(), timercheck::timing::OverflowError);
    EXPECT_EQ(label4.text, u"Label4");
    EXPECT_EQ(label1.text, u"Label1");
    EXPECT_EQ(os.calls, callsBefore + "C") << "no Reset after the failed Interval";

    // The next tick measures from the earlier start (5,000).
    os.QueueCounts({25'000, 0});
    form.Timer1_Timer();
    EXPECT_EQ(label4.text, u"2");
}

TEST_F(fMainTest, ASpeedTestFailureLeavesLabel3AndSkipsTheLoadReset)
{
    os.frequency = 0;
    os.QueueCounts({0, 100, 100, 1'000, 2'000});
    EXPECT_THROW(form.Form_Load(), timercheck::timing::FloatingPointError);
    EXPECT_EQ(label3.text, u"Label3");
    EXPECT_EQ(os.calls, "CFCCCCF");
    EXPECT_TRUE(os.boxes.empty());
}

TEST_F(fMainTest, ATimer1TickWithoutATimingComponentRaisesAnError)
{
    EXPECT_THROW(form.Timer1_Timer(), ui::NoTimerError);
    EXPECT_EQ(label4.text, u"Label4");
}

TEST_F(fMainTest, TheEventBoundaryReportsAStepsErrorAndLetsTheProgramGoOn)
{
    std::ostringstream errors;
    EXPECT_FALSE(ui::RunEventStep(
        "Timer1 tick", [&] { form.Timer1_Timer(); }, errors));
    EXPECT_EQ(errors.str(), "timercheck: Timer1 tick: the timing component was not created\n");

    errors.str("");
    EXPECT_FALSE(ui::RunEventStep(
        "Timer2 tick", [] { throw timercheck::timing::OverflowError(); }, errors));
    EXPECT_EQ(errors.str(), "timercheck: Timer2 tick: overflow\n");

    errors.str("");
    EXPECT_TRUE(ui::RunEventStep(
        "Timer2 tick", [&] { form.Timer2_Timer(); }, errors));
    EXPECT_EQ(errors.str(), "");
    EXPECT_EQ(label2.text, u"1");
}

// A stream buffer whose writes fail while `broken` is set, as standard
// error does once its reader has gone.
class BreakableBuffer final : public std::stringbuf {
public:
    bool broken = false;

protected:
    std::streamsize xsputn(const char* text, std::streamsize count) override
    {
        return broken ? 0 : std::stringbuf::xsputn(text, count);
    }
    int_type overflow(int_type c) override { return broken ? traits_type::eof() : std::stringbuf::overflow(c); }
};

TEST(RunEventStep, ALineThatCannotBeWrittenIsDroppedAndTheNextOneIsWritten)
{
    BreakableBuffer buffer;
    std::ostream errors(&buffer);
    const auto fail = [] { throw timercheck::timing::OverflowError(); };

    buffer.broken = true;
    EXPECT_FALSE(ui::RunEventStep("Timer1 tick", fail, errors));
    buffer.broken = false;
    EXPECT_FALSE(ui::RunEventStep("Timer2 tick", fail, errors));
    EXPECT_EQ(buffer.str(), "timercheck: Timer2 tick: overflow\n");
    EXPECT_TRUE(errors.good());
}

// A million ticks of each timer, interleaved, through the real steps: the
// count is exact at the end and every interval is what the counter advanced.
TEST_F(fMainTest, SoakOfAMillionTicksOfBothTimers)
{
    Load(0);
    constexpr int kTicks = 1'000'000;
    std::int64_t now = 5'000;
    for (int tick = 1; tick <= kTicks; ++tick) {
        form.Timer2_Timer();
        now += 1'000'000'000 + tick % 7;  // one second, give or take a few counts
        os.QueueCounts({now, now});
        form.Timer1_Timer();
        if (tick % 100'000 == 0) {
            ASSERT_EQ(label4.text, timercheck::platform::CurrencyToText(
                                       timercheck::timing::Currency::FromRaw(1'000'000'000 + tick % 7)));
        }
    }
    EXPECT_EQ(label2.text, u"1000000");
    EXPECT_TRUE(os.counterReads.empty());
}

}  // namespace
