/*
 * Follows whether the user's session is locked, from logind on the system bus and from screen
 * savers on the session bus, and reports changes through lockedChanged. The constructor subscribes
 * to both screen-saver interfaces' ActiveChanged, then asks logind without blocking for this
 * process's session. followSession subscribes to that session's Lock, Unlock and PropertiesChanged
 * signals and reads its current LockedHint. Every source goes through setLocked, which emits only
 * when the value changes. Without a system bus or a session, only the screen savers move the
 * state.
 */
#include "logindsessionlock.h"

#include <QCoreApplication>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusVariant>
#include <QLoggingCategory>

namespace quindo::platform {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcSession, "quindo.platform.session", QtInfoMsg)

const QString PropertiesInterface = u"org.freedesktop.DBus.Properties"_s;

} // namespace

LogindSessionLock::LogindSessionLock(const QDBusConnection &systemBus, const QDBusConnection &sessionBus,
                                     QObject *parent)
    : SessionLock(parent)
    , m_system(systemBus)
    , m_session(sessionBus)
{
    if (m_session.isConnected()) {
        // An empty service and path match any sender on the bus, so whichever of the two screen
        // savers runs is heard.
        for (const QString &interface : {u"org.freedesktop.ScreenSaver"_s, u"org.gnome.ScreenSaver"_s})
            m_session.connect(QString(), QString(), interface, u"ActiveChanged"_s, this,
                              SLOT(onScreenSaverActiveChanged(bool)));
    }
    if (m_system.isConnected())
        findSession();
}

void LogindSessionLock::findSession()
{
    auto call = QDBusMessage::createMethodCall(Login1Service, Login1Path, ManagerInterface, u"GetSessionByPID"_s);
    // logind maps the process id to its session; an error reply is logged and the lookup is not
    // retried.
    call << uint(QCoreApplication::applicationPid());
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *self) {
        // The watcher is deleted once the event loop resumes; deleting it inside its own finished
        // signal would not be allowed.
        self->deleteLater();
        const QDBusPendingReply<QDBusObjectPath> reply = *self;
        if (reply.isError()) {
            qCInfo(lcSession) << "no logind session to follow:" << reply.error().message();
            return;
        }
        followSession(reply.value().path());
    });
}

void LogindSessionLock::followSession(const QString &path)
{
    m_sessionPath = path;
    // Subscribing before reading LockedHint means a change that happens after the read is still
    // heard.
    m_system.connect(Login1Service, path, SessionInterface, u"Lock"_s, this, SLOT(onLock()));
    m_system.connect(Login1Service, path, SessionInterface, u"Unlock"_s, this, SLOT(onUnlock()));
    m_system.connect(Login1Service, path, PropertiesInterface, u"PropertiesChanged"_s, this,
                     SLOT(onSessionPropertiesChanged(QString, QVariantMap, QStringList)));

    // A session locked before the client started.
    auto call = QDBusMessage::createMethodCall(Login1Service, path, PropertiesInterface, u"Get"_s);
    call << SessionInterface << u"LockedHint"_s;
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *self) {
        self->deleteLater();
        const QDBusPendingReply<QDBusVariant> reply = *self;
        // Only a true hint is applied, because the state starts unlocked; an error changes
        // nothing.
        if (!reply.isError() && reply.value().variant().toBool())
            setLocked(true);
    });
}

void LogindSessionLock::onLock()
{
    setLocked(true);
}

void LogindSessionLock::onUnlock()
{
    setLocked(false);
}

void LogindSessionLock::onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed,
                                                   const QStringList &)
{
    // PropertiesChanged also arrives for other interfaces on the same object, and those are
    // ignored, as is the invalidated list.
    if (interface != SessionInterface)
        return;
    if (const auto hint = changed.constFind(u"LockedHint"_s); hint != changed.cend())
        setLocked(hint->toBool());
}

void LogindSessionLock::onScreenSaverActiveChanged(bool active)
{
    // Active locks and inactive unlocks, whatever logind reported last.
    setLocked(active);
}

void LogindSessionLock::setLocked(bool locked)
{
    // Duplicate reports, such as a Lock signal and a LockedHint change for the same event, emit
    // once.
    if (locked == m_locked)
        return;
    m_locked = locked;
    qCInfo(lcSession) << (locked ? "the session locked" : "the session unlocked");
    Q_EMIT lockedChanged(locked);
}

std::unique_ptr<SessionLock> createSessionLock()
{
    return std::make_unique<LogindSessionLock>(QDBusConnection::systemBus(), QDBusConnection::sessionBus());
}

} // namespace quindo::platform
