/*
 * Watches for the agent leaving the computer. Every 4 s Timer9 asks the desktop how many seconds
 * it has been idle and compares that with a threshold derived from the page's idle minutes. When
 * the threshold is passed and the zx entry is checked, flashing stops and the presence moves to
 * away or invisible through the hooks: YNOline, a chgzt call in the page, and the tray while a
 * balloon is up. The rule then remembers it made the switch, and the first check that finds the
 * idle time under the threshold brings the presence back online. lkzd and setAction choose the
 * action; start and stop control the timer.
 */
#include "idlerule.h"

#include "platform/idletime.h"

#include <QAction>
#include <QLoggingCategory>

#include <cmath>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;
using core::PresenceState;

Q_LOGGING_CATEGORY(lcIdle, "quindo.signin.idle", QtInfoMsg)

namespace {

// One idle minute is stretched, so that a short pause is not taken for
// leaving.
constexpr int OneMinute = 60;
constexpr int OneMinuteStretched = 70;

// The text is trimmed and parsed as a double, rejecting unparsable, infinite, NaN, zero and
// negative values. So " 1.5 " gives 1.5 and "0" gives nothing.
std::optional<double> positiveMinutes(const QString &text)
{
    bool ok = false;
    const double minutes = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(minutes) || minutes <= 0)
        return std::nullopt;
    return minutes;
}

} // namespace

IdleRule::IdleRule(platform::IdleTime &idle, OptionMenus &menus, IdleHooks hooks, QObject *parent)
    : QObject(parent)
    , m_idle(idle)
    , m_menus(menus)
    , m_hooks(std::move(hooks))
{
    m_timer9.setInterval(CheckIntervalMs);
    connect(&m_timer9, &QTimer::timeout, this, &IdleRule::Timer9_Timer);
}

void IdleRule::lkzd()
{
    lkzd(m_menus.Get_Value(u"autoys"_s));
}

// For "1", the check stops and wrhcz is ticked. For "0" or "2", the action is chosen, one check
// runs immediately, and the matching entry is ticked. Any other value changes nothing.
void IdleRule::lkzd(const QString &autoys)
{
    const auto &e = m_menus.entries();
    if (autoys == u"1") {
        m_timer9.stop();
        e.wrhcz->setChecked(true);
        e.autohuifu->setChecked(false);
        e.autoy->setChecked(false);
        return;
    }
    if (autoys != u"0" && autoys != u"2")
        return;
    // The action is chosen before the first check, which acts on it.
    m_action = autoys == u"0" ? IdleAction::Away : IdleAction::Invisible;
    m_timer9.setInterval(CheckIntervalMs);
    Timer9_Timer();
    (m_action == IdleAction::Away ? e.autohuifu : e.autoy)->setChecked(true);
}

void IdleRule::setAction(IdleAction action)
{
    if (action == IdleAction::None) {
        stop();
        return;
    }
    m_action = action;
    start();
}

void IdleRule::start()
{
    m_timer9.start(CheckIntervalMs);
}

void IdleRule::stop()
{
    m_timer9.stop();
}

void IdleRule::setIdleMinutes(const QString &minutes)
{
    // No minutes, or none at all, would switch the presence at every check.
    if (!positiveMinutes(minutes)) {
        qCInfo(lcIdle) << "the page's idle minutes are not a positive number; keeping" << m_minutes;
        return;
    }
    m_minutes = minutes.trimmed();
}

int IdleRule::thresholdSeconds() const
{
    // The minutes are converted to whole seconds, so "2" gives 120 and "0.5" gives 30. Exactly 60
    // seconds is stretched to 70, which covers both "1" and an invalid stored value that falls
    // back to 1.0.
    const int seconds = qRound(positiveMinutes(m_minutes).value_or(1.0) * OneMinute);
    return seconds == OneMinute ? OneMinuteStretched : seconds;
}

void IdleRule::Timer9_Timer()
{
    const std::optional<int> idle = m_idle.idleSeconds();
    // When the desktop cannot report idle time, the fact is logged on the first tick only, and
    // every tick returns without touching the presence.
    if (!idle) {
        if (!m_unknownLogged) {
            m_unknownLogged = true;
            qCInfo(lcIdle) << "the desktop does not tell how long it has been idle; the presence stays as chosen";
        }
        return;
    }
    const int threshold = thresholdSeconds();

    // Coming back needs the idle time to be strictly below the threshold, and it happens even when
    // zx is unchecked. An idle time exactly equal to the threshold neither returns nor leaves.
    if (*idle < threshold && m_autoSwitched) {
        comeBack();
        m_autoSwitched = false;
    }

    if (!m_menus.entries().zx->isChecked() || *idle <= threshold)
        return;
    if (m_hooks.stopFlashing)
        m_hooks.stopFlashing();
    // With the action None, flashing still stops and m_autoSwitched is still set, so a later input
    // calls comeBack. While idle stays over the threshold, leave repeats on every 4 s tick.
    if (m_action == IdleAction::Away || m_action == IdleAction::Invisible)
        leave(m_action == IdleAction::Away ? PresenceState::Away : PresenceState::Invisible);
    m_autoSwitched = true;
}

void IdleRule::leave(PresenceState state)
{
    setPresence(state);
    runInPage(core::chgztCall(state));
    // On leaving, the tray and the balloon mark are updated only while a balloon is up; comeBack
    // updates both unconditionally.
    if (m_hooks.balloonUp && m_hooks.balloonUp()) {
        if (m_hooks.setTrayPresence)
            m_hooks.setTrayPresence(state);
        if (m_hooks.clearBalloonMark)
            m_hooks.clearBalloonMark();
    }
}

void IdleRule::comeBack()
{
    if (m_hooks.clearFlashMark)
        m_hooks.clearFlashMark();
    runInPage(core::chgztCall(PresenceState::Online));
    setPresence(PresenceState::Online);
    if (m_hooks.setTrayPresence)
        m_hooks.setTrayPresence(PresenceState::Online);
    if (m_hooks.clearBalloonMark)
        m_hooks.clearBalloonMark();
}

void IdleRule::runInPage(const QString &statement)
{
    if (m_hooks.runInPage)
        m_hooks.runInPage(statement);
}

void IdleRule::setPresence(PresenceState state)
{
    if (m_hooks.setYNOline)
        m_hooks.setYNOline(core::presenceCode(state));
}

} // namespace quindo::mainwindow
