// A benchmark build of the Qt window: the same fMainWindow as timercheck,
// which also writes each Timer1 period that the window shows in Label4 to
// standard output, one value a line. The logging slot is connected after the
// window's own, so it runs once the tick step has ended and adds nothing to
// the period that the step measured; the shipped program has no such output.
// Started with --close-report, it closes its report box as soon as it opens.

#include <QAbstractButton>
#include <QApplication>
#include <QMessageBox>

#include <cstdio>
#include <cstring>

#include "ui/fmain_qt.h"

int main(int argc, char** argv)
{
    const bool closeReport = argc > 1 && std::strcmp(argv[1], "--close-report") == 0;
    QApplication app(argc, argv);
    ui::fMainWindow window;
    auto* label4 = window.findChild<QLabel*>(QStringLiteral("Label4"));
    QObject::connect(&window.Timer1(), &QTimer::timeout, [label4] {
        std::printf("%s\n", label4->text().toUtf8().constData());
        std::fflush(stdout);
    });
    QTimer closer;
    if (closeReport) {
        QObject::connect(&closer, &QTimer::timeout, [] {
            if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                box->button(QMessageBox::Ok)->click();
            }
        });
        closer.start(20);
    }
    window.Load();
    closer.stop();
    window.show();
    return app.exec();
}
