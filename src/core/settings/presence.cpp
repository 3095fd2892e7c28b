/*
 * Maps the three presence states to their page code, tooltip word and tray entry through the
 * single Names table, builds the duration and tooltip texts, and keeps the Presence record the
 * window queries. Presence stores the current code as text, and state() derives the enum from it
 * on each call, so every method that answers a tray look or a page call gives nullopt while the
 * code is outside the table. The start status chosen at login is consumed once by
 * takeStartStatusCall, and the network reports update NetstatStr and the down mark together.
 */
#include "core/settings/presence.h"

#include <algorithm>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// How the page, the tooltip and the menus name each presence.
struct PresenceNames
{
    PresenceState state;
    char16_t code; // YNOline and the argument of chgzt
    const char16_t *word; // in the tooltip
    const char16_t *entry; // the tray menu's entry
};

constexpr PresenceNames Names[] = {
    {PresenceState::Online, u'1', u" 在线", u"zx"},
    {PresenceState::Away, u'2', u" 离开", u"lk"},
    {PresenceState::Invisible, u'0', u" 隐身", u"ys"},
};

const PresenceNames &namesOf(PresenceState state)
{
    // Each of the three enum values has a row in Names, so the search always finds one for a valid
    // state.
    return *std::find_if(std::begin(Names), std::end(Names),
                         [state](const PresenceNames &names) { return names.state == state; });
}

QString twoDigits(qint64 value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

} // namespace

std::optional<PresenceState> presenceFromCode(QStringView code)
{
    for (const PresenceNames &names : Names) {
        // The code is compared with a one-character view of the row's code, so an empty text or a
        // longer one such as "12" matches no row.
        if (code == QStringView(&names.code, 1))
            return names.state;
    }
    return std::nullopt;
}

QString presenceCode(PresenceState state)
{
    return QString(namesOf(state).code);
}

QString chgztCall(PresenceState state)
{
    return u"chgzt("_s + presenceCode(state) + u')';
}

QString presenceWord(PresenceState state)
{
    return QString::fromUtf16(namesOf(state).word);
}

QString trayEntryName(PresenceState state)
{
    return QString::fromUtf16(namesOf(state).entry);
}

QString onlineDurationText(qint64 seconds)
{
    // A negative count is clamped, so it prints as "在线时长:00秒".
    const qint64 s = std::max<qint64>(seconds, 0);
    // Worked example: 90061 seconds gives days 1, hours 25 % 24 = 1, minutes 1501 % 60 = 1, rest
    // 1, so "在线:1天01时01分01秒"; only the day count is not padded to two digits.
    const qint64 days = s / 86400;
    const qint64 hours = (s / 3600) % 24;
    const qint64 minutes = (s / 60) % 60;
    const qint64 rest = s % 60;
    if (days > 0)
        return u"在线:"_s + QString::number(days) + u"天" + twoDigits(hours) + u"时" + twoDigits(minutes) + u"分"
            + twoDigits(rest) + u"秒";
    if (hours > 0)
        return u"在线时长:"_s + twoDigits(hours) + u"时" + twoDigits(minutes) + u"分" + twoDigits(rest) + u"秒";
    if (minutes > 0)
        return u"在线时长:"_s + twoDigits(minutes) + u"分" + twoDigits(rest) + u"秒";
    return u"在线时长:"_s + twoDigits(rest) + u"秒";
}

QString statusLines(const VisitorCounters &counters, qint64 seconds)
{
    // The counters are inserted as the page gave them, so they appear empty when setCounters was
    // never called.
    return u"访客:"_s + counters.fkno + u" 对话:" + counters.dhno + u" 等待:" + counters.stayno + u"\r\n"
        + onlineDurationText(seconds);
}

void Presence::chooseStartStatus(PresenceState state)
{
    // The code is set at once, so the tooltip and presenceCall reflect the chosen presence even
    // before the page is bound.
    m_code = presenceCode(state);
    switch (state) {
    case PresenceState::Online:
        m_startStatus = 1;
        break;
    case PresenceState::Away:
        m_startStatus = 2;
        break;
    case PresenceState::Invisible:
        m_startStatus = 3;
        break;
    }
}

void Presence::setSigninTick(const QDateTime &at)
{
    m_signinTick = at;
}

void Presence::setSignedIn(const QString &account)
{
    m_signedIn = true;
    m_account = account;
}

qint64 Presence::secondsOnline(const QDateTime &now) const
{
    if (!m_signinTick)
        return 0;
    // msecsTo is negative when the clock went back, hence the clamp; integer division drops
    // partial seconds, so 1999 ms counts as 1.
    return std::max<qint64>(m_signinTick->msecsTo(now) / 1000, 0);
}

QString Presence::statusLines(const QDateTime &now) const
{
    return core::statusLines(m_counters, secondsOnline(now));
}

QString Presence::tooltip(const QDateTime &now) const
{
    if (!m_signedIn)
        return u"QUINDO "_s;
    const auto current = state();
    const QString word = current ? presenceWord(*current) : QString();
    return u"QUINDO "_s + m_displayName + word + u"\r\n账号:" + m_account + u"\r\n" + statusLines(now);
}

std::optional<TrayLook> Presence::gaibianzt(const QString &code, bool balloonUp, const QDateTime &now)
{
    // The code is stored even when no look is returned, so YNOline always follows the page,
    // including for unknown codes.
    m_code = code;
    const auto current = state();
    if (balloonUp || !current)
        return std::nullopt;
    return TrayLook{ *current, tooltip(now) };
}

std::optional<TrayLook> Presence::gaibianchuangtai(const QDateTime &now) const
{
    const auto current = state();
    if (!current)
        return std::nullopt;
    return TrayLook{ *current, tooltip(now) };
}

std::optional<QString> Presence::presenceCall() const
{
    const auto current = state();
    if (!current)
        return std::nullopt;
    return chgztCall(*current);
}

std::optional<QString> Presence::takeStartStatusCall()
{
    std::optional<QString> call;
    // Only away (2) and invisible (3) produce a call and are reset to 0; an online choice (1)
    // produces no call and stays recorded.
    if (m_startStatus == 2)
        call = chgztCall(PresenceState::Away);
    else if (m_startStatus == 3)
        call = chgztCall(PresenceState::Invisible);
    if (call)
        m_startStatus = 0;
    return call;
}

std::optional<NetworkNotice> Presence::pandingwangluo(QStringView state)
{
    // "1" gives a notice only after a "0" marked the network down, so repeated up reports stay
    // quiet; every "0" notifies again, even when already down.
    if (state == u"1" && m_networkDown) {
        m_netstat.clear();
        m_networkDown = false;
        return NetworkNotice{ true, u"QUINDO"_s, u"当前网络连接正常!"_s, false, 5000 };
    }
    if (state == u"0") {
        m_netstat = u"1"_s;
        m_networkDown = true;
        return NetworkNotice{ false, u"QUINDO"_s, u"当前尚未连接网络,请查看修复!"_s, true, 5000 };
    }
    return std::nullopt;
}

bool Presence::GetNet(QStringView statusText)
{
    QString status = statusText.toString();
    // With the default empty argument the text stays empty, falls through both tests, and
    // NetstatStr is cleared.
    status.removeIf([](QChar c) { return c == u' ' || c == u'\r' || c == u'\n'; });
    if (status == u"2") {
        m_netstat = u"3"_s;
        return true;
    }
    if (status == u"1") {
        m_netstat = u"1"_s;
        return false;
    }
    m_netstat.clear();
    return false;
}

} // namespace quindo::core
