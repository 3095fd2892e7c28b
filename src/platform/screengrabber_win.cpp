#include "nativescreengrabber.h"

namespace quindo::platform {

std::unique_ptr<ScreenGrabber> createNativeScreenGrabber(std::unique_ptr<ScreenGrabber> fallback)
{
    return fallback;
}

} // namespace quindo::platform
