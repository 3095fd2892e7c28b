// The idle time from a Wayland compositor's idle notifications, against a
// compositor of the test's own: libwayland-server in a thread of its own,
// its socket in a temporary XDG_RUNTIME_DIR, offering a seat and the idle
// notifier (or not), and telling the seat idle and back when the test says.
// The choice of a source runs on an X display of the test's own, where
// the X screen-saver extension is there to be passed over on Wayland.

#include "ext-idle-notify-v1-server-protocol.h"
#include "platform/idletime.h"
#include "platform/sessionbusidletime.h"
#include "platform/waylandidletime.h"
#include "support/desktopservices.h"
#include "support/virtualdisplay.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QLocalServer>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <fcntl.h>
#include <thread>
#include <unistd.h>
#include <vector>
#include <wayland-server.h>

using namespace Qt::StringLiterals;
using quindo::platform::SessionBusIdleTime;
using quindo::platform::WaylandIdleTime;

namespace {

// A compositor that has no screens and no input, only a seat and the idle
// notifier; the test decides when the seat is idle.
class TestCompositor
{
public:
    // Builds a display with only the globals asked for, opens a free socket for it, and starts its
    // event loop in a thread. If the socket or the command pipe cannot be made, no thread starts,
    // and running() is false.
    TestCompositor(bool seat, bool idleNotifier)
    {
        m_display = wl_display_create();
        if (seat)
            wl_global_create(m_display, &wl_seat_interface, 1, this, &bindSeat);
        if (idleNotifier)
            wl_global_create(m_display, &ext_idle_notifier_v1_interface, 1, this, &bindNotifier);
        // libwayland picks a free socket name in XDG_RUNTIME_DIR, which main points at a temporary
        // folder.
        if (const char *name = wl_display_add_socket_auto(m_display))
            m_name = name;
        // The pipe carries the test thread's commands into the compositor thread, since only that
        // thread touches the display and its resources.
        if (m_name.isEmpty() || pipe2(m_commands, O_CLOEXEC) != 0)
            return;
        // The read end is watched by the compositor's own loop, so onCommand runs in the
        // compositor thread.
        m_commandSource = wl_event_loop_add_fd(
            wl_display_get_event_loop(m_display), m_commands[0], WL_EVENT_READABLE, &onCommand, this);
        m_thread = std::thread([this] { wl_display_run(m_display); });
    }

    // Tears down the display, whether or not stop was already called.
    ~TestCompositor() { stop(); }

    // True only when the socket and the pipe were made and the thread started.
    bool running() const { return m_thread.joinable(); }
    QByteArray socketName() const { return m_name; }

    // Every notification goes idle, or comes back.
    void idle() { command('i'); }
    void resume() { command('r'); }

    // Ends the compositor: its clients' connections close.
    void stop()
    {
        // A second stop, such as the destructor's after an explicit stop, does nothing.
        if (!m_display)
            return;
        if (m_thread.joinable()) {
            // 'q' ends wl_display_run; joining first means the source and display are not torn
            // down while the compositor thread still uses them.
            command('q');
            m_thread.join();
            wl_event_source_remove(m_commandSource);
        }
        // Closing the clients' connections is what a client sees as the compositor going away.
        wl_display_destroy_clients(m_display);
        wl_display_destroy(m_display);
        m_display = nullptr;
        // -1 marks an end that was never opened.
        for (const int end : m_commands) {
            if (end >= 0)
                close(end);
        }
    }

    // Written in the compositor thread and read by the test thread, hence the atomics behind
    // these.
    int notificationsAskedFor() const { return m_asked; }
    uint32_t askedTimeoutMs() const { return m_timeoutMs; }

private:
    // A notification a client asked for, and whether idled was the last event sent on it.
    struct Notification
    {
        wl_resource *resource;
        bool idle;
    };

    // Without a running thread nothing reads the pipe, so nothing is written. QCOMPARE returns
    // early from this void function on a short write.
    void command(char what)
    {
        if (m_thread.joinable())
            QCOMPARE(write(m_commands[1], &what, 1), ssize_t(1));
    }

    // In the compositor's thread.
    static int onCommand(int fd, uint32_t, void *data)
    {
        auto *self = static_cast<TestCompositor *>(data);
        char what = 0;
        // A failed read leaves every notification as it was.
        if (read(fd, &what, 1) != 1)
            return 0;
        // After 'q' the loop below still runs, but neither branch matches, so every notification
        // is skipped.
        if (what == 'q')
            wl_display_terminate(self->m_display);
        for (Notification &notification : self->m_notifications) {
            if (what == 'i' && !notification.idle)
                ext_idle_notification_v1_send_idled(notification.resource);
            else if (what == 'r' && notification.idle)
                ext_idle_notification_v1_send_resumed(notification.resource);
            else
                continue;
            // For example, 'i' on a non-idle notification sends idled and marks it idle; a second
            // 'i' finds it idle and continues, sending nothing.
            notification.idle = what == 'i';
        }
        return 0;
    }

    // The destroy or release request of each interface here: the resource simply goes.
    static void destroyResource(wl_client *, wl_resource *resource) { wl_resource_destroy(resource); }
    // The seat's get_pointer, get_keyboard and get_touch requests: no devices are handed out.
    static void noDevice(wl_client *, wl_resource *, uint32_t) { }

    // A seat of version 1 that has no input, enough for a client that needs one to name in its
    // request.
    static void bindSeat(wl_client *client, void *, uint32_t version, uint32_t id)
    {
        static const struct wl_seat_interface seat
        {
            &noDevice, &noDevice, &noDevice, &destroyResource
        };
        wl_resource *resource = wl_resource_create(client, &wl_seat_interface, int(version), id);
        wl_resource_set_implementation(resource, &seat, nullptr, nullptr);
    }

    // The compositor is stored as the notifier's user data, so getIdleNotification can reach it.
    static void bindNotifier(wl_client *client, void *data, uint32_t version, uint32_t id)
    {
        static const struct ext_idle_notifier_v1_interface notifier
        {
            &destroyResource, &getIdleNotification
        };
        wl_resource *resource = wl_resource_create(client, &ext_idle_notifier_v1_interface, int(version), id);
        wl_resource_set_implementation(resource, &notifier, data, nullptr);
    }

    // The seat argument is ignored: every notification follows the same command.
    static void getIdleNotification(
        wl_client *client, wl_resource *notifier, uint32_t id, uint32_t timeoutMs, wl_resource *)
    {
        static const struct ext_idle_notification_v1_interface notification
        {
            &destroyResource
        };
        auto *self = static_cast<TestCompositor *>(wl_resource_get_user_data(notifier));
        // The notification takes the notifier's version.
        wl_resource *resource
            = wl_resource_create(client, &ext_idle_notification_v1_interface, wl_resource_get_version(notifier), id);
        // forgetNotification runs as the resource is destroyed, whether by the client or by its
        // disconnection, so onCommand never sends on a freed resource.
        wl_resource_set_implementation(resource, &notification, self, &forgetNotification);
        self->m_notifications.push_back({ resource, false });
        // Only the latest request's timeout is kept.
        self->m_timeoutMs = timeoutMs;
        ++self->m_asked;
    }

    static void forgetNotification(wl_resource *resource)
    {
        auto &all = static_cast<TestCompositor *>(wl_resource_get_user_data(resource))->m_notifications;
        // Removes the one entry that holds this resource.
        std::erase_if(all, [resource](const Notification &each) { return each.resource == resource; });
    }

    wl_display *m_display = nullptr;
    QByteArray m_name;
    // The read end, then the write end, of the command pipe; -1 until pipe2 succeeds.
    int m_commands[2] = { -1, -1 };
    wl_event_source *m_commandSource = nullptr;
    std::thread m_thread;
    // The compositor thread's own.
    std::vector<Notification> m_notifications;
    std::atomic<int> m_asked{ 0 };
    std::atomic<uint32_t> m_timeoutMs{ 0 };
};

// Only its presence on the bus matters, for the choice of source; the idle time it answers is
// always 0.
class FakeIdleMonitor final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.gnome.Mutter.IdleMonitor")

public Q_SLOTS:
    qulonglong GetIdletime() { return 0; }
};

} // namespace

// Each test function builds the compositors it needs; the bus, the X display and the runtime
// folder are shared by all of them.
class TestWaylandIdleTime : public QObject
{
    Q_OBJECT

public:
    // Why there is no session bus or no X display of the test's own, if so.
    TestWaylandIdleTime(const QString &runtimeDir, std::optional<QString> noBus, std::optional<QString> noDisplay)
        : m_runtimeDir(runtimeDir)
        , m_noBus(std::move(noBus))
        , m_noDisplay(std::move(noDisplay))
    { }

private Q_SLOTS:
    // Unsets WAYLAND_DISPLAY, which choice sets to a compositor that is gone once the row ends.
    void cleanup();
    void followsTheCompositor();
    void noIdleNotifications_data();
    void noIdleNotifications();
    void compositorGoesAway();
    void choice_data();
    void choice();

private:
    // XDG_RUNTIME_DIR, where the compositors' sockets are
    QDir m_runtimeDir;
    // The reason the private session bus could not start, if it could not.
    std::optional<QString> m_noBus;
    // The reason the X display could not start; choice needs it, the direct tests do not.
    std::optional<QString> m_noDisplay;
};

void TestWaylandIdleTime::cleanup()
{
    qunsetenv("WAYLAND_DISPLAY");
}

void TestWaylandIdleTime::followsTheCompositor()
{
    // A seat and the notifier: everything a client needs for idle notifications.
    TestCompositor compositor(true, true);
    QVERIFY(compositor.running());
    const auto idle = WaylandIdleTime::connect(compositor.socketName());
    QVERIFY(idle);
    // The request reaches the compositor thread asynchronously, hence QTRY.
    QTRY_COMPARE(compositor.notificationsAskedFor(), 1);
    QCOMPARE(compositor.askedTimeoutMs(), uint32_t(WaylandIdleTime::NotifyAfterMs));
    // Before any idled event the idle time is known and zero.
    QCOMPARE(idle->idleSeconds(), std::optional(0));

    // Idle: the moment the compositor waited, and the time since.
    compositor.idle();
    QTRY_VERIFY(idle->idleSeconds().value_or(0) >= 1);
    const int first = *idle->idleSeconds();
    QVERIFY2(first <= 2, qPrintable(QString::number(first)));
    // Still idle: the count keeps rising without any further event.
    QTRY_VERIFY(idle->idleSeconds().value_or(0) > first);

    compositor.resume();
    // resumed brings the idle time back to zero.
    QTRY_COMPARE(idle->idleSeconds(), std::optional(0));
    compositor.idle();
    QTRY_VERIFY(idle->idleSeconds().value_or(0) >= 1);
    QVERIFY(!idle->failed());
}

// Each row must leave connect with nothing: a compositor missing a global, no socket, or a socket
// that does not speak Wayland.
void TestWaylandIdleTime::noIdleNotifications_data()
{
    QTest::addColumn<bool>("seat");
    QTest::addColumn<bool>("idleNotifier");
    QTest::addColumn<QByteArray>("socket");

    QTest::newRow("a compositor without them") << true << false << QByteArray();
    QTest::newRow("a compositor without a seat") << false << true << QByteArray();
    // No file of that name exists in the runtime folder.
    QTest::newRow("no compositor") << false << false << QByteArray("wayland-nobody");
    // A local server listens at that path but never answers, so connect has to give up rather than
    // wait forever.
    QTest::newRow("a socket that never answers") << false << false << QByteArray("wayland-silent");
}

void TestWaylandIdleTime::noIdleNotifications()
{
    QFETCH(bool, seat);
    QFETCH(bool, idleNotifier);
    QFETCH(QByteArray, socket);

    // The compositor runs in every row, though the last two rows name another socket.
    TestCompositor compositor(seat, idleNotifier);
    QVERIFY(compositor.running());
    QLocalServer silent;
    // Placed in the runtime folder, where libwayland looks for socket names.
    if (socket == "wayland-silent")
        QVERIFY(silent.listen(m_runtimeDir.filePath(QString::fromLatin1(socket))));
    // An empty socket column means the compositor's own socket.
    QVERIFY(!WaylandIdleTime::connect(socket.isEmpty() ? compositor.socketName() : socket));
}

void TestWaylandIdleTime::compositorGoesAway()
{
    TestCompositor compositor(true, true);
    const auto idle = WaylandIdleTime::connect(compositor.socketName());
    QVERIFY(idle);
    compositor.idle();
    QTRY_VERIFY(idle->idleSeconds().value_or(0) >= 1);

    // The client's connection is closed from the compositor's end.
    compositor.stop();
    // Seen by the event loop, without a look at the idle time.
    QTRY_VERIFY(idle->failed());
    QCOMPARE(idle->idleSeconds(), std::nullopt);

    // The closed socket reads as ready for good: watched still, it would
    // keep the event loop turning instead of waiting.
    int turns = 0;
    // aboutToBlock comes each time the dispatcher is about to sleep; a loop that spins on a ready
    // socket raises it again and again.
    const auto counting = connect(
        QAbstractEventDispatcher::instance(), &QAbstractEventDispatcher::aboutToBlock, this, [&turns] { ++turns; });
    QEventLoop halfASecond;
    QTimer::singleShot(500, &halfASecond, &QEventLoop::quit);
    halfASecond.exec();
    disconnect(counting);
    // Fewer than 50 leaves room for ordinary events in half a second.
    QVERIFY2(turns < 50, qPrintable(u"the event loop turned %1 times in 500 ms with nothing to do"_s.arg(turns)));
    QCOMPARE(idle->idleSeconds(), std::nullopt);
}

// Each row gives the environment and the message createIdleTime logs about the source it chose.
void TestWaylandIdleTime::choice_data()
{
    QTest::addColumn<bool>("wayland");
    QTest::addColumn<bool>("idleNotifier");
    QTest::addColumn<bool>("gnome");
    QTest::addColumn<QString>("said");

    // No WAYLAND_DISPLAY, so the notifier is there but unseen, and the X screen-saver extension
    // serves.
    QTest::newRow("X11") << false << true << false << u"idle time from the X screen-saver extension"_s;
    QTest::newRow("idle notifications") << true << true << false
                                        << u"idle time from the Wayland compositor's idle notifications"_s;
    // GNOME's monitor on the session bus wins over the compositor's notifications.
    QTest::newRow("the session bus first") << true << true << true << u"idle time from GNOME's idle monitor"_s;
    // XWayland's screen-saver extension sees no input to Wayland windows.
    QTest::newRow("neither, and not XWayland's")
        << true << false << false
        << u"this Wayland desktop does not tell the idle time; the presence will not change by itself"_s;
}

void TestWaylandIdleTime::choice()
{
    QFETCH(bool, wayland);
    QFETCH(bool, idleNotifier);
    QFETCH(bool, gnome);
    QFETCH(QString, said);
    // choice needs both the bus and the X display; either missing skips every row.
    if (m_noBus)
        QSKIP(qPrintable(*m_noBus));
    if (m_noDisplay)
        QSKIP(qPrintable(*m_noDisplay));

    // The seat is always offered; whether the notifier is offered follows the row.
    TestCompositor compositor(true, idleNotifier);
    QVERIFY(compositor.running());
    if (wayland)
        qputenv("WAYLAND_DISPLAY", compositor.socketName());
    // This is the bus that main made the session bus.
    quindo::tests::ThreadedBusServices offered(qEnvironmentVariable("DBUS_SESSION_BUS_ADDRESS"), u"services"_s);
    if (gnome)
        QVERIFY(offered.offer(
            new FakeIdleMonitor, u"org.gnome.Mutter.IdleMonitor"_s, u"/org/gnome/Mutter/IdleMonitor/Core"_s));

    // ignoreMessage fails the test if the message never comes, so it checks the choice as well as
    // keeping the log quiet.
    QTest::ignoreMessage(QtInfoMsg, qPrintable(said));
    const auto idle = quindo::platform::createIdleTime();
    // Wayland notifications are used only on Wayland, with the notifier, and without GNOME's
    // monitor.
    const bool notified = wayland && idleNotifier && !gnome;
    QCOMPARE(dynamic_cast<WaylandIdleTime *>(idle.get()) != nullptr, notified);
    QCOMPARE(dynamic_cast<SessionBusIdleTime *>(idle.get()) != nullptr, gnome);
    if (notified) {
        compositor.idle();
        QTRY_VERIFY(idle->idleSeconds().value_or(0) >= 1);
    }
    // The X screen-saver extension on the test's display always tells an idle time.
    if (!wayland)
        QVERIFY(idle->idleSeconds());
    // Without the notifier on Wayland the idle time is unknown, not zero.
    if (wayland && !idleNotifier)
        QCOMPARE(idle->idleSeconds(), std::nullopt);
}

// The session bus, the X display and the runtime folder come first: the
// application may look at them as it starts. The compositors come and go
// with the test functions.
int main(int argc, char *argv[])
{
    // The folder and its sockets are removed when main returns.
    QTemporaryDir runtimeDir;
    if (!runtimeDir.isValid())
        return 1;
    qputenv("XDG_RUNTIME_DIR", QFile::encodeName(runtimeDir.path()));
    quindo::tests::PrivateSessionBus bus;
    const std::optional<QString> noBus = bus.start();
    // becomeSessionBus only where the bus started; otherwise the tests that need it skip with
    // noBus.
    if (!noBus)
        bus.becomeSessionBus();
    quindo::tests::VirtualDisplay display;
    const std::optional<QString> noDisplay = display.start();
    // offscreen lets the application start without a display; choice then skips.
    qputenv("QT_QPA_PLATFORM", noDisplay ? "offscreen" : "xcb");
    // The host's own session is cleared, so only the sockets the tests name are ever seen.
    qunsetenv("WAYLAND_DISPLAY");
    qunsetenv("WAYLAND_SOCKET");
    qunsetenv("XDG_SESSION_TYPE");
    // QApplication, as the X screen-saver source works through the xcb platform.
    QApplication app(argc, argv);
    TestWaylandIdleTime test(runtimeDir.path(), noBus, noDisplay);
    return QTest::qExec(&test, argc, argv);
}

#include "tst_waylandidletime.moc"
