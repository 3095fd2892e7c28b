#pragma once

#include "windowkit/screenmetrics.h"

#include <QPointer>
#include <QScreen>

#include <functional>

class QWidget;

namespace quindo::windowkit {

// A real screen. Reads it on every call, so a changed resolution, DPI or
// taskbar is seen; a screen that went away stands for the primary screen.
class QtScreenMetrics final : public ScreenMetrics
{
public:
    // nullptr: the primary screen.
    explicit QtScreenMetrics(QScreen *screen = nullptr);
    // The screen the widget's window is on.
    static QtScreenMetrics of(const QWidget *widget);

    QRect availableGeometry() const override;
    qreal logicalDpi() const override;

private:
    QScreen *current() const;

    QPointer<QScreen> m_screen;
};

// The primary screen, with the tray icon's place as the desktop tells it.
class TrayScreenMetrics final : public ScreenMetrics
{
public:
    explicit TrayScreenMetrics(std::function<QRect()> trayIcon);
    QRect availableGeometry() const override;
    qreal logicalDpi() const override;
    QRect trayIconGeometry() const override;

private:
    QtScreenMetrics m_screen;
    std::function<QRect()> m_trayIcon;
};

} // namespace quindo::windowkit
