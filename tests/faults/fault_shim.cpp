// An LD_PRELOAD shim for the fault-injection tests of the real program.
//
// It faults the clock calls that the program itself makes (calls from any
// library, Qt's own timers among them, pass untouched), as the environment
// asks:
//   TCF_MONO_FAIL_FROM=N     the program's N-th CLOCK_MONOTONIC read and every
//                            later one fail with EINVAL
//   TCF_MONO_SWING_FROM=N    from the N-th read on, readings alternate between
//   TCF_MONO_SWING_S=S       S seconds later and S seconds earlier
//   TCF_MONO_LIMIT_IN_S=S    readings reach the 64-bit nanosecond limit S
//                            seconds after the first one
//   TCF_MONO_AT=N            the N-th read gives exactly S seconds, once
//   TCF_MONO_AT_S=S
//   TCF_LOCALTIME_FAIL=1     localtime_r() fails
// and it reports what a user would see to the file TCF_LOG, one line each:
//   box <text, lines joined by '|'>     when a message box (the report) opens
//   closed                              when it has been closed
//   label <object name> <text>          when a label's text is set
//   shown <title> on <Qt platform>      when a top-level window is shown
// With TCF_CLOSE_BOX_MS=M the shim itself closes the report box M ms after
// it opens, for displays (a headless Wayland compositor) that no outside
// tool can type into.
// With TCF_AFTER_BOX=1 the read counts N start when the report box closes.

#include <dlfcn.h>
#include <errno.h>
#include <link.h>
#include <time.h>

#include <QDialog>
#include <QGuiApplication>
#include <QLabel>
#include <QMessageBox>
#include <QString>
#include <QTimer>
#include <QWidget>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::int64_t EnvNumber(const char* name, std::int64_t otherwise)
{
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? std::strtoll(value, nullptr, 10) : otherwise;
}

template <typename Function>
Function Next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

// The address ranges of the main program's loaded segments.
struct Range {
    std::uintptr_t begin, end;
};
Range gProgram[16];
int gProgramRanges = 0;

int RecordMainProgram(dl_phdr_info* info, std::size_t, void*)
{
    for (int i = 0; i < info->dlpi_phnum && gProgramRanges < 16; ++i) {
        const auto& header = info->dlpi_phdr[i];
        if (header.p_type != PT_LOAD) continue;
        const std::uintptr_t begin = info->dlpi_addr + header.p_vaddr;
        gProgram[gProgramRanges++] = {begin, begin + header.p_memsz};
    }
    return 1;  // the first object listed is the main program
}

bool CalledByProgram(const void* returnAddress)
{
    static std::once_flag found;
    std::call_once(found, [] { dl_iterate_phdr(RecordMainProgram, nullptr); });
    const auto address = reinterpret_cast<std::uintptr_t>(returnAddress);
    for (int i = 0; i < gProgramRanges; ++i) {
        if (address >= gProgram[i].begin && address < gProgram[i].end) return true;
    }
    return false;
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

std::atomic<std::int64_t> gMonotonicReads{0};
std::atomic<bool> gBoxClosed{false};

int FaultMonotonic(timespec* reading)
{
    if (EnvNumber("TCF_AFTER_BOX", 0) != 0 && !gBoxClosed) return 0;
    const std::int64_t n = ++gMonotonicReads;
    if (n >= EnvNumber("TCF_MONO_FAIL_FROM", INT64_MAX)) {
        errno = EINVAL;
        return -1;
    }
    if (const std::int64_t margin = EnvNumber("TCF_MONO_LIMIT_IN_S", -1); margin >= 0) {
        // Readings that reach the largest 64-bit count of nanoseconds
        // (9,223,372,036.854775807 s) `margin` seconds after the first one.
        static const time_t shift = static_cast<time_t>(9'223'372'036 - margin) - reading->tv_sec;
        reading->tv_sec += shift;
        return 0;
    }
    if (n == EnvNumber("TCF_MONO_AT", 0)) {
        reading->tv_sec = static_cast<time_t>(EnvNumber("TCF_MONO_AT_S", 0));
        return 0;
    }
    if (const std::int64_t swingFrom = EnvNumber("TCF_MONO_SWING_FROM", INT64_MAX); n >= swingFrom) {
        const std::int64_t swing = EnvNumber("TCF_MONO_SWING_S", 0);
        reading->tv_sec += static_cast<time_t>((n - swingFrom) % 2 == 0 ? swing : -swing);
    }
    return 0;
}

}  // namespace

extern "C" {

int clock_gettime(clockid_t clock, timespec* reading)
{
    static const auto real = Next<int (*)(clockid_t, timespec*)>("clock_gettime");
    const int result = real(clock, reading);
    if (result != 0 || clock != CLOCK_MONOTONIC || !CalledByProgram(__builtin_return_address(0))) {
        return result;
    }
    return FaultMonotonic(reading);
}

tm* localtime_r(const time_t* when, tm* out)
{
    static const auto real = Next<tm* (*)(const time_t*, tm*)>("localtime_r");
    if (EnvNumber("TCF_LOCALTIME_FAIL", 0) != 0 && CalledByProgram(__builtin_return_address(0))) {
        errno = EOVERFLOW;
        return nullptr;
    }
    return real(when, out);
}

}  // extern "C"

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
    gBoxClosed = true;
    return result;
}

void QWidget::show()
{
    using Show = void (*)(QWidget*);
    static const auto real = Next<Show>("_ZN7QWidget4showEv");
    if (isWindow()) Log("shown", windowTitle() + QStringLiteral(" on ") + QGuiApplication::platformName());
    real(this);
}
