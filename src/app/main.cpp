#include "app/clock_app.h"

#include <QApplication>

int main(int argc, char** argv)
{
    QApplication application(argc, argv);
    CClockApp clockApp;
    const int code =
        clockApp.InitInstance(QApplication::arguments()) ? clockApp.Run() : clockApp.GetExitCode();
    clockApp.ExitInstance();
    return code;
}
