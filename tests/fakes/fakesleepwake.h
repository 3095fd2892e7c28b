#pragma once

#include "platform/sleepwake.h"

namespace quindo::fakes {

// Sleep and wake the test sends; counts the client's readiness.
class FakeSleepWake final : public platform::SleepWake
{
public:
    void readyToSleep() override { ++readyCount; }

    void sleep() { Q_EMIT aboutToSleep(); }
    void wake() { Q_EMIT woke(); }

    int readyCount = 0;
};

} // namespace quindo::fakes
