/*
 * The low bit of GetKeyState reports Caps Lock's toggle state.
 */
#include "keyboardstate.h"

#include <windows.h>

namespace quindo::platform {

std::optional<bool> capsLockOn()
{
    return (GetKeyState(VK_CAPITAL) & 0x0001) != 0;
}

} // namespace quindo::platform
