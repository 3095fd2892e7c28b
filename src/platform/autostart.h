#pragma once

#include "core/result.h"

#include <QString>

#include <memory>

namespace quindo::platform {

// Starting the program when the agent's desktop session starts.
class Autostart
{
public:
    virtual ~Autostart() = default;

    virtual bool isEnabled() const = 0;
    [[nodiscard]] virtual core::Result<void> setEnabled(bool enabled) = 0;
};

// The session's own mechanism, starting `programPath` (the executable)
// without arguments: a desktop entry in the XDG autostart folder on Linux,
// a Run value of the current user on Windows. `location` replaces where the
// entry is kept, for tests: the autostart folder, or the registry key.
std::unique_ptr<Autostart> createAutostart(const QString &programPath, const QString &location = QString());

} // namespace quindo::platform
