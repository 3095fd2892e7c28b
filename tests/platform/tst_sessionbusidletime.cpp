// The idle time of Wayland desktops from their session bus, against GNOME's
// idle monitor and the freedesktop screensaver played by the test on a
// private bus (in a thread of their own, as the choice waits for them).

#include "platform/sessionbusidletime.h"
#include "support/desktopservices.h"

#include <QDBusConnection>
#include <QDBusContext>
#include <QDBusMessage>
#include <QTest>

#include <atomic>
#include <memory>

using namespace Qt::StringLiterals;
using quindo::platform::SessionBusIdleTime;

namespace {

// Stands in for GNOME's idle monitor on the private bus. Its fields are atomic because the
// exported slot runs in the services' thread while the test thread sets and reads them.
class FakeIdleMonitor final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public:
    // Milliseconds as the test sets them; the slot widens them to the unsigned 64-bit count the
    // interface answers.
    std::atomic<qint64> idleMs{ 0 };
    // Counts the calls, so a test can tell a source that keeps asking from one that asked once.
    std::atomic<int> asked{ 0 };

public Q_SLOTS:
    // The slot's name is the D-Bus method's name, spelled as the interface spells it.
    qulonglong GetIdletime()
    {
        ++asked;
        return qulonglong(idleMs.load());
    }
};

// KDE's screensaver answers milliseconds, or NotSupported on Wayland.
class FakeScreenSaver final : public QObject, protected QDBusContext
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.ScreenSaver")

public:
    // A 32-bit count of milliseconds, the width this interface answers.
    std::atomic<uint> idleMs{ 0 };
    std::atomic<bool> supported{ true };

public Q_SLOTS:
    uint GetSessionIdleTime()
    {
        // Once the error reply is sent, QtDBus sends it in place of the return value; the value
        // below is never seen by the caller.
        if (!supported)
            sendErrorReply(QDBusError::NotSupported, u"GetSessionIdleTime is not supported on this platform"_s);
        return idleMs;
    }
};

} // namespace

class TestSessionBusIdleTime : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void gnomeIdleMonitor();
    void freedesktopScreenSaver();
    void screenSaverThatDoesNotTell();
    void choice_data();
    void choice();
};

// Each test starts a bus of its own and skips, with the bus's reason, where none can be started.
void TestSessionBusIdleTime::gnomeIdleMonitor()
{
    quindo::tests::PrivateSessionBus bus;
    if (const auto reason = bus.start())
        QSKIP(qPrintable(*reason));
    // The services answer from their own thread, so a caller that blocks on an answer in the test
    // thread still gets one.
    quindo::tests::ThreadedBusServices offered(bus.address(), u"gnome"_s);
    auto *monitor = new FakeIdleMonitor;
    // 125'400 ms is 125 whole seconds, the value awaited below.
    monitor->idleMs = 125'400;
    QVERIFY(offered.offer(monitor, u"org.gnome.Mutter.IdleMonitor"_s, u"/org/gnome/Mutter/IdleMonitor/Core"_s));
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"gnome-client"_s);

    SessionBusIdleTime idle(client, SessionBusIdleTime::Source::GnomeIdleMonitor);
    // Unknown until the first answer; never waited for.
    QCOMPARE(idle.idleSeconds(), std::nullopt);
    // QTRY: the first answer arrives through the event loop, not during the call.
    QTRY_COMPARE(idle.idleSeconds(), std::optional<int>(125));
    // The agent touches the keyboard: the next answers say so.
    monitor->idleMs = 2'000;
    // Only an upper bound: the seconds since the answer came are added on top of the 2 s.
    QTRY_VERIFY(idle.idleSeconds() && *idle.idleSeconds() < 5);
    // Two calls or more: the time was asked for again, not read once.
    QVERIFY(monitor->asked >= 2);
    // Answers, however they change, are not failures.
    QVERIFY(!idle.failed());
}

void TestSessionBusIdleTime::freedesktopScreenSaver()
{
    quindo::tests::PrivateSessionBus bus;
    if (const auto reason = bus.start())
        QSKIP(qPrintable(*reason));
    quindo::tests::ThreadedBusServices offered(bus.address(), u"kde"_s);
    auto *saver = new FakeScreenSaver;
    // 61'000 ms is 61 s; the bound of 62 leaves one second for the time since the answer.
    saver->idleMs = 61'000;
    QVERIFY(offered.offer(saver, u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s));
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"kde-client"_s);

    SessionBusIdleTime idle(client, SessionBusIdleTime::Source::FreedesktopScreenSaver);
    // Milliseconds, as KDE answers; the time since the answer counts too.
    QTRY_VERIFY(idle.idleSeconds() && *idle.idleSeconds() >= 61 && *idle.idleSeconds() <= 62);
}

void TestSessionBusIdleTime::screenSaverThatDoesNotTell()
{
    quindo::tests::PrivateSessionBus bus;
    if (const auto reason = bus.start())
        QSKIP(qPrintable(*reason));
    quindo::tests::ThreadedBusServices offered(bus.address(), u"kde-wayland"_s);
    auto *saver = new FakeScreenSaver;
    // Every call now gets a NotSupported error reply.
    saver->supported = false;
    QVERIFY(offered.offer(saver, u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s));
    const QDBusConnection client = QDBusConnection::connectToBus(bus.address(), u"kde-wayland-client"_s);

    // Not chosen; and where used anyway, unknown rather than "never idle".
    QCOMPARE(SessionBusIdleTime::find(client), std::nullopt);
    // Built directly, bypassing find, to see what an error reply makes of the idle time.
    SessionBusIdleTime idle(client, SessionBusIdleTime::Source::FreedesktopScreenSaver);
    // The error reply is what sets failed; it comes asynchronously, hence QTRY.
    QTRY_VERIFY(idle.failed());
    QCOMPARE(idle.idleSeconds(), std::nullopt);
}

void TestSessionBusIdleTime::choice_data()
{
    // One row per mix of offered services, and the source find should choose, or none.
    QTest::addColumn<bool>("gnome");
    QTest::addColumn<bool>("screenSaver");
    QTest::addColumn<std::optional<SessionBusIdleTime::Source>>("chosen");

    QTest::newRow("GNOME") << true << false << std::optional(SessionBusIdleTime::Source::GnomeIdleMonitor);
    QTest::newRow("KDE") << false << true << std::optional(SessionBusIdleTime::Source::FreedesktopScreenSaver);
    // Both offered: GNOME's idle monitor is preferred.
    QTest::newRow("both: GNOME's") << true << true << std::optional(SessionBusIdleTime::Source::GnomeIdleMonitor);
    // Nothing offered: find gives no source.
    QTest::newRow("neither") << false << false << std::optional<SessionBusIdleTime::Source>();
}

void TestSessionBusIdleTime::choice()
{
    QFETCH(bool, gnome);
    QFETCH(bool, screenSaver);
    QFETCH(std::optional<SessionBusIdleTime::Source>, chosen);
    quindo::tests::PrivateSessionBus bus;
    if (const auto reason = bus.start())
        QSKIP(qPrintable(*reason));
    quindo::tests::ThreadedBusServices offered(bus.address(), u"services"_s);
    if (gnome)
        QVERIFY(offered.offer(
            new FakeIdleMonitor, u"org.gnome.Mutter.IdleMonitor"_s, u"/org/gnome/Mutter/IdleMonitor/Core"_s));
    if (screenSaver)
        QVERIFY(offered.offer(new FakeScreenSaver, u"org.freedesktop.ScreenSaver"_s, u"/org/freedesktop/ScreenSaver"_s));

    // If the QCOMPARE fails, the function returns before the disconnect; the data tag keeps each
    // row's name distinct, so no later row is handed back that stale connection by name.
    const QString name = u"chooser-"_s + QTest::currentDataTag();
    QCOMPARE(SessionBusIdleTime::find(QDBusConnection::connectToBus(bus.address(), name)), chosen);
    QDBusConnection::disconnectFromBus(name);
}

// No widgets or display are needed, only an event loop.
QTEST_GUILESS_MAIN(TestSessionBusIdleTime)
#include "tst_sessionbusidletime.moc"
