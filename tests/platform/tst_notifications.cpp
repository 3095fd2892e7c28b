// Balloons sent to a notification service of the test's own, on a private
// session bus started for the test; skipped where no dbus-daemon is
// installed. Once more through Debian's own notification daemon (dunst, on a
// virtual display), where it starts.

#include "platform/freedesktopnotifications.h"
#include "platform/qttrayicon.h"
#include "support/desktopservices.h"
#include "support/virtualdisplay.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include <QDBusConnection>
#include <QDBusMessage>
#include <QProcess>
#include <QScreen>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTest>
#include <QWidget>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo::platform;

namespace {

// The service's side of org.freedesktop.Notifications, recording its calls.
class FakeNotificationService final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")

public:
    struct Shown
    {
        QString title;
        QString body;
        QStringList actions;
        int urgency = -1;
        int timeout = 0;
    };

    explicit FakeNotificationService(const QDBusConnection &bus)
        : m_bus(bus)
    { }

    bool start()
    {
        return m_bus.registerObject(FreedesktopNotifications::Path, this, QDBusConnection::ExportAllSlots)
            && m_bus.registerService(FreedesktopNotifications::Service);
    }

    void emitSignal(const QString &name, const QVariantList &arguments)
    {
        QDBusMessage signal
            = QDBusMessage::createSignal(FreedesktopNotifications::Path, FreedesktopNotifications::Service, name);
        signal.setArguments(arguments);
        m_bus.send(signal);
    }

    QStringList capabilities{ u"body"_s, u"actions"_s, u"body-markup"_s };
    // Closes each notification as it comes, before answering its number.
    bool closeAtOnce = false;
    QList<Shown> shown;
    QList<uint> closedIds;

public Q_SLOTS:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString &, uint, const QString &, const QString &summary, const QString &body,
        const QStringList &actions, const QVariantMap &hints, int timeout)
    {
        shown.append({ summary, body, actions, hints.value(u"urgency"_s, -1).toInt(), timeout });
        if (closeAtOnce)
            emitSignal(u"NotificationClosed"_s, { uint(shown.size()), uint(2) });
        return uint(shown.size());
    }
    void CloseNotification(uint id) { closedIds.append(id); }

private:
    QDBusConnection m_bus;
};

} // namespace

class TestNotifications : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void balloonsGoToTheService();
    void ownBalloonWithoutService();
    void balloonsThroughARealDaemon();
    void workNoteStaysAboveTheTip();

private:
    QDBusConnection connect(const QString &name);

    QProcess m_daemon;
    QString m_address;
};

void TestNotifications::initTestCase()
{
    const QString daemon = QStandardPaths::findExecutable(u"dbus-daemon"_s);
    if (daemon.isEmpty())
        QSKIP("no dbus-daemon here to run a private session bus");
    m_daemon.start(daemon, { u"--session"_s, u"--nofork"_s, u"--print-address=1"_s });
    QVERIFY(m_daemon.waitForStarted());
    QTRY_VERIFY(m_daemon.canReadLine());
    m_address = QString::fromUtf8(m_daemon.readLine()).trimmed();
    QVERIFY(!m_address.isEmpty());
}

void TestNotifications::cleanupTestCase()
{
    if (m_daemon.state() != QProcess::NotRunning) {
        m_daemon.terminate();
        m_daemon.waitForFinished();
    }
}

QDBusConnection TestNotifications::connect(const QString &name)
{
    return QDBusConnection::connectToBus(m_address, name);
}

void TestNotifications::balloonsGoToTheService()
{
    const QDBusConnection serviceBus = connect(u"service"_s);
    QVERIFY(serviceBus.isConnected());
    FakeNotificationService service(serviceBus);
    QVERIFY(service.start());

    QtTrayIcon tray;
    auto owned = std::make_unique<FreedesktopNotifications>(connect(u"client"_s));
    FreedesktopNotifications *notifications = owned.get();
    tray.setNotifications(std::move(owned));
    QTRY_VERIFY(notifications->available());

    QSignalSpy clicked(&tray, &TrayIcon::balloonClicked);
    QSignalSpy timedOut(&tray, &TrayIcon::balloonTimedOut);
    QSignalSpy shown(&tray, &TrayIcon::balloonShown);

    // A visitor's text goes as text, never as markup.
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, u"来自 <b>1.2.3.4</b> 的访客\r\nhttp://a.b/?x=1&y=2"_s,
        BalloonKind::Information, 5000);
    QTRY_COMPARE(service.shown.size(), 1);
    QCOMPARE(service.shown[0].title, u"QUINDO"_s);
    QCOMPARE(service.shown[0].body, u"来自 &lt;b&gt;1.2.3.4&lt;/b&gt; 的访客\nhttp://a.b/?x=1&amp;y=2"_s);
    QCOMPARE(service.shown[0].timeout, 5000);
    QCOMPARE(service.shown[0].urgency, 1);
    QVERIFY(service.shown[0].actions.contains(u"default"_s));
    QVERIFY(!tray.balloonWindow());
    QTRY_COMPARE(shown.size(), 1);

    // A click on the notification is the balloon's click.
    QTRY_VERIFY(tray.notificationKey() != 0);
    service.emitSignal(u"ActionInvoked"_s, { uint(1), u"default"_s });
    QTRY_COMPARE(clicked.size(), 1);
    QVERIFY(!tray.balloonUp());

    // Expired, or closed by the agent: the balloon's time-out.
    tray.balloon(
        TrayImage::NetworkDown, u"QUINDO"_s, u"QUINDO"_s, u"当前尚未连接网络,请查看修复!"_s, BalloonKind::Error, 5000);
    QTRY_COMPARE(service.shown.size(), 2);
    QCOMPARE(service.shown[1].urgency, 2);
    QTRY_VERIFY(tray.notificationKey() != 0);
    service.emitSignal(u"NotificationClosed"_s, { uint(2), uint(2) });
    QTRY_COMPARE(timedOut.size(), 1);
    QCOMPARE(clicked.size(), 1);

    // A balloon replaced or taken down closes its notification.
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, u"一"_s, BalloonKind::Information, 5000);
    QTRY_VERIFY(tray.notificationKey() != 0);
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, QString(), BalloonKind::Information, 5000);
    QTRY_COMPARE(service.closedIds, QList<uint>{ 3 });

    // Closed on the desktop before its number reached the client: the
    // balloon still ends.
    service.closeAtOnce = true;
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, u"二"_s, BalloonKind::Information, 5000);
    QTRY_COMPARE(timedOut.size(), 2);
    QVERIFY(!tray.balloonUp());
    service.closeAtOnce = false;

    // Without markup in the service, the text goes as it is.
    service.capabilities = { u"body"_s };
    FreedesktopNotifications plain(connect(u"plain"_s));
    QTRY_VERIFY(plain.available());
    QCOMPARE(plain.bodyText(u"a<b>&"_s), u"a<b>&"_s);
}

void TestNotifications::ownBalloonWithoutService()
{
    // Nobody owns the service's name on this bus.
    QtTrayIcon tray;
    auto owned = std::make_unique<FreedesktopNotifications>(connect(u"lonely"_s));
    FreedesktopNotifications *notifications = owned.get();
    QSignalSpy answered(notifications, &DesktopNotifications::availableChanged);
    tray.setNotifications(std::move(owned));
    QTest::qWait(200);
    QVERIFY(!notifications->available());

    QSignalSpy clicked(&tray, &TrayIcon::balloonClicked);
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, u"最小化继续运行中,单击图标或F8打开!"_s,
        BalloonKind::Information, 5000);
    QVERIFY(tray.balloonWindow());
    QCOMPARE(tray.notificationKey(), 0u);
    // No icon place here: the upper right corner, clear of the corner
    // prompts at the lower right.
    const QRect area = tray.balloonWindow()->screen()->availableGeometry();
    const QRect balloon = tray.balloonWindow()->frameGeometry();
    QVERIFY(area.contains(balloon));
    QVERIFY2(balloon.top() < area.center().y() && balloon.right() > area.center().x(),
        qPrintable(u"%1,%2"_s.arg(balloon.x()).arg(balloon.y())));
    QTest::mouseClick(tray.balloonWindow(), Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
}

namespace {

// What dunst keeps of the notifications it closed: summary and body of each,
// newest first.
QList<QStringList> historyOf(quindo::tests::NotificationDaemon &dunst)
{
    QList<QStringList> kept;
    const std::optional<QByteArray> history = dunst.ctl({ u"history"_s });
    if (!history)
        return kept;
    const QJsonArray lists = QJsonDocument::fromJson(*history).object().value(u"data"_s).toArray();
    for (const QJsonValue &list : lists) {
        for (const QJsonValue &entry : list.toArray()) {
            const QJsonObject fields = entry.toObject();
            kept.append({ fields.value(u"summary"_s).toObject().value(u"data"_s).toString(),
                fields.value(u"body"_s).toObject().value(u"data"_s).toString() });
        }
    }
    return kept;
}

int displayedBy(quindo::tests::NotificationDaemon &dunst)
{
    const std::optional<QByteArray> count = dunst.ctl({ u"count"_s, u"displayed"_s });
    return count ? count->trimmed().toInt() : -1;
}

} // namespace

void TestNotifications::balloonsThroughARealDaemon()
{
    quindo::tests::VirtualDisplay display;
    if (const auto reason = display.start())
        QSKIP(qPrintable(*reason));
    quindo::tests::PrivateSessionBus bus;
    if (const auto reason = bus.start())
        QSKIP(qPrintable(*reason));
    quindo::tests::NotificationDaemon dunst;
    if (const auto reason = dunst.start(bus))
        QSKIP(qPrintable(*reason));

    QtTrayIcon tray;
    auto owned = std::make_unique<FreedesktopNotifications>(QDBusConnection::connectToBus(bus.address(), u"dunst"_s));
    FreedesktopNotifications *notifications = owned.get();
    tray.setNotifications(std::move(owned));
    QTRY_VERIFY(notifications->available());
    QSignalSpy clicked(&tray, &TrayIcon::balloonClicked);
    QSignalSpy timedOut(&tray, &TrayIcon::balloonTimedOut);
    QSignalSpy closed(&tray, &TrayIcon::balloonClosed);

    // Shown by the daemon, not drawn by the client; a click on it is the
    // balloon's click.
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"新访客"_s, u"来自 1.2.3.4 的访客"_s, BalloonKind::Information, 60000);
    QTRY_COMPARE(displayedBy(dunst), 1);
    QVERIFY(!tray.balloonWindow());
    QTRY_VERIFY(tray.notificationKey() != 0);
    QVERIFY(dunst.ctl({ u"action"_s, u"0"_s }));
    QTRY_COMPARE(clicked.size(), 1);
    QVERIFY(!tray.balloonUp());
    // The daemon closes it afterwards (a mouse click would do both); the
    // balloon has ended already and ends no second time.
    QVERIFY(dunst.ctl({ u"close-all"_s }));
    QTRY_COMPARE(displayedBy(dunst), 0);

    // Closed by the agent: the balloon's time-out. dunst reads markup, so
    // the text went escaped: it shows as text, markup characters and all.
    tray.balloon(TrayImage::NetworkDown, u"QUINDO"_s, u"网络"_s, u"<b>未连接</b> a&b"_s, BalloonKind::Error, 60000);
    QTRY_COMPARE(displayedBy(dunst), 1);
    QTRY_VERIFY(tray.notificationKey() != 0);
    QVERIFY(dunst.ctl({ u"close"_s }));
    QTRY_COMPARE(timedOut.size(), 1);
    QTRY_COMPARE(historyOf(dunst).size(), 2);
    QCOMPARE(historyOf(dunst).first(), (QStringList{ u"网络"_s, u"&lt;b&gt;未连接&lt;/b&gt; a&amp;b"_s }));

    // Taken down by the client: gone from the desktop too.
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, u"一"_s, BalloonKind::Information, 60000);
    QTRY_COMPARE(displayedBy(dunst), 1);
    QTRY_VERIFY(tray.notificationKey() != 0);
    tray.balloon(TrayImage::Online, u"QUINDO"_s, u"QUINDO"_s, QString(), BalloonKind::Information, 60000);
    QCOMPARE(closed.size(), 1);
    QTRY_COMPARE(displayedBy(dunst), 0);
    QCOMPARE(clicked.size(), 1);
    QCOMPARE(timedOut.size(), 1);
}

// A long synchronisation's note stays in the tooltip while the presence
// refresher sets the tip every second, and goes when the work is over.
void TestNotifications::workNoteStaysAboveTheTip()
{
    QtTrayIcon tray;
    tray.setIcon(TrayImage::Online, u"QUINDO 演示客服 在线\n在线时长:05秒"_s);
    tray.setWorkNote(u"正在同步微信粉丝 3,200/8,000"_s);
    QCOMPARE(tray.displayedTip(), u"正在同步微信粉丝 3,200/8,000\nQUINDO 演示客服 在线\n在线时长:05秒"_s);
    tray.setIcon(TrayImage::Online, u"QUINDO 演示客服 在线\n在线时长:06秒"_s);
    QCOMPARE(tray.displayedTip(), u"正在同步微信粉丝 3,200/8,000\nQUINDO 演示客服 在线\n在线时长:06秒"_s);
    QCOMPARE(tray.tip(), u"QUINDO 演示客服 在线\n在线时长:06秒"_s);
    tray.setWorkNote({});
    QCOMPARE(tray.displayedTip(), u"QUINDO 演示客服 在线\n在线时长:06秒"_s);
}

QTEST_MAIN(TestNotifications)
#include "tst_notifications.moc"
