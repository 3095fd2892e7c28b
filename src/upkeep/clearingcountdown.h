#pragma once

#include <QObject>
#include <QPointer>
#include <QTimer>

namespace quindo::alerts {
class Tanchu;
}

namespace quindo::upkeep {

// The countdown that paces the message popup while the browser cache is
// cleared: a few one-second steps shown in the popup, then "done". Closing
// its own showing of the popup ("停止") stops it.
class ClearingCountdown final : public QObject
{
    Q_OBJECT

public:
    // The engine clears its cache in the background and does not tell when it
    // is done; a few seconds cover a cache of the usual size.
    static constexpr int Seconds = 5;
    static constexpr int BelowTwips = 1000;
    static constexpr int RightTwips = 900;
    static inline const QString StartText = QStringLiteral("正在清理浏览器缓存（网页、图片等临时文件）…");
    static inline const QString StopHint = QStringLiteral("清理完成前可随时停止");
    static inline const QString DoneText = QStringLiteral("浏览器缓存清理完成");
    static constexpr int StepMs = 1000;

    // `stepMs`: the time between two steps (tests make it short).
    explicit ClearingCountdown(alerts::Tanchu &popup, int stepMs = StepMs, QObject *parent = nullptr);

    // Shows the popup without waiting, in its countdown form, by its owner's
    // corner, puts its choice back to "0" and starts counting from Seconds.
    void start();
    // One step of Timer21: shows the seconds left and counts down; the step
    // that showed 1 ends the countdown with DoneText.
    void tick();
    void stop();

    bool isRunning() const { return m_timer.isActive(); }
    int secondsLeft() const { return m_secondsLeft; }
    int stepMs() const { return m_timer.interval(); }

Q_SIGNALS:
    void completed();

private:
    bool ownsPopup() const;

    QPointer<alerts::Tanchu> m_popup;
    quint64 m_showing = 0;
    QTimer m_timer;
    int m_secondsLeft = 0;
};

} // namespace quindo::upkeep
