// Windows: the session's lock and sleep are window messages
// (WM_WTSSESSION_CHANGE, WM_POWERBROADCAST) that the main window would pass
// on here; until then these never report.

#include "sessionlock.h"
#include "sleepwake.h"

namespace quindo::platform {

namespace {

class QuietSessionLock final : public SessionLock
{
public:
    bool isLocked() const override { return false; }
};

class QuietSleepWake final : public SleepWake
{
public:
    void readyToSleep() override { }
};

} // namespace

std::unique_ptr<SessionLock> createSessionLock()
{
    return std::make_unique<QuietSessionLock>();
}

std::unique_ptr<SleepWake> createSleepWake()
{
    return std::make_unique<QuietSleepWake>();
}

} // namespace quindo::platform
