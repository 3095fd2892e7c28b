#pragma once

#include "screengrabber.h"

#include <QScreen>

#include <memory>

namespace quindo::platform {

// A screen's place on the desktop in device pixels: Qt keeps a screen's
// place in device pixels and scales its size.
inline QRect devicePixelGeometry(const QScreen &screen)
{
    const QRect geometry = screen.geometry();
    return QRect(geometry.topLeft(), (QSizeF(geometry.size()) * screen.devicePixelRatio()).toSize());
}

// Screen pixels read as 32-bit words leave the fourth byte undefined;
// QImage::Format_RGB32 wants it 0xff.
inline void makeOpaque(QImage &picture)
{
    const qsizetype count = picture.sizeInBytes() / 4;
    auto *pixel = reinterpret_cast<quint32 *>(picture.bits());
    for (qsizetype i = 0; i < count; ++i)
        pixel[i] |= 0xff000000u;
}

// The window system's own, quicker way of reading the screens (X11: shared
// memory with the X server; Windows: GDI). It hands a grab it cannot make to
// `fallback`, and is `fallback` itself where there is no such way.
std::unique_ptr<ScreenGrabber> createNativeScreenGrabber(std::unique_ptr<ScreenGrabber> fallback);

} // namespace quindo::platform
