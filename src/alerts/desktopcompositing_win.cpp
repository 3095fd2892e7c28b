/*
 * Off X11, the X11 compositor check always answers false.
 */
#include "desktopcompositing.h"

namespace quindo::alerts::detail {

bool x11CompositorRunning()
{
    return false;
}

} // namespace quindo::alerts::detail
