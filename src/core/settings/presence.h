#pragma once

#include <QDateTime>
#include <QString>
#include <QStringView>

#include <optional>

namespace quindo::core {

// The agent's presence as the page and the client exchange it: code "1"
// online, "2" away, "0" invisible.
enum class PresenceState { Online, Away, Invisible };

[[nodiscard]] std::optional<PresenceState> presenceFromCode(QStringView code);
[[nodiscard]] QString presenceCode(PresenceState state);
// The page call asking the workbench to take a presence: "chgzt(1)".
[[nodiscard]] QString chgztCall(PresenceState state);
// The word in the notification-area tooltip: " 在线", " 离开", " 隐身".
[[nodiscard]] QString presenceWord(PresenceState state);
// The tray menu entry checked alone for a presence: "zx", "lk", "ys".
[[nodiscard]] QString trayEntryName(PresenceState state);

// The online-duration line for whole seconds since sign-in:
// "在线时长:05秒", "在线时长:02分05秒", "在线时长:01时02分05秒",
// "在线:1天01时01分01秒".
[[nodiscard]] QString onlineDurationText(qint64 seconds);

// The page's counters, read every second from its elements "fkno" (visitors),
// "dhno" (conversations) and "stayno" (waiting).
struct VisitorCounters
{
    QString fkno;
    QString dhno;
    QString stayno;
};

// The status lines of the tooltip: the counters, CR LF, the duration.
[[nodiscard]] QString statusLines(const VisitorCounters &counters, qint64 seconds);

// What the notification-area icon is to show: the presence's picture and
// the tooltip.
struct TrayLook
{
    PresenceState picture = PresenceState::Online;
    QString tooltip;
};

// What the page's network report asks of the window: a balloon titled
// "QUINDO" for 5000 ms; when restored also the presence picture back and the
// idle timer restarted if an idle action is chosen; when lost the idle
// timer stopped.
struct NetworkNotice
{
    bool restored = false;
    QString title;
    QString text;
    bool error = false; // error balloon, else information
    int durationMs = 5000;
};

// The client's record of the agent's presence, and the texts the window
// shows for it. Holds no timers and touches no window: the window asks it
// and applies the answers.
class Presence
{
public:
    // YNOline: the current presence code, "1" at start. The page may report
    // codes outside the three; they are kept as they are.
    const QString &YNOline() const { return m_code; }
    // Another part (the idle rule, the alerts) took a presence for the page.
    void setYNOline(const QString &code) { m_code = code; }
    std::optional<PresenceState> state() const { return presenceFromCode(m_code); }
    // NetstatStr: "9" at start, "1" while the page reports the network down,
    // empty once it reports it back.
    const QString &NetstatStr() const { return m_netstat; }
    bool networkDown() const { return m_networkDown; }
    // Chosen start status: 0 none, 1 online, 2 away, 3 invisible.
    int chosenStartStatus() const { return m_startStatus; }
    // NaMeNI: the agent's display name, from the page's element "uname".
    const QString &NaMeNI() const { return m_displayName; }

    // The login window's status chooser: sets the presence and remembers
    // the choice for the first binding to the page.
    void chooseStartStatus(PresenceState state);

    // A successful sign-in answer: the online duration counts from here.
    void setSigninTick(const QDateTime &at);
    std::optional<QDateTime> signinTick() const { return m_signinTick; }
    // The workbench page was opened (dakai): the tooltip names the agent.
    void setSignedIn(const QString &account);
    bool isSignedIn() const { return m_signedIn; }
    void setDisplayName(const QString &name) { m_displayName = name; }
    void setCounters(const VisitorCounters &counters) { m_counters = counters; }

    // Whole seconds since the sign-in tick; 0 before it or if the clock
    // went back.
    qint64 secondsOnline(const QDateTime &now) const;
    // GetTim: the status lines at `now`.
    QString statusLines(const QDateTime &now) const;
    // "QUINDO " before sign-in; after it the name, the presence word, the
    // account and the status lines on three lines.
    QString tooltip(const QDateTime &now) const;

    // gaibianzt: the page took a presence. Answers the tray look to apply
    // (and the entry to check alone, trayEntryName) for the three codes,
    // unless a visitor balloon is up; nullopt when only YNOline changes.
    std::optional<TrayLook> gaibianzt(const QString &code, bool balloonUp, const QDateTime &now);
    // gaibianchuangtai: the tray look of the current presence after an
    // alert; nullopt for a code outside the three. The caller clears its
    // balloon mark when signed in.
    std::optional<TrayLook> gaibianchuangtai(const QDateTime &now) const;

    // The post-load step's call for YNOline ("chgzt(1)"); nullopt for a code
    // outside the three.
    std::optional<QString> presenceCall() const;
    // The post-load step's call for a start status of away or invisible
    // chosen on the login window, once: the choice is reset.
    std::optional<QString> takeStartStatusCall();

    // pandingwangluo: the page reports the network, "1" up or "0" down.
    // nullopt when nothing is to be shown ("1" while not marked down, or
    // any other text).
    std::optional<NetworkNotice> pandingwangluo(QStringView state);
    // GetNet: the network status mapping ("2" up, "1" down, spaces and line
    // breaks ignored). No source gives it a status text, so the window
    // calls it without one: NetstatStr is cleared and the answer is false.
    bool GetNet(QStringView statusText = {});

private:
    QString m_code = QStringLiteral("1");
    QString m_netstat = QStringLiteral("9");
    bool m_networkDown = false;
    int m_startStatus = 0;
    std::optional<QDateTime> m_signinTick;
    bool m_signedIn = false;
    QString m_account;
    QString m_displayName;
    VisitorCounters m_counters;
};

} // namespace quindo::core
