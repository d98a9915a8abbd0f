/*
 * Detects a Wayland session from the environment and, before Qt starts, picks the X11 platform
 * when XWayland is reachable and no platform was chosen.
 */
#include "platform/DesktopSession.h"

#include <QByteArray>
#include <QString>

namespace keyfort {

bool IsWaylandSession()
{
    return !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") ||
           qEnvironmentVariable("XDG_SESSION_TYPE") == QLatin1String("wayland");
}

void PreferXWayland()
{
    if (IsWaylandSession() && !qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "xcb");
}

} // namespace keyfort
