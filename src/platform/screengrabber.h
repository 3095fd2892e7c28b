#pragma once

#include "core/result.h"

#include <QImage>
#include <QList>
#include <QRect>

#include <memory>

class QScreen;

namespace quindo::platform {

// One screen as it showed when it was grabbed: its place on the desktop in
// device-independent pixels and its picture in device pixels (the picture's
// device-pixel ratio is the screen's).
struct ScreenShot
{
    QScreen *screen = nullptr;
    QRect geometry;
    QImage picture;
};

// Copies what the screens show, for the screen capture.
class ScreenGrabber
{
public:
    virtual ~ScreenGrabber() = default;
    // Every screen, each at its own device-pixel ratio. An error when there
    // is no screen, or where the desktop forbids programs to read the
    // screen directly (Wayland compositors): code "forbidden".
    [[nodiscard]] virtual core::Result<QList<ScreenShot>> grabScreens() = 0;
};

// Reads the screens through the window system: X11 and Windows allow it.
// In a Wayland session it asks the desktop portal, and answers "forbidden"
// where the session has none (its message says what the agent can do).
std::unique_ptr<ScreenGrabber> createScreenGrabber();

} // namespace quindo::platform
