#pragma once

#include "screengrabber.h"

#include <QDBusConnection>

#include <memory>

namespace quindo::platform {

// A screen's place on the desktop and its scale, as the portal's picture of
// the whole desktop is cut into screens.
struct ScreenPlace
{
    QScreen *screen = nullptr;
    QRect geometry; // device-independent pixels
    qreal ratio = 1.0; // the screen's device-pixel ratio
};

// Reads the screens through the desktop portal's screenshot service
// (org.freedesktop.portal.Screenshot), the way Wayland desktops let programs
// see the screen. The portal is asked without a dialog first, and with its
// dialog where the desktop insists; it writes the picture to a file, which
// is read and removed at once. Where the session has no portal the grab
// goes to `fallback` (X11 under XWayland), or fails with "forbidden".
class PortalScreenGrabber final : public ScreenGrabber
{
public:
    static inline const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString Interface = QStringLiteral("org.freedesktop.portal.Screenshot");

    // `fallback` may be null. The portal's answer is awaited at most
    // `answerTimeoutMs` (a dialog waits for the agent).
    PortalScreenGrabber(
        const QDBusConnection &bus, std::unique_ptr<ScreenGrabber> fallback, int answerTimeoutMs = 120000);
    ~PortalScreenGrabber() override;

    // Error codes besides "forbidden": "cancelled" (the agent closed the
    // portal's dialog), "busy" (a grab is under way), "portal-failed".
    core::Result<QList<ScreenShot>> grabScreens() override;

    // The portal's picture of the whole desktop cut into `screens`, each at
    // its own device-pixel ratio. The picture spans the screens' bounding
    // box, at whatever scale the desktop chose.
    static QList<ScreenShot> cutIntoScreens(const QImage &desktop, const QList<ScreenPlace> &screens);

private:
    // One Screenshot call and its answer: the picture's file, or an error.
    core::Result<QString> ask(bool interactive);

    QDBusConnection m_bus;
    std::unique_ptr<ScreenGrabber> m_fallback;
    int m_answerTimeoutMs;
    bool m_busy = false;
    int m_requests = 0;
};

} // namespace quindo::platform
