#pragma once

#include <optional>

namespace quindo::platform {

// Whether Caps Lock is on, for the password box's warning; nullopt where
// the desktop does not tell (then no warning is shown).
std::optional<bool> capsLockOn();

} // namespace quindo::platform
