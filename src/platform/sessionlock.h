#pragma once

#include <QObject>

#include <memory>

namespace quindo::platform {

// Whether the agent's desktop session is locked (screen locker up), from
// the system. The client follows it with the presence.
class SessionLock : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SessionLock() override = default;

    virtual bool isLocked() const = 0;

Q_SIGNALS:
    // Emitted on a change only: a second lock or an unlock of an unlocked
    // session says nothing.
    void lockedChanged(bool locked);
};

// The system's: logind and the desktop's screen saver on Linux; one that
// never locks where the system does not tell.
std::unique_ptr<SessionLock> createSessionLock();

} // namespace quindo::platform
