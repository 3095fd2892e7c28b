#pragma once

#include "core/settings/presence.h"
#include "mainwindow/optionmenus.h"

#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

namespace quindo::platform {
class IdleTime;
}

namespace quindo::mainwindow {

// What the idle rule needs of the main window. A hook left empty does
// nothing or answers false and empty.
struct IdleHooks
{
    // js: one statement in the workbench page ("chgzt(2)").
    std::function<void(const QString &statement)> runInPage;
    // YNOline := the presence code, "1" online, "2" away, "0" invisible.
    std::function<void(const QString &code)> setYNOline;
    // The notification-area picture of a presence with the full tooltip.
    std::function<void(core::PresenceState state)> setTrayPresence;
    std::function<bool()> balloonUp; // dkqp is 1
    std::function<void()> clearBalloonMark; // biaojiqipao = 0
    std::function<void()> stopFlashing; // StopIm
    std::function<void()> clearFlashMark; // biaojis = 0
};

// The idle rule: while the agent is online and leaves the computer alone
// longer than the page's idle minutes, the presence goes to away or
// invisible; the first input afterwards brings it back online.
class IdleRule : public QObject
{
    Q_OBJECT

public:
    static constexpr int CheckIntervalMs = 4000; // Timer9

    // `idle` and `menus` must outlive the rule.
    IdleRule(platform::IdleTime &idle, OptionMenus &menus, IdleHooks hooks = {}, QObject *parent = nullptr);

    IdleHooks &hooks() { return m_hooks; }

    // lkzd: sets the rule up from the setting "autoys": "1" nothing (the
    // check stops), "0" away, "2" invisible. Does not start the check.
    void lkzd();
    void lkzd(const QString &autoys);
    // The idle entries: None stops the check; Away and Invisible choose the
    // action and start it.
    void setAction(IdleAction action);
    // Timer9 on or off (network back, tray events; network lost, exit).
    void start();
    void stop();
    bool isRunning() const { return m_timer9.isActive(); }

    // The page's qdclient.leavetime; "1" until the page tells.
    void setIdleMinutes(const QString &minutes);
    QString idleMinutes() const { return m_minutes; }
    // Seconds without input after which the presence changes.
    int thresholdSeconds() const;

    IdleAction action() const { return m_action; }
    // Set once the rule changed the presence, until the agent is back.
    bool autoSwitched() const { return m_autoSwitched; }

    QTimer *Timer9() { return &m_timer9; }
    void Timer9_Timer();

    // The agent has gone for sure (the session locked, the machine going to
    // sleep): the presence goes to `state` now, as after the idle minutes.
    void leave(core::PresenceState state);
    // The agent is back: online again, as at the first input after idling.
    void comeBack();

private:
    void runInPage(const QString &statement);
    void setPresence(core::PresenceState state);

    platform::IdleTime &m_idle;
    OptionMenus &m_menus;
    IdleHooks m_hooks;
    QTimer m_timer9;
    IdleAction m_action = IdleAction::None;
    QString m_minutes = QStringLiteral("1");
    bool m_autoSwitched = false;
    bool m_unknownLogged = false;
};

} // namespace quindo::mainwindow
