#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

namespace quindo::windowkit {

// Twips (1/1440 inch) are the unit of the window sizes and places the client
// inherits. Every conversion to device-independent pixels goes through here,
// with the logical DPI of the screen the window is on.
class Twips
{
public:
    static constexpr int PerInch = 1440;
    // What a screen that reports no usable DPI is taken to have.
    static constexpr qreal FallbackDpi = 96.0;

    static int toPixels(int twips, qreal dpi);
    static int fromPixels(int pixels, qreal dpi);

    static QPoint toPixels(const QPoint &twips, qreal dpi);
    static QSize toPixels(const QSize &twips, qreal dpi);
    // Left, top, width and height are converted one by one, as a form sets them.
    static QRect toPixels(const QRect &twips, qreal dpi);
};

} // namespace quindo::windowkit
