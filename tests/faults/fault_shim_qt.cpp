// The Qt half of the fault shim (with fault_shim_clock.cpp): it reports
// what a user of timercheck would see to the file TCF_LOG, one line each:
//   box <text, lines joined by '|'>     when a message box (the report) opens
//   closed                              when it has been closed
//   label <object name> <text>          when a label's text is set
//   shown <title> on <Qt platform>      when a top-level window is shown
// With TCF_CLOSE_BOX_MS=M the shim itself closes the report box M ms after
// it opens, for displays (a headless Wayland compositor) that no outside
// tool can type into.

#include <dlfcn.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "fault_shim.h"

namespace {

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

void Log(const char* kind, const QString& text)
{
    static FILE* log = [] {
        const char* path = std::getenv("TCF_LOG");
        FILE* file = path != nullptr ? std::fopen(path, "a") : nullptr;
        if (file != nullptr) setvbuf(file, nullptr, _IOLBF, 0);
        return file;
    }();
    if (log == nullptr) return;
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("|")).replace(QLatin1Char('\n'), QLatin1Char('|'));
    std::fprintf(log, line.isEmpty() ? "%s\n" : "%s %s\n", kind, line.toUtf8().constData());
}

}  // namespace

// The Qt entry points that the program calls to show its texts: logged, then
// passed on to Qt.
void QLabel::setText(const QString& text)
{
    using SetText = void (*)(QLabel*, const QString&);
    static const auto real = Next<SetText>("_ZN6QLabel7setTextERK7QString");
    Log("label", objectName() + QLatin1Char(' ') + text);
    real(this, text);
}

int QDialog::exec()
{
    using Exec = int (*)(QDialog*);
    static const auto real = Next<Exec>("_ZN7QDialog4execEv");
    const auto* box = qobject_cast<QMessageBox*>(this);
    if (box == nullptr) return real(this);
    Log("box", box->text());
    if (const std::int64_t after = EnvNumber("TCF_CLOSE_BOX_MS", -1); after >= 0) {
        QTimer::singleShot(static_cast<int>(after), this, &QDialog::accept);
    }
    const int result = real(this);
    Log("closed", QString());
    MarkBoxClosed();
    return result;
}

void QWidget::show()
{
    using Show = void (*)(QWidget*);
    static const auto real = Next<Show>("_ZN7QWidget4showEv");
    if (isWindow()) Log("shown", windowTitle() + QStringLiteral(" on ") + QGuiApplication::platformName());
    real(this);
}
