#pragma once

#include <QObject>

#include <memory>

namespace quindo::platform {

// The machine going to sleep and waking, from the system. Before sleep the
// system waits a short while for the client (a delay it grants), until the
// client says it is ready or the delay runs out.
class SleepWake : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~SleepWake() override = default;

    // The client has done what it does before sleep; the machine may go.
    virtual void readyToSleep() = 0;

Q_SIGNALS:
    void aboutToSleep();
    void woke();
};

// The system's: logind's PrepareForSleep with a delay inhibitor on Linux;
// one that never tells where the system does not.
std::unique_ptr<SleepWake> createSleepWake();

} // namespace quindo::platform
