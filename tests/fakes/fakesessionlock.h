#pragma once

#include "platform/sessionlock.h"

namespace quindo::fakes {

// A session lock the test turns on and off; like the system's, it reports
// changes only.
class FakeSessionLock final : public platform::SessionLock
{
public:
    bool isLocked() const override { return m_locked; }

    void setLocked(bool locked)
    {
        if (locked == m_locked)
            return;
        m_locked = locked;
        Q_EMIT lockedChanged(locked);
    }

private:
    bool m_locked = false;
};

} // namespace quindo::fakes
