#pragma once

#include "platform/networkstate.h"

namespace quindo::fakes {

// The system's network state as the test sets it; reports changes only.
class FakeNetworkState final : public platform::NetworkState
{
public:
    Reach reach() const override { return m_reach; }

    void setReach(Reach reach)
    {
        if (reach == m_reach)
            return;
        m_reach = reach;
        Q_EMIT reachChanged(reach);
    }

private:
    Reach m_reach = Reach::Unknown;
};

} // namespace quindo::fakes
