// The tray icon on desktops without the old X11 tray: where a StatusNotifier
// watcher with a host is on the session bus (played here by the test, on a
// bus of its own, beside a virtual display without any tray), the icon is
// registered with it and the desktop counts as having a tray.

#include "platform/qttrayicon.h"
#include "support/desktopservices.h"
#include "support/virtualdisplay.h"

#include <QMutex>
#include <QMutexLocker>
#include <QTest>

#include <optional>

using namespace Qt::StringLiterals;
using namespace quindo::platform;

namespace {

class FakeStatusNotifierWatcher final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.kde.StatusNotifierWatcher")
    Q_PROPERTY(bool IsStatusNotifierHostRegistered READ hostRegistered)
    Q_PROPERTY(int ProtocolVersion READ protocolVersion)
    Q_PROPERTY(QStringList RegisteredStatusNotifierItems READ items)

public:
    bool hostRegistered() const { return true; }
    int protocolVersion() const { return 0; }
    QStringList items() const
    {
        QMutexLocker lock(&m_mutex);
        return m_items;
    }

public Q_SLOTS:
    void RegisterStatusNotifierItem(const QString &service)
    {
        QMutexLocker lock(&m_mutex);
        m_items.append(service);
    }
    void RegisterStatusNotifierHost(const QString &) { }

private:
    mutable QMutex m_mutex;
    QStringList m_items;
};

} // namespace

class TestStatusNotifierTray : public QObject
{
    Q_OBJECT

public:
    explicit TestStatusNotifierTray(std::optional<QString> noDisplay)
        : m_noDisplay(std::move(noDisplay))
    { }

private Q_SLOTS:
    void iconGoesToTheWatcher();

private:
    std::optional<QString> m_noDisplay;
};

void TestStatusNotifierTray::iconGoesToTheWatcher()
{
    if (m_noDisplay)
        QSKIP(qPrintable(*m_noDisplay));
    const QString address = qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS");
    quindo::tests::ThreadedBusServices offered(address, u"watcher"_s);
    auto *watcher = new FakeStatusNotifierWatcher;
    QVERIFY(offered.offer(watcher, u"org.kde.StatusNotifierWatcher"_s, u"/StatusNotifierWatcher"_s,
        QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties));

    QtTrayIcon tray;
    QVERIFY(tray.desktopHasTray());
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, QString(), BalloonKind::Information, 5000);
    QVERIFY(tray.exists());
    QTRY_COMPARE(watcher->items().size(), 1);
    // Qt names its item by its connection's unique name.
    QVERIFY2(watcher->items().constFirst().startsWith(u':'), qPrintable(watcher->items().constFirst()));
}

int main(int argc, char *argv[])
{
    // A session bus of the test's own, named before the application starts.
    quindo::tests::PrivateSessionBus bus;
    if (const auto reason = bus.start()) {
        QCoreApplication app(argc, argv);
        TestStatusNotifierTray test(*reason);
        return QTest::qExec(&test, argc, argv);
    }
    bus.becomeSessionBus();
    return quindo::tests::runOnVirtualDisplay<TestStatusNotifierTray>(argc, argv);
}

#include "tst_statusnotifiertray.moc"
