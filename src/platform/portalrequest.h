#pragma once

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QVariantMap>

namespace quindo::platform {

// One request to a desktop portal. The portal answers the call at once with
// a request object, and the outcome later through that object's Response
// signal. The object is named after the caller and a token of the caller's
// choosing, so the answer is listened for before the call and cannot come
// first. Only the portal's own answer counts: the same signal from any
// other peer on the bus is not heard.
class PortalRequest final : public QObject
{
    Q_OBJECT

public:
    static inline const QString Interface = QStringLiteral("org.freedesktop.portal.Request");

    // What a portal answers: done, cancelled by the agent, anything else.
    enum Code : uint { Done = 0, Cancelled = 1, Failed = 2 };

    // The request object a call with `token` as its "handle_token" gets.
    static QString pathFor(const QDBusConnection &bus, const QString &token);

    PortalRequest(const QDBusConnection &bus, const QString &service, QObject *parent = nullptr);
    // An unanswered request is closed: the portal may take its dialog down.
    ~PortalRequest() override;

    // Sends `call`, whose options carry `token` as "handle_token". Answers
    // once through answered(); a call the portal refuses outright answers
    // Failed, with "error" and "error-name" in the results.
    void send(const QDBusMessage &call, const QString &token);

Q_SIGNALS:
    void answered(uint code, const QVariantMap &results);

private Q_SLOTS:
    void response(uint code, const QVariantMap &results);

private:
    void listen(const QString &path);
    void stopListening();
    void finish(uint code, const QVariantMap &results);

    QDBusConnection m_bus;
    QString m_service;
    QString m_path;
    bool m_answered = false;
};

} // namespace quindo::platform
