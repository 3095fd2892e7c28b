#pragma once

#include <QRect>

namespace quindo::windowkit {

// What window placement needs to know of a screen. Tests hand in screens
// of any size and DPI; the program uses QtScreenMetrics.
class ScreenMetrics
{
public:
    virtual ~ScreenMetrics() = default;

    // The screen without its taskbars and panels, in device-independent pixels
    // of the virtual desktop.
    virtual QRect availableGeometry() const = 0;
    // Logical dots per inch: how many device-independent pixels make an inch.
    virtual qreal logicalDpi() const = 0;
    // Where the desktop shows the program's tray icon, which the tip cards
    // and the prompt stand by; empty when it is not known.
    virtual QRect trayIconGeometry() const { return {}; }
};

} // namespace quindo::windowkit
