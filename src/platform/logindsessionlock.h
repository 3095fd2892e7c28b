#pragma once

#include "sessionlock.h"

#include <QDBusConnection>
#include <QString>

namespace quindo::platform {

// The session's lock from the system bus (logind: the session's Lock and
// Unlock requests and its LockedHint) and from the session bus (the screen
// saver's ActiveChanged, freedesktop's and GNOME's). The latest report
// wins, so that no order of reports leaves the session locked for good.
// Nothing blocks: the session's object and its hint come as answers.
class LogindSessionLock final : public SessionLock
{
    Q_OBJECT

public:
    static inline const QString Login1Service = QStringLiteral("org.freedesktop.login1");
    static inline const QString Login1Path = QStringLiteral("/org/freedesktop/login1");
    static inline const QString ManagerInterface = QStringLiteral("org.freedesktop.login1.Manager");
    static inline const QString SessionInterface = QStringLiteral("org.freedesktop.login1.Session");

    LogindSessionLock(const QDBusConnection &systemBus, const QDBusConnection &sessionBus, QObject *parent = nullptr);

    bool isLocked() const override { return m_locked; }
    // logind's object of this process's session, once known.
    QString sessionPath() const { return m_sessionPath; }

private Q_SLOTS:
    void onLock();
    void onUnlock();
    void onSessionPropertiesChanged(const QString &interface, const QVariantMap &changed, const QStringList &invalidated);
    void onScreenSaverActiveChanged(bool active);

private:
    void findSession();
    void followSession(const QString &path);
    void setLocked(bool locked);

    QDBusConnection m_system;
    QDBusConnection m_session;
    QString m_sessionPath;
    bool m_locked = false;
};

} // namespace quindo::platform
