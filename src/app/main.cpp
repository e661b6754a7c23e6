#include "app/clock_app.h"
#include "platform/message_box.h"

#include <QApplication>

int main(int argc, char** argv)
{
    // The clock sends a few small areas a second: shared-memory transfers cost the program and
    // the X server a completion event and an extra wake-up each, more than plain ones.
    if (!qEnvironmentVariableIsSet("QT_XCB_NO_MITSHM"))
        qputenv("QT_XCB_NO_MITSHM", "1");
    QApplication application(argc, argv);
    CClockApp clockApp;
    const bool bStarted = clockApp.InitInstance(QApplication::arguments());
    // A start that failed has said why in boxes that no event loop will show.
    if (!bStarted)
        ShowWaitingMessageBoxes();
    const int code = bStarted ? clockApp.Run() : clockApp.GetExitCode();
    clockApp.ExitInstance();
    return code;
}
