#pragma once

#include "windowkit/screenmetrics.h"

#include <memory>

namespace quindo::fakes {

// A screen that does not exist: an available area and a DPI.
class FakeScreen final : public windowkit::ScreenMetrics
{
public:
    FakeScreen(const QRect &available, qreal dpi)
        : m_available(available)
        , m_dpi(dpi)
    { }
    QRect availableGeometry() const override { return m_available; }
    qreal logicalDpi() const override { return m_dpi; }
    QRect trayIconGeometry() const override { return trayIcon; }

    QRect trayIcon; // where the desktop shows the tray icon; empty: not told

    static std::shared_ptr<const windowkit::ScreenMetrics> make(const QRect &available, qreal dpi = 96.0)
    {
        return std::make_shared<FakeScreen>(available, dpi);
    }

private:
    QRect m_available;
    qreal m_dpi;
};

} // namespace quindo::fakes
