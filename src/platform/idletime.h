#pragma once

#include <memory>
#include <optional>

namespace quindo::platform {

// How long the agent has not touched the keyboard or the mouse, from the
// system, for the automatic away and invisible presence.
class IdleTime
{
public:
    virtual ~IdleTime() = default;
    // Seconds since the last input; nullopt where the desktop does not tell
    // (then the presence is never switched by itself).
    virtual std::optional<int> idleSeconds() const = 0;
};

// The system's idle time: in a Wayland session what the desktop keeps on the
// session bus (see SessionBusIdleTime), else the compositor's idle
// notifications (see WaylandIdleTime), else none; the X screen-saver
// extension on X11, the last input time on Windows; elsewhere an IdleTime
// that never knows. Says once in the log which.
std::unique_ptr<IdleTime> createIdleTime();

} // namespace quindo::platform
