#include "ui/fmain_qt.h"

#include <QApplication>
#include <QIcon>
#include <QStringList>

#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <utility>

namespace ui {

namespace {

QString ToQString(const char16_t* text)
{
    return QString::fromStdU16String(text);
}

void StartTimer(QTimer& timer, QWidget& window, void (fMain::*step)(), fMain& form, const char* name)
{
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(kTimerIntervalMs);
    QObject::connect(&timer, &QTimer::timeout, &window, [&form, step, name] {
        RunEventStep(
            name, [&] { (form.*step)(); }, std::cerr);
    });
    timer.start();
}

bool EnvironmentNamesADisplay()
{
    for (const char* name : {"QT_QPA_PLATFORM", "DISPLAY", "WAYLAND_DISPLAY"}) {
        const char* value = std::getenv(name);
        if (value != nullptr && *value != '\0') return true;
    }
    return false;
}

// One line on standard error: what is missing, why when Qt said why, and
// how to run the program.
void ReportNoDisplay(const QString& reason)
{
    const QByteArray why = reason.isEmpty() ? QByteArray() : " (" + reason.toLocal8Bit() + ")";
    std::fprintf(stderr,
                 "timercheck: no display can be reached%s; run it in a graphical session "
                 "(DISPLAY or WAYLAND_DISPLAY set), or under xvfb-run.\n",
                 why.constData());
}

// Qt's messages while QApplication starts. Qt ends the program with abort()
// when it cannot open the display that the environment names, after a
// warning that says why; report that as the one no-display line and exit
// with status 1 instead. Other messages are passed on once Qt has started.
QStringList gStartupMessages;

void ExitOnFatalStartupMessage(QtMsgType type, const QMessageLogContext&, const QString& message)
{
    if (type == QtFatalMsg) {
        ReportNoDisplay(gStartupMessages.isEmpty() ? QString() : gStartupMessages.first());
        std::_Exit(1);
    }
    gStartupMessages.append(message);
}

// Qt says so when it cannot start a thread (a small `ulimit -v`, a
// container's pids limit) and goes on without it: without the thread that
// reads the display's events the window would never show and the program
// never end. That, at start-up or later, is one line and exit status 1.
constexpr char kThreadFailure[] = "QThread::start: Thread creation error";
QtMessageHandler gPassOn = nullptr;

[[noreturn]] void ReportNoThread(const QString& message)
{
    const qsizetype open = message.indexOf(QLatin1Char('('));
    const QString reason = open < 0 ? QString() : message.mid(open + 1).chopped(message.endsWith(')') ? 1 : 0);
    std::fprintf(stderr, "timercheck: Qt could not start a thread that it needs%s%s%s.\n", reason.isEmpty() ? "" : " (",
                 reason.toLocal8Bit().constData(), reason.isEmpty() ? "" : ")");
    std::_Exit(1);
}

void EndOnThreadFailure(QtMsgType type, const QMessageLogContext& context, const QString& message)
{
    if (message.startsWith(QLatin1String(kThreadFailure))) ReportNoThread(message);
    if (gPassOn != nullptr) gPassOn(type, context, message);
}

}  // namespace

void QtLabel::SetCaption(const String& text)
{
    // QLabel announces the new text to an accessibility bridge itself, as
    // a change of the label's name.
    mLabel.setText(QString::fromStdU16String(text));
}

fMainWindow::fMainWindow()
{
    setWindowTitle(ToQString(kTitle));
    resize(TwipsToPixels(kClientWidthTwips), TwipsToPixels(kClientHeightTwips));
    // Created in tab order, which Qt's focus chain follows.
    for (std::size_t i = 0; i < mLabels.size(); ++i) {
        const LabelLayout& layout = kLabelLayout[i];
        auto* label = new QLabel(ToQString(layout.name), this);
        label->setObjectName(ToQString(layout.name));
        label->setAccessibleDescription(ToQString(layout.description));
        label->setGeometry(TwipsToPixels(layout.left), TwipsToPixels(layout.top), TwipsToPixels(layout.width),
                           TwipsToPixels(layout.height));
        mLabels[i] = std::make_unique<QtLabel>(*label);
    }
    mForm = std::make_unique<fMain>(*mLabels[0], *mLabels[1], *mLabels[2], *mLabels[3]);
    mTimer1.setObjectName(QStringLiteral("Timer1"));
    mTimer2.setObjectName(QStringLiteral("Timer2"));
    StartTimer(mTimer1, *this, &fMain::Timer1_Timer, *mForm, "Timer1 tick");
    StartTimer(mTimer2, *this, &fMain::Timer2_Timer, *mForm, "Timer2 tick");
}

void fMainWindow::Load()
{
    RunEventStep(
        "load", [this] { mForm->Form_Load(); }, std::cerr);
}

int RunQtProgram(int argc, char** argv)
{
    if (!EnvironmentNamesADisplay()) {
        ReportNoDisplay({});
        return 1;
    }
    gPassOn = qInstallMessageHandler(ExitOnFatalStartupMessage);
    QApplication app(argc, argv);
    qInstallMessageHandler(EndOnThreadFailure);
    const QStringList messages = std::exchange(gStartupMessages, {});
    for (const QString& message : messages) {
        if (message.startsWith(QLatin1String(kThreadFailure))) ReportNoThread(message);
    }
    for (const QString& message : messages) std::fprintf(stderr, "%s\n", message.toLocal8Bit().constData());
    // Matches the installed desktop entry, so desktops show its name and icon
    // at any size; and the windows' own icon (_NET_WM_ICON on X11), for
    // window managers that do not look the entry up. Qt decodes every size
    // added here and sends each one to the X server with every window, the
    // report box included, so only the sizes of title bars, taskbars and
    // window switchers go in: with 128 and 256 as well, the icon was most of
    // what made the report box come up later than in a bare Qt program.
    QGuiApplication::setDesktopFileName(QStringLiteral("io.github.timercheck.TimerCheck"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64}) {
        icon.addFile(QStringLiteral(":/icons/%1x%1/apps/io.github.timercheck.TimerCheck.png").arg(size));
    }
    QApplication::setWindowIcon(icon);

    fMainWindow window;
    window.Load();
    window.show();
    return app.exec();
}

}  // namespace ui
