#include "screengrabber.h"

#include "nativescreengrabber.h"
#ifdef QUINDO_DBUS
#include "portalscreengrabber.h"
#include "waylandsession.h"
#endif

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace quindo::platform {

using namespace Qt::StringLiterals;

namespace {

bool onWayland()
{
    return QGuiApplication::platformName().startsWith(u"wayland"_s);
}

// Qt reads the screens for window 0: the X server's root window, the
// Windows desktop.
class QtScreenGrabber final : public ScreenGrabber
{
public:
    core::Result<QList<ScreenShot>> grabScreens() override
    {
        if (onWayland())
            return core::Error{ u"forbidden"_s, u"the desktop does not let programs read the screen"_s };
        QList<ScreenShot> shots;
        for (QScreen *screen : QGuiApplication::screens()) {
            const QPixmap pixmap = screen->grabWindow(0);
            if (pixmap.isNull())
                continue;
            QImage picture = pixmap.toImage().convertToFormat(QImage::Format_RGB32);
            picture.setDevicePixelRatio(screen->devicePixelRatio());
            shots.append(ScreenShot{ screen, screen->geometry(), std::move(picture) });
        }
        if (shots.isEmpty())
            return core::Error{ u"no-screen"_s, u"no screen could be read"_s };
        return shots;
    }
};

} // namespace

std::unique_ptr<ScreenGrabber> createScreenGrabber()
{
    auto qt = std::make_unique<QtScreenGrabber>();
    std::unique_ptr<ScreenGrabber> windowSystem = onWayland() ? std::move(qt) : createNativeScreenGrabber(std::move(qt));
#ifdef QUINDO_DBUS
    // Wayland shows programs the screen only through the desktop portal;
    // under XWayland X11 would see the X11 windows alone.
    if (isWaylandSession())
        return std::make_unique<PortalScreenGrabber>(QDBusConnection::sessionBus(), std::move(windowSystem));
#endif
    return windowSystem;
}

} // namespace quindo::platform
