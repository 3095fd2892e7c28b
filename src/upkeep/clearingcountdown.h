#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quindo::alerts {
class Tanchu;
}

namespace quindo::upkeep {

// The countdown that paces the message popup while the browser cache is
// cleared: 60 one-second steps shown in the popup, then "done". It does not
// follow the clearing itself. Closing the popup ("停止") stops it.
class ClearingCountdown final : public QObject
{
    Q_OBJECT

public:
    static constexpr int Seconds = 60;
    static constexpr int StepMs = 1000;

    // `stepMs`: the time between two steps (tests make it short).
    explicit ClearingCountdown(alerts::Tanchu &popup, int stepMs = StepMs, QObject *parent = nullptr);

    // Shows the popup without waiting, in its countdown form, puts its
    // choice back to "0" and starts counting from 60.
    void start();
    // One step of Timer21: shows the seconds left and counts down; the step
    // that showed 1 ends the countdown with "IE缓存清理完成".
    void tick();
    void stop();

    bool isRunning() const { return m_timer.isActive(); }
    int secondsLeft() const { return m_secondsLeft; }
    int stepMs() const { return m_timer.interval(); }

Q_SIGNALS:
    void completed();

private:
    QPointer<alerts::Tanchu> m_popup;
    QTimer m_timer;
    int m_secondsLeft = 0;
};

} // namespace quindo::upkeep
