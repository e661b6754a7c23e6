#include "platform/system_tray.h"

#include <QSystemTrayIcon>

namespace
{
std::optional<bool>& Override()
{
    static std::optional<bool> available;
    return available;
}
} // namespace

bool IsSystemTrayAvailable()
{
    if (Override())
        return *Override();
    return QSystemTrayIcon::isSystemTrayAvailable();
}

bool IsIconInTray(const QSystemTrayIcon& icon)
{
    if (Override())
        return *Override();
    // An icon that is not docked has no place on the screen.
    return icon.geometry().isValid();
}

void SetSystemTrayOverride(std::optional<bool> available)
{
    Override() = available;
}
