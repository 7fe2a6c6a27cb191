// The toolkit's floor for bench/app: a Qt Widgets window of the same size
// with four labels, three of which it rewrites once a second from a precise
// timer, and nothing else: no timing component. With --box it first shows
// the information box that timercheck shows, with the same title and a
// report of the same lines and lengths, as plain text.

#include <QApplication>
#include <QLabel>
#include <QMessageBox>
#include <QTimer>
#include <QWidget>

#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    if (argc > 1 && std::strcmp(argv[1], "--box") == 0) {
        QMessageBox box(QMessageBox::Information, QStringLiteral("Speed test report"),
                        QStringLiteral("Is high resolution timer : True\n"
                                       "Frequence : 1/1000000000 seconds\n"
                                       "API Overhead :0.0027\n"
                                       "Speed : 1.14e-07 seconds"),
                        QMessageBox::Ok);
        box.setTextFormat(Qt::PlainText);
        box.exec();
    }
    QWidget window;
    window.setWindowTitle(QStringLiteral("Bare"));
    window.resize(312, 206);
    QLabel* labels[4];
    for (int i = 0; i < 4; ++i) {
        labels[i] = new QLabel(QStringLiteral("Label%1").arg(i + 1), &window);
        labels[i]->setGeometry(24, 16 + 32 * i, 137, 25);
    }
    int ticks = 0;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        ++ticks;
        for (int i : {0, 1, 3}) labels[i]->setText(QString::number(ticks * 1000 + i));
    });
    timer.start(1000);
    window.show();
    return app.exec();
}
