#pragma once

#include "screengrabber.h"

#include <memory>

namespace quindo::platform {

// The window system's own, quicker way of reading the screens (X11: shared
// memory with the X server; Windows: GDI). It hands a grab it cannot make to
// `fallback`, and is `fallback` itself where there is no such way.
std::unique_ptr<ScreenGrabber> createNativeScreenGrabber(std::unique_ptr<ScreenGrabber> fallback);

} // namespace quindo::platform
