#pragma once

#include "trayicon.h"

#include <QObject>
#include <QString>

namespace quindo::platform {

// The desktop's own notifications, where it has a service for them. The
// tray icon sends its balloons there and draws them itself elsewhere.
class DesktopNotifications : public QObject
{
    Q_OBJECT

public:
    // Why a notification went away.
    enum class Closed { Expired, Dismissed, Other };

    using QObject::QObject;
    ~DesktopNotifications() override = default;

    // A service runs and has answered; until then nothing is sent.
    virtual bool available() const = 0;
    // Shows a notification; answers its key, which shown(), clicked() and
    // closed() carry. 0 when nothing could be sent.
    virtual quint64 notify(const QString &title, const QString &text, BalloonKind kind, int timeoutMs) = 0;
    // Takes a notification down; it then reports no more.
    virtual void close(quint64 key) = 0;

Q_SIGNALS:
    void availableChanged(bool available);
    void clicked(quint64 key);
    void closed(quint64 key, quindo::platform::DesktopNotifications::Closed why);
};

} // namespace quindo::platform
