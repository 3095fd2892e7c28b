#pragma once

#include <QString>

#include <functional>

namespace quindo::alerts {

// Whether the desktop blends windows, so that a window opacity between 0 and
// 1 shows as such. Without it a tip card is simply shown and hidden. Asked
// afresh at every fade: a compositor may start or stop while the client runs.
bool desktopComposites();

// The answer for a platform plugin name. `x11Compositor` is asked only for
// "xcb", where it depends on the window manager.
bool platformComposites(const QString &platformName, const std::function<bool()> &x11Compositor);

namespace detail {
// Whether a compositing manager owns the X11 screen; false off X11.
bool x11CompositorRunning();
} // namespace detail

} // namespace quindo::alerts
