#pragma once

#include "platform/autostart.h"

#include <optional>
#include <vector>

namespace quindo::fakes {

// Autostart held in memory. Tests set `failWith` to make the next changes
// fail, and read the requests made from `requests`.
class FakeAutostart final : public platform::Autostart
{
public:
    bool enabled = false;
    std::optional<core::Error> failWith;
    std::vector<bool> requests;

    bool isEnabled() const override { return enabled; }
    core::Result<void> setEnabled(bool on) override
    {
        requests.push_back(on);
        if (failWith)
            return *failWith;
        enabled = on;
        return {};
    }
};

} // namespace quindo::fakes
