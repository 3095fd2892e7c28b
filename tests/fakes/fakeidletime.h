#pragma once

#include "platform/idletime.h"

namespace quindo::fakes {

// Idle time as the test sets it; nullopt stands for a desktop that does
// not tell.
class FakeIdleTime final : public platform::IdleTime
{
public:
    std::optional<int> seconds = 0;

    std::optional<int> idleSeconds() const override { return seconds; }
};

} // namespace quindo::fakes
