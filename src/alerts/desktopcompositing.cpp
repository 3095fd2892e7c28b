#include "desktopcompositing.h"

#include <QGuiApplication>

namespace quindo::alerts {

using namespace Qt::StringLiterals;

bool platformComposites(const QString &platformName, const std::function<bool()> &x11Compositor)
{
    // Windows blends layered windows with or without desktop composition;
    // Wayland and macOS always composite.
    if (platformName == u"windows"_s || platformName == u"cocoa"_s || platformName.startsWith(u"wayland"_s))
        return true;
    if (platformName == u"xcb"_s)
        return x11Compositor && x11Compositor();
    // offscreen, minimal, eglfs, vnc and the like have nobody to blend windows.
    return false;
}

bool desktopComposites()
{
    return platformComposites(QGuiApplication::platformName(), detail::x11CompositorRunning);
}

} // namespace quindo::alerts
