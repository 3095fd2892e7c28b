/*
 * Decides whether the program runs under a Wayland compositor: through Qt's Wayland platform, or
 * by the session type or WAYLAND_DISPLAY, which covers XWayland.
 */
#include "waylandsession.h"

#include <QGuiApplication>

namespace quindo::platform {

using namespace Qt::StringLiterals;

bool isWaylandSession()
{
    if (QGuiApplication::platformName().startsWith(u"wayland"_s))
        return true;
    return qEnvironmentVariable("XDG_SESSION_TYPE") == u"wayland"_s || qEnvironmentVariableIsSet("WAYLAND_DISPLAY");
}

} // namespace quindo::platform
