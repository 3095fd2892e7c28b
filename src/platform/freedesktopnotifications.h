#pragma once

#include "desktopnotifications.h"

#include <QDBusConnection>
#include <QHash>
#include <QSet>

class QDBusServiceWatcher;

namespace quindo::platform {

// Notifications over the session bus, to org.freedesktop.Notifications.
// Nothing here blocks: the service's presence, its capabilities and each
// notification's number come back as asynchronous answers.
class FreedesktopNotifications final : public DesktopNotifications
{
    Q_OBJECT

public:
    static inline const QString Service = QStringLiteral("org.freedesktop.Notifications");
    static inline const QString Path = QStringLiteral("/org/freedesktop/Notifications");

    explicit FreedesktopNotifications(const QDBusConnection &bus, QObject *parent = nullptr);
    ~FreedesktopNotifications() override;

    bool available() const override { return m_available; }
    quint64 notify(const QString &title, const QString &text, BalloonKind kind, int timeoutMs) override;
    void close(quint64 key) override;

    // The body as the service wants it: markup-escaped where it reads markup.
    QString bodyText(const QString &text) const;

private Q_SLOTS:
    void onActionInvoked(uint id, const QString &action);
    void onNotificationClosed(uint id, uint reason);

private:
    void lookForService();
    void setAvailable(bool available);
    static Closed closedWhy(uint reason);

    QDBusConnection m_bus;
    QDBusServiceWatcher *m_watcher = nullptr;
    bool m_available = false;
    bool m_markup = true; // escape until the service says otherwise
    quint64 m_lastKey = 0;
    // Keys of notifications sent, by the service's number once it answered.
    QHash<uint, quint64> m_keyOfId;
    QHash<quint64, uint> m_idOfKey;
    // Keys closed before the service gave their number.
    QSet<quint64> m_closedEarly;
    // Numbers the service said were closed before it was known they are
    // ours (number, reason); the newest few.
    static constexpr qsizetype ClosedUnknownKept = 16;
    QList<QPair<uint, uint>> m_closedUnknown;
};

} // namespace quindo::platform
