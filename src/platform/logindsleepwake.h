#pragma once

#include "sleepwake.h"

#include <QDBusConnection>
#include <QDBusUnixFileDescriptor>
#include <QTimer>

namespace quindo::platform {

// Sleep and wake from logind's PrepareForSleep. While awake the client
// holds a delay inhibitor, so that before sleep it has a moment to tell
// the service; it lets the inhibitor go when the client is ready or after
// at most `maxDelayMs`, and takes a new one on waking.
class LogindSleepWake final : public SleepWake
{
    Q_OBJECT

public:
    static constexpr int DefaultMaxDelayMs = 3000;

    explicit LogindSleepWake(const QDBusConnection &systemBus, int maxDelayMs = DefaultMaxDelayMs,
                             QObject *parent = nullptr);

    void readyToSleep() override;
    // A delay inhibitor is held.
    bool holdsDelay() const { return m_inhibitor.isValid(); }

private Q_SLOTS:
    void onPrepareForSleep(bool start);

private:
    void takeDelay();
    void releaseDelay();

    QDBusConnection m_system;
    QDBusUnixFileDescriptor m_inhibitor;
    QTimer m_delay;
    bool m_asleep = false;
    bool m_asking = false;
};

} // namespace quindo::platform
