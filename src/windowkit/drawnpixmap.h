#pragma once

#include <QGuiApplication>
#include <QPainter>
#include <QPixmap>

namespace quindo::windowkit {

// A picture drawn by `paint(painter, rect)` in device-independent pixels,
// sharp at the screen's pixel ratio. The login window draws its pictures
// this way instead of shipping image files.
template<typename Paint> QPixmap drawnPixmap(int width, int height, Paint paint)
{
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    QPixmap pixmap(QSize(width, height) * ratio);
    pixmap.setDevicePixelRatio(ratio);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    paint(painter, QRectF(0, 0, width, height));
    return pixmap;
}

} // namespace quindo::windowkit
