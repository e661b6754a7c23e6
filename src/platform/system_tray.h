#pragma once

#include <optional>

class QSystemTrayIcon;

// Whether a system tray runs on the desktop now, so that an icon there can bring a hidden
// window back. Once a tray was found Qt remembers its window and the answer costs nothing;
// while there is none, every call asks the X server once.
bool IsSystemTrayAvailable();

// Whether the icon sits in a tray. Qt docks a shown icon by itself when a tray comes up
// later; until then this costs no request to the X server, so it may be asked every second.
bool IsIconInTray(const QSystemTrayIcon& icon);

// A fixed answer to both in this process (tests); std::nullopt asks the desktop again.
void SetSystemTrayOverride(std::optional<bool> available);
