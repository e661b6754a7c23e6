// Ends the way the program does: hot keys still registered in the single table when the
// application object goes, and the table itself only at the very end.
#include "hotkeys/hotkey_manager.h"

#include <QApplication>
#include <cstdio>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QObject window;
    const bool registered = GetHotkeyManager().Register(
        &window, HOTKEY_HIDE_SHOW, MakeHotkey(kHotkeyControl | kHotkeyShift, kVkF5), true);
    std::printf("%s\n", registered ? "registered" : "refused");
    return registered ? 0 : 1;
}
