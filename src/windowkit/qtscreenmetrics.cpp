/*
 * Reads screen size and DPI from Qt on each call. The tray variant forwards to a primary-screen
 * reader and asks a callback where the tray icon is.
 */
#include "qtscreenmetrics.h"

#include "windowkit/twips.h"

#include <QGuiApplication>
#include <QWidget>

namespace quindo::windowkit {

QtScreenMetrics::QtScreenMetrics(QScreen *screen)
    : m_screen(screen)
{ }

QtScreenMetrics QtScreenMetrics::of(const QWidget *widget)
{
    return QtScreenMetrics(widget ? widget->screen() : nullptr);
}

QScreen *QtScreenMetrics::current() const
{
    // The QPointer turns null once its screen is destroyed, and the primary screen takes its
    // place.
    return m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
}

QRect QtScreenMetrics::availableGeometry() const
{
    const QScreen *screen = current();
    // Without any screen the result is an empty rectangle, and the DPI below is
    // Twips::FallbackDpi.
    return screen ? screen->availableGeometry() : QRect();
}

qreal QtScreenMetrics::logicalDpi() const
{
    const QScreen *screen = current();
    return screen ? screen->logicalDotsPerInch() : Twips::FallbackDpi;
}

TrayScreenMetrics::TrayScreenMetrics(std::function<QRect()> trayIcon)
    : m_trayIcon(std::move(trayIcon))
{
}

QRect TrayScreenMetrics::availableGeometry() const
{
    return m_screen.availableGeometry();
}

qreal TrayScreenMetrics::logicalDpi() const
{
    return m_screen.logicalDpi();
}

QRect TrayScreenMetrics::trayIconGeometry() const
{
    // With no callback the place is unknown, which is an empty rectangle.
    return m_trayIcon ? m_trayIcon() : QRect();
}

} // namespace quindo::windowkit
