// The yardsticks of the clock benchmarks: a bare Qt window (start-up), and a Qt label that shows
// the time and updates it every second (memory).
//   brevio_bench_bare_qt window | label
#include <QApplication>
#include <QLabel>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <cstring>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    const bool bLabel = argc > 1 && std::strcmp(argv[1], "label") == 0;
    if (!bLabel)
    {
        QWidget window;
        window.resize(330, 80);
        window.show();
        return app.exec();
    }
    QLabel label;
    label.resize(330, 80);
    const auto show = [&label] { label.setText(QTime::currentTime().toString("HH:mm:ss")); };
    show();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, show);
    timer.start(1000);
    label.show();
    return app.exec();
}
