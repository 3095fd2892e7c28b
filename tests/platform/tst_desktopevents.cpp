// The session's lock and the machine's sleep from the real D-Bus code,
// against a logind and a screen saver of the test's own on a private bus
// (skipped where no dbus-daemon is installed); reports in odd orders.

#include "platform/logindsessionlock.h"
#include "platform/logindsleepwake.h"
#include "platform/networkstate.h"
#include "support/fakelogind.h"

#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo;

// Each test runs a FakeLogind and a client on separate named connections to the one private
// dbus-daemon that initTestCase starts. The reports of a row are letters separated by spaces,
// replayed in order with a settle after each one.
class TestDesktopEvents : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void lockInOddOrders_data();
    void lockInOddOrders();
    void lockedBeforeTheClientStarted();
    void sleepAndWake_data();
    void sleepAndWake();
    void delayHeldAtMostAMoment();
    void networkStateStarts();

private:
    // Qt returns the existing connection when the name is still connected, so each test uses fresh
    // names and disconnects them by name at its end.
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(m_address, name); }
    // A fixed wait with the event loop running lets the bus deliver each report before the next
    // one. A report that must change nothing has no signal that could be waited on.
    void settle() { QTest::qWait(150); }

    QProcess m_daemon;
    QString m_address;
    // Counts data rows so that each row gets its own connection names ("c1…", "s2…").
    int m_connections = 0;
};

void TestDesktopEvents::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        QSKIP("no dbus-daemon here to run a private bus");
    // --print-address=1 makes the daemon write its address to standard output as the first line.
    // --nofork keeps it as this child process, so terminate reaches it.
    m_daemon.start(daemon, {u"--session"_s, u"--nofork"_s, u"--print-address=1"_s});
    QVERIFY(m_daemon.waitForStarted());
    QTRY_VERIFY(m_daemon.canReadLine());
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void TestDesktopEvents::cleanupTestCase()
{
    // After the skip in initTestCase the daemon never started and is left alone.
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

// L logind's Lock, U its Unlock, H/h LockedHint on/off, S/s the screen
// saver on/off.
void TestDesktopEvents::lockInOddOrders_data()
{
    QTest::addColumn<QString>("reports");
    QTest::addColumn<bool>("locked");
    // The number of lockedChanged emissions expected while the reports are replayed.
    QTest::addColumn<int>("changes");

    QTest::newRow("lock, unlock") << u"L U"_s << false << 2;
    QTest::newRow("unlock without lock") << u"U"_s << false << 0;
    // The second Lock arrives while already locked, so only one change is counted.
    QTest::newRow("two locks") << u"L L"_s << true << 1;
    QTest::newRow("two unlocks") << u"L U U"_s << false << 2;
    QTest::newRow("hint") << u"H h"_s << false << 2;
    QTest::newRow("screen saver") << u"S s"_s << false << 2;
    QTest::newRow("locked by logind, unlocked at the saver") << u"L s"_s << false << 2;
    // L locks (1), H and S add nothing while locked, U unlocks (2), and h and s add nothing while
    // unlocked.
    QTest::newRow("all at once") << u"L H S U h s"_s << false << 2;
    // Turning the saver on after an unlock locks again: L, U and S give 3 changes.
    QTest::newRow("saver on after unlock") << u"L U S"_s << true << 3;
}

void TestDesktopEvents::lockInOddOrders()
{
    QFETCH(QString, reports);
    QFETCH(bool, locked);
    QFETCH(int, changes);

    const QString name = u"c%1"_s.arg(++m_connections);
    tests::FakeLogind logind(connect(name + u"logind"_s));
    QVERIFY(logind.start());
    const QDBusConnection client = connect(name + u"client"_s);
    platform::LogindSessionLock lock(client, client);
    // The client looks up the session asynchronously. The settle afterwards lets its startup reads
    // finish, so the spy below counts only changes caused by the reports.
    QTRY_COMPARE(lock.sessionPath(), tests::FakeLogind::SessionPath);
    settle();
    QSignalSpy spy(&lock, &platform::SessionLock::lockedChanged);

    // Unknown letters do nothing, but they are still followed by a settle.
    for (const QString &report : reports.split(u' ')) {
        if (report == u"L")
            logind.lock();
        else if (report == u"U")
            logind.unlock();
        else if (report == u"H")
            logind.setLockedHint(true);
        else if (report == u"h")
            logind.setLockedHint(false);
        else if (report == u"S")
            logind.screenSaver(true);
        else if (report == u"s")
            logind.screenSaver(false);
        settle();
    }
    QCOMPARE(lock.isLocked(), locked);
    QCOMPARE(spy.size(), changes);
    // Drops both connections so that the next row's FakeLogind is the only one on the bus.
    QDBusConnection::disconnectFromBus(name + u"logind"_s);
    QDBusConnection::disconnectFromBus(name + u"client"_s);
}

void TestDesktopEvents::lockedBeforeTheClientStarted()
{
    tests::FakeLogind logind(connect(u"early-logind"_s));
    QVERIFY(logind.start());
    // The hint is set before the client exists, so the client must pick the state up from its
    // startup reads rather than from a signal.
    logind.setLockedHint(true);
    const QDBusConnection client = connect(u"early-client"_s);
    platform::LogindSessionLock lock(client, client);
    QTRY_VERIFY(lock.isLocked());
    QDBusConnection::disconnectFromBus(u"early-logind"_s);
    QDBusConnection::disconnectFromBus(u"early-client"_s);
}

// S PrepareForSleep(true), W PrepareForSleep(false), R the client ready.
void TestDesktopEvents::sleepAndWake_data()
{
    QTest::addColumn<QString>("reports");
    QTest::addColumn<int>("sleeps");
    QTest::addColumn<int>("wakes");
    // How many delay inhibitors logind holds once the reports have settled.
    QTest::addColumn<int>("held");

    QTest::newRow("sleep, ready, wake") << u"S R W"_s << 1 << 1 << 1;
    // Ready after a sleep lets go of the delay, and with no wake none is taken again, so 0 are
    // held.
    QTest::newRow("asleep and ready") << u"S R"_s << 1 << 0 << 0;
    // A wake with no sleep before it is still reported, and the delay taken at start stays held.
    QTest::newRow("wake without sleep") << u"W"_s << 0 << 1 << 1;
    QTest::newRow("two sleeps") << u"S S R W"_s << 2 << 1 << 1;
    // Ready with no sleep pending keeps the delay.
    QTest::newRow("ready without sleep") << u"R"_s << 0 << 0 << 1;
    QTest::newRow("two wakes") << u"S R W W"_s << 1 << 2 << 1;
}

void TestDesktopEvents::sleepAndWake()
{
    QFETCH(QString, reports);
    QFETCH(int, sleeps);
    QFETCH(int, wakes);
    QFETCH(int, held);

    const QString name = u"s%1"_s.arg(++m_connections);
    tests::FakeLogind logind(connect(name + u"logind"_s));
    QVERIFY(logind.start());
    // The 60000 ms ceiling on holding a delay is far beyond any row, unlike the 500 ms in
    // delayHeldAtMostAMoment.
    platform::LogindSleepWake power(connect(name + u"client"_s), 60000);
    QTRY_VERIFY(power.holdsDelay());
    // The client takes exactly one delay inhibitor as it starts.
    QCOMPARE(logind.inhibitorsHeld(), 1);
    QSignalSpy slept(&power, &platform::SleepWake::aboutToSleep);
    QSignalSpy woke(&power, &platform::SleepWake::woke);

    for (const QString &report : reports.split(u' ')) {
        if (report == u"S")
            logind.prepareForSleep(true);
        else if (report == u"W")
            logind.prepareForSleep(false);
        else if (report == u"R")
            power.readyToSleep();
        settle();
    }
    QCOMPARE(slept.size(), sleeps);
    QCOMPARE(woke.size(), wakes);
    // Never more than one delay at a time, and none while ready to sleep.
    QTRY_COMPARE(logind.inhibitorsHeld(), held);
    QDBusConnection::disconnectFromBus(name + u"logind"_s);
    QDBusConnection::disconnectFromBus(name + u"client"_s);
}

void TestDesktopEvents::delayHeldAtMostAMoment()
{
    tests::FakeLogind logind(connect(u"delay-logind"_s));
    QVERIFY(logind.start());
    // The client may hold the machine for 500 ms; the 2000 ms allowed below leaves room beyond
    // that.
    platform::LogindSleepWake power(connect(u"delay-client"_s), 500);
    QTRY_VERIFY(power.holdsDelay());
    // A client that never says it is ready holds the machine no longer than
    // the delay allows.
    logind.prepareForSleep(true);
    QTRY_COMPARE_WITH_TIMEOUT(logind.inhibitorsHeld(), 0, 2000);
    QVERIFY(!power.holdsDelay());
    logind.prepareForSleep(false);
    // The wake makes the client take a fresh delay for the next sleep.
    QTRY_COMPARE(logind.inhibitorsHeld(), 1);
    // One delay was given at start and one after the wake.
    QCOMPARE(logind.inhibitorsGiven(), 2);
    QDBusConnection::disconnectFromBus(u"delay-logind"_s);
    QDBusConnection::disconnectFromBus(u"delay-client"_s);
}

void TestDesktopEvents::networkStateStarts()
{
    // Whatever the machine has (NetworkManager or nothing), the state is
    // there at once and without waiting.
    const auto network = platform::createNetworkState();
    QVERIFY(network);
    const auto reach = network->reach();
    // Only checks that the state is one of the three values; which one depends on the machine.
    QVERIFY(reach == platform::NetworkState::Reach::Unknown || reach == platform::NetworkState::Reach::Up
            || reach == platform::NetworkState::Reach::Down);
}

QTEST_GUILESS_MAIN(TestDesktopEvents)
#include "tst_desktopevents.moc"
