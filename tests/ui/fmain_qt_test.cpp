// The Qt window on the offscreen platform, with the real counter and the
// real Qt message box, closed by the test.

#include "ui/fmain_qt.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QAccessible>
#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QRegularExpression>

#include <functional>

#include "platform/text.h"

namespace {

// Runs the event loop until `done` holds, checking every 10 ms, for at most
// `timeoutMs`; returns whether it came to hold.
bool RunUntil(const std::function<bool()>& done, int timeoutMs)
{
    QEventLoop loop;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done()) loop.quit();
    });
    poll.start(10);
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    if (!done()) loop.exec();
    return done();
}

// Watches for the report box while the load step runs; calls `seen` once
// with it, then presses its OK button after `holdMs`.
class BoxCloser {
public:
    BoxCloser(int holdMs, std::function<void(QMessageBox&)> seen)
    {
        mPoll.setInterval(10);
        QObject::connect(&mPoll, &QTimer::timeout, [this, holdMs, seen] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || mSeen) return;
            mSeen = true;
            seen(*box);
            QTimer::singleShot(holdMs, box, [box] { box->button(QMessageBox::Ok)->click(); });
        });
        mPoll.start();
    }
    bool Seen() const { return mSeen; }

private:
    QTimer mPoll;
    bool mSeen = false;
};

QString LabelText(const QWidget& window, const char* name)
{
    const auto* label = window.findChild<QLabel*>(QString::fromLatin1(name));
    return label ? label->text() : QStringLiteral("<missing>");
}

TEST(fMainWindowQt, HasTheTitleClientSizeLabelsAndTimersOfForm1)
{
    ui::fMainWindow window;
    EXPECT_EQ(window.windowTitle(), QStringLiteral("Form1"));
    EXPECT_EQ(window.size(), QSize(312, 206));
    const struct {
        const char* name;
        QRect geometry;
    } labels[] = {{"Label1", {24, 16, 137, 25}},
                  {"Label2", {24, 48, 137, 25}},
                  {"Label3", {24, 80, 137, 25}},
                  {"Label4", {24, 112, 137, 25}}};
    for (const auto& expected : labels) {
        const auto* label = window.findChild<QLabel*>(QString::fromLatin1(expected.name));
        ASSERT_NE(label, nullptr) << expected.name;
        EXPECT_EQ(label->geometry(), expected.geometry) << expected.name;
        EXPECT_EQ(label->text(), QString::fromLatin1(expected.name));
    }
    for (QTimer* timer : {&window.Timer1(), &window.Timer2()}) {
        EXPECT_TRUE(timer->isActive()) << "enabled from the window's creation";
        EXPECT_EQ(timer->interval(), 1000);
        EXPECT_EQ(timer->timerType(), Qt::PreciseTimer);
    }
    EXPECT_FALSE(window.isVisible());
}

// What a screen reader hears: each row says what it is, and its text, the
// value, is its name, which follows every new text. (The offscreen
// platform has no accessibility bridge, so the change events themselves,
// which Qt sends only to an active bridge, cannot be watched here.)
TEST(fMainWindowQt, EachRowNamesItselfToScreenReaders)
{
    ui::fMainWindow window;
    const char* const descriptions[] = {
        "Date and time of the latest clock tick", "Ticks of the one-second timer counted",
        "Seconds that the start-up speed test took", "Latest one-second period in counter units (counts / 10,000)"};
    for (int row = 0; row < 4; ++row) {
        auto* label = window.findChild<QLabel*>(QStringLiteral("Label%1").arg(row + 1));
        ASSERT_NE(label, nullptr);
        QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(label);
        ASSERT_NE(accessible, nullptr);
        EXPECT_EQ(accessible->role(), QAccessible::StaticText);
        EXPECT_EQ(accessible->text(QAccessible::Description), QString::fromLatin1(descriptions[row]));
        EXPECT_EQ(accessible->text(QAccessible::Name), label->text());

        ui::QtLabel(*label).SetCaption(u"12345");
        EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("12345"));
    }
}

TEST(fMainWindowQt, ShowsTheReportBeforeTheWindowAndTheSecondsInLabel3After)
{
    ui::fMainWindow window;
    QString report;
    bool windowVisibleDuringBox = true;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    int buttons = 0;
    // The box is held open for 1.3 s: the timers tick meanwhile.
    BoxCloser closer(1'300, [&](QMessageBox& box) {
        report = box.text();
        icon = box.icon();
        buttons = static_cast<int>(box.buttons().size());
        windowVisibleDuringBox = window.isVisible();
    });
    window.Load();
    ASSERT_TRUE(closer.Seen());
    EXPECT_FALSE(windowVisibleDuringBox);
    EXPECT_EQ(icon, QMessageBox::Information);
    EXPECT_EQ(buttons, 1);

    const QRegularExpression lines(
        QStringLiteral("^Is high resolution timer : True\nFrequence : 1/\\d+ seconds\nAPI Overhead :[-0-9.]+\n"
                       "Speed : (\\S+) seconds$"));
    const auto match = lines.match(report);
    ASSERT_TRUE(match.hasMatch()) << report.toStdString();
    EXPECT_EQ(LabelText(window, "Label3"), match.captured(1));
    EXPECT_GE(LabelText(window, "Label2").toInt(), 1) << "Timer2 ticked while the box was open";
}

TEST(fMainWindowQt, RealTicksUpdateTheClockTheCountAndTheInterval)
{
    ui::fMainWindow window;
    BoxCloser closer(0, [](QMessageBox&) {});
    window.Load();
    window.show();
    const QString label3 = LabelText(window, "Label3");
    // Two ticks of each timer after the box: Label1 and Label4 are written
    // by Timer1, which ticks with Timer2.
    const int ticksAtShow = LabelText(window, "Label2").toInt();
    ASSERT_TRUE(RunUntil([&] { return LabelText(window, "Label2").toInt() >= ticksAtShow + 2; }, 10'000))
        << "Label2 reads " << LabelText(window, "Label2").toStdString();

    EXPECT_TRUE(QRegularExpression(QStringLiteral("^\\d{4}-\\d\\d-\\d\\d \\d\\d:\\d\\d:\\d\\d$"))
                    .match(LabelText(window, "Label1"))
                    .hasMatch())
        << LabelText(window, "Label1").toStdString();
    EXPECT_EQ(LabelText(window, "Label3"), label3) << "written once, by the load step";
    // Counter-mode intervals are counts / 10,000: a one-second period of a
    // counter at frequency f reads f / 10,000.
    bool numeric = false;
    const double interval = LabelText(window, "Label4").toDouble(&numeric);
    EXPECT_TRUE(numeric) << LabelText(window, "Label4").toStdString();
    EXPECT_GT(interval, 0.0);
}

}  // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
