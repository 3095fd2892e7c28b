#pragma once

#include "windowkit/screenmetrics.h"

#include <QPointer>
#include <QScreen>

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

} // namespace quindo::windowkit
