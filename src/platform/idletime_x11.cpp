/*
 * Chooses the idle-time source once and implements the X11 one, which asks the screen-saver
 * extension on each call, plus one that never knows.
 */
#include "idletime.h"

#ifdef QUINDO_DBUS
#include "sessionbusidletime.h"
#include "waylandsession.h"
#endif
#ifdef QUINDO_WAYLAND_IDLE
#include "waylandidletime.h"
#endif

#include <QGuiApplication>
#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/extensions/scrnsaver.h>

namespace quindo::platform {

Q_LOGGING_CATEGORY(lcIdle, "quindo.platform.idle", QtInfoMsg)

namespace {

class X11IdleTime final : public IdleTime
{
public:
    // The display is borrowed from Qt's X11 application and not closed here.
    explicit X11IdleTime(Display *display) : m_display(display) { }

    std::optional<int> idleSeconds() const override
    {
        // A fresh info record per call, freed below whatever the query returns.
        XScreenSaverInfo *info = XScreenSaverAllocInfo();
        if (!info)
            return std::nullopt;
        std::optional<int> seconds;
        if (XScreenSaverQueryInfo(m_display, DefaultRootWindow(m_display), info))
            seconds = int(info->idle / 1000);
        XFree(info);
        return seconds;
    }

private:
    Display *m_display;
};

class UnknownIdleTime final : public IdleTime
{
public:
    std::optional<int> idleSeconds() const override { return std::nullopt; }
};

} // namespace

std::unique_ptr<IdleTime> createIdleTime()
{
#ifdef QUINDO_DBUS
    // In a Wayland session the X screen-saver extension (of XWayland) sees
    // no input to Wayland windows, and would take an agent typing in
    // another program for gone: the desktop tells, or nobody does.
    if (isWaylandSession()) {
        // Under Wayland the X extension is never tried, even with an XWayland display: the bus
        // service first, then compositor notifications where built in.
        const QDBusConnection bus = QDBusConnection::sessionBus();
        if (const auto source = SessionBusIdleTime::find(bus)) {
            qCInfo(lcIdle).noquote() << "idle time from" << SessionBusIdleTime::nameOf(*source);
            return std::make_unique<SessionBusIdleTime>(bus, *source);
        }
#ifdef QUINDO_WAYLAND_IDLE
        if (auto notified = WaylandIdleTime::connect()) {
            qCInfo(lcIdle) << "idle time from the Wayland compositor's idle notifications";
            return notified;
        }
#endif
        qCInfo(lcIdle) << "this Wayland desktop does not tell the idle time; the presence will not change by itself";
        return std::make_unique<UnknownIdleTime>();
    }
#endif
    // Without qGuiApp or with a non-X Qt platform there is no display, which ends in the unknown
    // source.
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    int eventBase = 0;
    int errorBase = 0;
    // The extension must be present on the display; otherwise every answer is unknown.
    if (display && XScreenSaverQueryExtension(display, &eventBase, &errorBase)) {
        qCInfo(lcIdle) << "idle time from the X screen-saver extension";
        return std::make_unique<X11IdleTime>(display);
    }
    qCInfo(lcIdle) << "this desktop does not tell the idle time; the presence will not change by itself";
    return std::make_unique<UnknownIdleTime>();
}

} // namespace quindo::platform
