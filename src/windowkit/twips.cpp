/*
 * Converts between twips and pixels at a given DPI, rounding to the nearest whole pixel or twip. A
 * DPI that is zero, negative, NaN or infinite is replaced by the fallback.
 */
#include "twips.h"

#include <cmath>

namespace quindo::windowkit {

namespace {

qreal usableDpi(qreal dpi)
{
    return dpi > 0 && std::isfinite(dpi) ? dpi : Twips::FallbackDpi;
}

} // namespace

int Twips::toPixels(int twips, qreal dpi)
{
    // At 96 dpi, 1440 twips give 96 px and 15 twips give 1 px.
    return qRound(twips * usableDpi(dpi) / PerInch);
}

int Twips::fromPixels(int pixels, qreal dpi)
{
    return qRound(pixels * qreal(PerInch) / usableDpi(dpi));
}

QPoint Twips::toPixels(const QPoint &twips, qreal dpi)
{
    return { toPixels(twips.x(), dpi), toPixels(twips.y(), dpi) };
}

QSize Twips::toPixels(const QSize &twips, qreal dpi)
{
    return { toPixels(twips.width(), dpi), toPixels(twips.height(), dpi) };
}

QRect Twips::toPixels(const QRect &twips, qreal dpi)
{
    return { toPixels(twips.topLeft(), dpi), toPixels(twips.size(), dpi) };
}

} // namespace quindo::windowkit
