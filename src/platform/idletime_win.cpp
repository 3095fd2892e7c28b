/*
 * Reads Windows' last-input tick and turns the gap to now into whole seconds.
 */
#include "idletime.h"

#include <qt_windows.h>

namespace quindo::platform {

namespace {

class WindowsIdleTime final : public IdleTime
{
public:
    std::optional<int> idleSeconds() const override
    {
        LASTINPUTINFO info{};
        info.cbSize = sizeof info;
        if (!GetLastInputInfo(&info))
            return std::nullopt;
        // Unsigned DWORD subtraction survives tick wrap-around; 5000 minus 2000 ticks gives 3.
        return int((GetTickCount() - info.dwTime) / 1000);
    }
};

} // namespace

std::unique_ptr<IdleTime> createIdleTime()
{
    return std::make_unique<WindowsIdleTime>();
}

} // namespace quindo::platform
