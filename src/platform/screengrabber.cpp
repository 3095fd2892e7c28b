#include "screengrabber.h"

#include <QGuiApplication>
#include <QPixmap>
#include <QScreen>

namespace quindo::platform {

using namespace Qt::StringLiterals;

namespace {

// The X server (and the Windows desktop) hand out the root window's
// contents; Qt reads them for window 0.
class WindowSystemGrabber final : public ScreenGrabber
{
public:
    core::Result<QList<ScreenShot>> grabScreens() override
    {
        if (QGuiApplication::platformName().startsWith(u"wayland"_s))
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
    return std::make_unique<WindowSystemGrabber>();
}

} // namespace quindo::platform
