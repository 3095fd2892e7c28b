/*
 * Carries one portal call from sending to its single answer. send() listens for Response on the
 * path pathFor() predicts before making the call asynchronously, and moves to the path the reply
 * names if it differs. A Response signal or a failed call reaches finish(), which marks the
 * request answered, stops listening and emits answered() once. Destroying an unanswered request
 * sends Close without waiting.
 */
#include "portalrequest.h"

#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>

namespace quindo::platform {

using namespace Qt::StringLiterals;

QString PortalRequest::pathFor(const QDBusConnection &bus, const QString &token)
{
    // ":1.42" becomes "1_42".
    const QString sender = bus.baseService().mid(1).replace(u'.', u'_');
    return u"/org/freedesktop/portal/desktop/request/"_s + sender + u'/' + token;
}

PortalRequest::PortalRequest(const QDBusConnection &bus, const QString &service, QObject *parent)
    : QObject(parent)
    , m_bus(bus)
    , m_service(service)
{ }

PortalRequest::~PortalRequest()
{
    if (!m_answered && !m_path.isEmpty())
        m_bus.call(QDBusMessage::createMethodCall(m_service, m_path, Interface, u"Close"_s), QDBus::NoBlock);
    stopListening();
}

void PortalRequest::send(const QDBusMessage &call, const QString &token)
{
    listen(pathFor(m_bus, token));
    auto *watcher = new QDBusPendingCallWatcher(m_bus.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this, watcher] {
        // The watcher is inside its own finished signal, so it is deleted later.
        watcher->deleteLater();
        const QDBusMessage reply = watcher->reply();
        // Listening started before the call, so Response can come before this reply; the reply is
        // then ignored.
        if (m_answered)
            return;
        if (reply.type() != QDBusMessage::ReplyMessage || reply.arguments().isEmpty()) {
            finish(Failed, { { u"error"_s, reply.errorMessage() }, { u"error-name"_s, reply.errorName() } });
            return;
        }
        // Portals older than the naming rule answer with a path of their own.
        const QString handed = qvariant_cast<QDBusObjectPath>(reply.arguments().constFirst()).path();
        if (!handed.isEmpty() && handed != m_path)
            listen(handed);
    });
}

void PortalRequest::response(uint code, const QVariantMap &results)
{
    if (!m_answered)
        finish(code, results);
}

void PortalRequest::listen(const QString &path)
{
    // Only one path is heard at a time; m_path also tells the destructor where to send Close.
    stopListening();
    m_path = path;
    m_bus.connect(m_service, m_path, Interface, u"Response"_s, this, SLOT(response(uint, QVariantMap)));
}

void PortalRequest::stopListening()
{
    if (!m_path.isEmpty())
        m_bus.disconnect(m_service, m_path, Interface, u"Response"_s, this, SLOT(response(uint, QVariantMap)));
}

void PortalRequest::finish(uint code, const QVariantMap &results)
{
    // Set before the emit, so any further Response is dropped and the destructor sends no Close.
    m_answered = true;
    stopListening();
    Q_EMIT answered(code, results);
}

} // namespace quindo::platform
