/*
 * Sends desktop notifications over D-Bus and reports their clicks and closings under keys of its
 * own, starting at 1. notify() returns a key at once while the service's id arrives later; the two
 * maps pair them once known. m_closedEarly holds keys closed before their id came, and
 * m_closedUnknown holds recent closings not yet matched to a key. Availability follows the
 * service's owner and its GetCapabilities answer, which also says whether the body is read as
 * markup.
 */
#include "freedesktopnotifications.h"

#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDBusServiceWatcher>
#include <QDBusVariant>
#include <QLoggingCategory>
#include <QPointer>
#include <QVariantMap>

namespace quindo::platform {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcNotifications, "quindo.platform.notifications", QtWarningMsg)

namespace {

const auto Interface = u"org.freedesktop.Notifications"_s;

// The reasons of NotificationClosed.
constexpr uint ReasonExpired = 1;
constexpr uint ReasonDismissed = 2;

} // namespace

FreedesktopNotifications::FreedesktopNotifications(const QDBusConnection &bus, QObject *parent)
    : DesktopNotifications(parent)
    , m_bus(bus)
{
    // Without a bus nothing is watched or connected, so the object stays unavailable and notify()
    // always returns 0.
    if (!m_bus.isConnected())
        return;
    m_watcher = new QDBusServiceWatcher(Service, m_bus, QDBusServiceWatcher::WatchForOwnerChange, this);
    connect(m_watcher, &QDBusServiceWatcher::serviceOwnerChanged, this,
        [this](const QString &, const QString &, const QString &owner) {
            // An empty new owner means the service left; a new owner is asked again, which also
            // refreshes the markup capability.
            if (owner.isEmpty())
                setAvailable(false);
            else
                lookForService();
        });
    m_bus.connect(Service, Path, Interface, u"ActionInvoked"_s, this, SLOT(onActionInvoked(uint, QString)));
    m_bus.connect(Service, Path, Interface, u"NotificationClosed"_s, this, SLOT(onNotificationClosed(uint, uint)));
    lookForService();
}

FreedesktopNotifications::~FreedesktopNotifications() = default;

void FreedesktopNotifications::lookForService()
{
    // The capabilities answer only where a service runs (or can be started
    // for the call): the answer is the sign of one.
    const QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, u"GetCapabilities"_s);
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<QStringList> reply = *finished;
        if (reply.isError()) {
            setAvailable(false);
            return;
        }
        m_markup = reply.value().contains(u"body-markup"_s);
        setAvailable(true);
    });
}

void FreedesktopNotifications::setAvailable(bool available)
{
    // Emits only on a real change, so repeated answers stay silent.
    if (m_available == available)
        return;
    m_available = available;
    Q_EMIT availableChanged(available);
}

QString FreedesktopNotifications::bodyText(const QString &text) const
{
    // Texts come from the page; none of them is markup.
    return m_markup ? text.toHtmlEscaped() : text;
}

quint64 FreedesktopNotifications::notify(const QString &title, const QString &text, BalloonKind kind, int timeoutMs)
{
    if (!m_available)
        return 0;
    QVariantMap hints;
    // Error balloons get urgency 2 and every other kind 1, sent as a byte.
    hints.insert(u"urgency"_s, QVariant::fromValue(uchar(kind == BalloonKind::Error ? 2 : 1)));
    QDBusMessage call = QDBusMessage::createMethodCall(Service, Path, Interface, u"Notify"_s);
    // Arguments follow Notify's order: application name, replaces-id 0 for a new notification, no
    // icon, summary, body, the 'default' action with its label, hints, and a timeout where -1
    // leaves expiry to the server.
    call << u"QUINDO"_s << uint(0) << QString() << title << bodyText(text) << QStringList{ u"default"_s, u"打开"_s }
         << hints << int(timeoutMs > 0 ? timeoutMs : -1);
    // The key is taken before the call so it can be returned now; the answer finds it through the
    // capture.
    const quint64 key = ++m_lastKey;
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, key](QDBusPendingCallWatcher *finished) {
        finished->deleteLater();
        const QDBusPendingReply<uint> reply = *finished;
        if (reply.isError()) {
            qCWarning(lcNotifications) << "notification not shown:" << reply.error().name();
            // A failed send reports Other, unless the caller already closed the key and so expects
            // nothing more.
            if (!m_closedEarly.remove(key))
                Q_EMIT closed(key, Closed::Other);
            return;
        }
        const uint id = reply.value();
        // Closed by the caller while the id was pending: the notification is taken down now and
        // never mapped.
        if (m_closedEarly.remove(key)) {
            m_bus.asyncCall(QDBusMessage::createMethodCall(Service, Path, Interface, u"CloseNotification"_s) << id);
            return;
        }
        // Closed on the desktop before this answer was taken in.
        for (qsizetype i = 0; i < m_closedUnknown.size(); ++i) {
            if (m_closedUnknown[i].first == id) {
                // E.g. NotificationClosed(7, 1) arrived first and was kept; this reply with id 7
                // then emits closed(key, Expired) without mapping it.
                const uint reason = m_closedUnknown.takeAt(i).second;
                Q_EMIT closed(key, closedWhy(reason));
                return;
            }
        }
        m_keyOfId.insert(id, key);
        m_idOfKey.insert(key, id);
    });
    return key;
}

void FreedesktopNotifications::close(quint64 key)
{
    const auto found = m_idOfKey.constFind(key);
    if (found == m_idOfKey.cend()) {
        // Only keys already handed out are remembered, so 0 and unknown keys are dropped.
        if (key != 0 && key <= m_lastKey)
            m_closedEarly.insert(key);
        return;
    }
    const uint id = found.value();
    // Both maps are cleared first, so the service's later NotificationClosed finds no key and
    // emits nothing.
    m_idOfKey.erase(found);
    m_keyOfId.remove(id);
    m_bus.asyncCall(QDBusMessage::createMethodCall(Service, Path, Interface, u"CloseNotification"_s) << id);
}

void FreedesktopNotifications::onActionInvoked(uint id, const QString &action)
{
    const auto found = m_keyOfId.constFind(id);
    // Ids of other programs' notifications are not in the map, and only the 'default' action
    // counts as a click.
    if (found == m_keyOfId.cend() || action != u"default")
        return;
    const quint64 key = found.value();
    Q_EMIT clicked(key);
}

void FreedesktopNotifications::onNotificationClosed(uint id, uint reason)
{
    const auto found = m_keyOfId.constFind(id);
    if (found == m_keyOfId.cend()) {
        // Perhaps one of ours whose number is still on its way; the signal
        // also tells of other programs' notifications, so only a few are kept.
        if (m_lastKey != 0) {
            m_closedUnknown.append({ id, reason });
            if (m_closedUnknown.size() > ClosedUnknownKept)
                m_closedUnknown.removeFirst();
        }
        return;
    }
    const quint64 key = found.value();
    m_keyOfId.remove(id);
    m_idOfKey.remove(key);
    Q_EMIT closed(key, closedWhy(reason));
}

FreedesktopNotifications::Closed FreedesktopNotifications::closedWhy(uint reason)
{
    // 1 maps to Expired and 2 to Dismissed; any other reason, e.g. 3, maps to Other.
    return reason == ReasonExpired ? Closed::Expired : reason == ReasonDismissed ? Closed::Dismissed : Closed::Other;
}

} // namespace quindo::platform
