/*
 * Reads the desktop's idle time over the session bus without making the caller wait. The
 * constructor sends a first asynchronous question. After that, idleSeconds answers from the last
 * reply plus the time since that reply arrived, and it sends a new question whenever none is
 * pending. Replies reach a lambda that lives on m_answers, so destroying the object also drops any
 * answer still on its way. A reply that is an error or holds no non-negative number marks the
 * source failed, and after that no question is sent again.
 */
#include "sessionbusidletime.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace quindo::platform {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcBusIdle, "quindo.platform.idle", QtInfoMsg)

namespace {

constexpr int AnswerTimeoutMs = 2000;

QDBusMessage question(SessionBusIdleTime::Source source)
{
    // GNOME is asked GetIdletime on Mutter's core idle monitor; the other source goes to the
    // freedesktop screensaver's GetSessionIdleTime.
    if (source == SessionBusIdleTime::Source::GnomeIdleMonitor)
        return QDBusMessage::createMethodCall(u"org.gnome.Mutter.IdleMonitor"_s,
            u"/org/gnome/Mutter/IdleMonitor/Core"_s, u"org.gnome.Mutter.IdleMonitor"_s, u"GetIdletime"_s);
    return QDBusMessage::createMethodCall(u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s,
        u"org.freedesktop.ScreenSaver"_s, u"GetSessionIdleTime"_s);
}

// Milliseconds in either service's answer (GNOME: t, KDE: u).
std::optional<qint64> millisecondsIn(const QDBusMessage &reply)
{
    // An error reply, or a reply without arguments, counts as no answer.
    if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty())
        return std::nullopt;
    bool number = false;
    // toLongLong takes both GNOME's 64-bit and KDE's 32-bit unsigned value, so 4500 stays 4500.
    const qint64 ms = reply.arguments().constFirst().toLongLong(&number);
    // A value that is not a number, or is negative, is refused; find and ask both treat that as
    // the source not telling.
    if (!number || ms < 0)
        return std::nullopt;
    return ms;
}

} // namespace

SessionBusIdleTime::SessionBusIdleTime(const QDBusConnection &bus, Source source)
    : m_bus(bus)
    , m_source(source)
    , m_answers(std::make_unique<QObject>())
{
    // The first question goes out at once, so an answer may already be there by the first
    // idleSeconds.
    ask();
}

SessionBusIdleTime::~SessionBusIdleTime() = default;

std::optional<int> SessionBusIdleTime::idleSeconds() const
{
    if (m_failed)
        return std::nullopt;
    // Only one question is in flight at a time; m_asking is cleared when its reply arrives.
    if (!m_asking)
        ask();
    if (!m_idleMs)
        return std::nullopt;
    // For example, a last answer of 4500 ms received 2300 ms ago gives (4500 + 2300) / 1000 = 6
    // seconds.
    return int((*m_idleMs + m_since.elapsed()) / 1000);
}

void SessionBusIdleTime::ask() const
{
    m_asking = true;
    // The watcher is a child of m_answers, so it and its connection go with this object if no
    // answer has come.
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(question(m_source), AnswerTimeoutMs), m_answers.get());
    QObject::connect(watcher, &QDBusPendingCallWatcher::finished, m_answers.get(), [this, watcher] {
        // deleteLater rather than delete, because the watcher's reply and error are still read
        // below.
        watcher->deleteLater();
        m_asking = false;
        const std::optional<qint64> ms = millisecondsIn(watcher->reply());
        if (!ms) {
            // KDE says NotSupported where it runs on Wayland.
            qCInfo(lcBusIdle) << nameOf(m_source) << "does not tell the idle time:" << watcher->error().message();
            m_failed = true;
            m_idleMs.reset();
            return;
        }
        m_idleMs = *ms;
        // The timer restarts with each reply, so the elapsed time counts from the newest answer.
        m_since.start();
    });
}

std::optional<SessionBusIdleTime::Source> SessionBusIdleTime::find(const QDBusConnection &bus)
{
    if (!bus.isConnected() || !bus.interface())
        return std::nullopt;
    // GNOME is tried first; the first registered service that answers with a number wins.
    for (const Source source : { Source::GnomeIdleMonitor, Source::FreedesktopScreenSaver }) {
        const QDBusMessage call = question(source);
        if (!bus.interface()->isServiceRegistered(call.service()).value())
            continue;
        // A blocking call, waiting up to AnswerTimeoutMs for each source tried.
        if (millisecondsIn(bus.call(call, QDBus::Block, AnswerTimeoutMs)))
            return source;
    }
    return std::nullopt;
}

QString SessionBusIdleTime::nameOf(Source source)
{
    return source == Source::GnomeIdleMonitor ? u"GNOME's idle monitor"_s
                                              : u"the freedesktop screensaver's session idle time"_s;
}

} // namespace quindo::platform
