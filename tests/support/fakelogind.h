/*
 * Plays logind and the screen saver on one connection. start() registers the manager at
 * /org/freedesktop/login1 and its session object at SessionPath, then takes both well-known names.
 * The drive methods send signals through that same connection, and GetSessionByPID maps any PID to
 * the one session. Inhibit hands a client the write end of a fresh pipe and keeps the read end, so
 * inhibitorsHeld() can tell from the read ends alone which inhibitors are still held.
 */
#pragma once

// logind and the desktop's screen saver as a test plays them on a bus of
// its own: the session's lock, its LockedHint, PrepareForSleep, and the
// delay inhibitors handed out (the ends of pipes, so that the test sees
// when the client lets one go).

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusUnixFileDescriptor>
#include <QList>
#include <QObject>

#include <utility>

#include <poll.h>
#include <unistd.h>

namespace quindo::tests {

// Exports only LockedHint, read-only over the bus. Only the C++ setter changes it.
class FakeLogindSession final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Session")
    Q_PROPERTY(bool LockedHint READ lockedHint)

public:
    bool lockedHint() const { return m_lockedHint; }
    void setLockedHint(bool hint) { m_lockedHint = hint; }

private:
    bool m_lockedHint = false;
};

class FakeLogind final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.login1.Manager")

public:
    // The single session path that every PID maps to.
    static inline const QString SessionPath = QStringLiteral("/org/freedesktop/login1/session/_3");

    explicit FakeLogind(const QDBusConnection &bus)
        : m_bus(bus)
    { }
    // Closes the kept read ends. The write ends belong to whoever received them.
    ~FakeLogind() override
    {
        for (int fd : std::as_const(m_readEnds))
            ::close(fd);
    }

    bool start()
    {
        // The && chain stops at the first failed registration and returns false, and earlier
        // registrations are not undone.
        return m_bus.registerObject(QStringLiteral("/org/freedesktop/login1"), this, QDBusConnection::ExportAllSlots)
            && m_bus.registerObject(SessionPath, &m_session, QDBusConnection::ExportAllProperties)
            && m_bus.registerService(QStringLiteral("org.freedesktop.login1"))
            && m_bus.registerService(QStringLiteral("org.freedesktop.ScreenSaver"));
    }

    void lock() { sessionSignal(QStringLiteral("Lock")); }
    void unlock() { sessionSignal(QStringLiteral("Unlock")); }
    void setLockedHint(bool hint)
    {
        // The stored value changes before the signal, so a client that reads the property on the
        // signal gets the new value.
        m_session.setLockedHint(hint);
        QDBusMessage signal = QDBusMessage::createSignal(SessionPath, QStringLiteral("org.freedesktop.DBus.Properties"),
                                                         QStringLiteral("PropertiesChanged"));
        // PropertiesChanged arguments: the interface, the changed values, and an empty list of
        // invalidated names.
        signal << QStringLiteral("org.freedesktop.login1.Session")
               << QVariantMap{{QStringLiteral("LockedHint"), hint}} << QStringList();
        m_bus.send(signal);
    }
    void screenSaver(bool active)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/ScreenSaver"),
                                                         QStringLiteral("org.freedesktop.ScreenSaver"),
                                                         QStringLiteral("ActiveChanged"));
        signal << active;
        m_bus.send(signal);
    }
    void prepareForSleep(bool start)
    {
        QDBusMessage signal = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/login1"),
                                                         QStringLiteral("org.freedesktop.login1.Manager"),
                                                         QStringLiteral("PrepareForSleep"));
        // true as sleep begins, false on waking.
        signal << start;
        m_bus.send(signal);
    }

    // Counts every inhibitor handed out, including released ones.
    int inhibitorsGiven() const { return int(m_readEnds.size()); }
    // Inhibitors whose holder has not let them go.
    int inhibitorsHeld() const
    {
        int held = 0;
        for (int fd : m_readEnds) {
            // A zero timeout makes poll only check. A read end shows an event once every copy of
            // its write end is closed, so no event means the inhibitor is still held. A poll error
            // (-1) is not counted as held.
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 0) == 0)
                ++held;
        }
        return held;
    }

public Q_SLOTS:
    QDBusObjectPath GetSessionByPID(uint) { return QDBusObjectPath(SessionPath); }
    // Its arguments are ignored, and every call hands out a new inhibitor.
    QDBusUnixFileDescriptor Inhibit(const QString &, const QString &, const QString &, const QString &)
    {
        int ends[2];
        // If no pipe can be made, it answers with an invalid descriptor and records nothing.
        if (::pipe(ends) != 0)
            return QDBusUnixFileDescriptor();
        QDBusUnixFileDescriptor given(ends[1]); // a copy of its own
        ::close(ends[1]);
        // The fake keeps only the read end, so once the reply is sent, the client's copy of the
        // write end is the only one.
        m_readEnds.append(ends[0]);
        return given;
    }

private:
    void sessionSignal(const QString &name)
    {
        // Lock and Unlock carry no arguments and are sent from the session's path.
        m_bus.send(QDBusMessage::createSignal(SessionPath, QStringLiteral("org.freedesktop.login1.Session"), name));
    }

    QDBusConnection m_bus;
    FakeLogindSession m_session;
    // Read ends stay here until destruction, released or not.
    QList<int> m_readEnds;
};

} // namespace quindo::tests
