#pragma once

namespace quindo::platform {

// True where the desktop is a Wayland compositor: the program draws through
// Wayland, or runs on XWayland inside a Wayland session (there X11 sees
// only X11 windows and X11 input).
bool isWaylandSession();

} // namespace quindo::platform
