#include <QApplication>
#include <QTimer>
#include <cstdio>
#include <cstdlib>
#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    // Widget tests never draw on the user's display, and test discovery runs without the
    // environment that ctest gives the tests themselves.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QApplication app(argc, argv);
    testing::InitGoogleTest(&argc, argv);

    // A modal dialog that nobody closes would block CI until its time-out; end the run
    // with a clear failure instead.
    const char* limit = std::getenv("BREVIO_TEST_WATCHDOG_SECONDS");
    const int seconds = limit ? std::atoi(limit) : 240;
    QTimer watchdog;
    watchdog.setSingleShot(true);
    QObject::connect(&watchdog, &QTimer::timeout,
                     []
                     {
                         std::fprintf(stderr, "watchdog: the test did not finish in time\n");
                         std::_Exit(3);
                     });
    watchdog.start(seconds * 1000);

    return RUN_ALL_TESTS();
}
