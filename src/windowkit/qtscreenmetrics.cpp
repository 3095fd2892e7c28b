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
    return m_screen ? m_screen.data() : QGuiApplication::primaryScreen();
}

QRect QtScreenMetrics::availableGeometry() const
{
    const QScreen *screen = current();
    return screen ? screen->availableGeometry() : QRect();
}

qreal QtScreenMetrics::logicalDpi() const
{
    const QScreen *screen = current();
    return screen ? screen->logicalDotsPerInch() : Twips::FallbackDpi;
}

} // namespace quindo::windowkit
