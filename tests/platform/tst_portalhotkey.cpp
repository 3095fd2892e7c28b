// The hot key through the desktop portal's global shortcuts, as on Wayland
// desktops: against a portal of the test's own on a private bus, which
// creates sessions, binds or refuses the shortcut and sends its presses;
// and an impostor on the same bus sending presses of its own.

#include "platform/portalhotkey.h"
#include "support/desktopservices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QGuiApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo::platform;

namespace {

// A session the portal made; records its closing.
class FakeSession final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.Session")

public:
    // Keeps a reference to the portal's `closed` list, so that list must outlive the session. Here
    // `closed` is declared before `m_sessions` in the portal, so the sessions are destroyed first
    // and the reference stays valid.
    explicit FakeSession(QStringList &closed, QString path)
        : m_closed(closed)
        , m_path(std::move(path))
    { }

public Q_SLOTS:
    // Exported as the D-Bus Close method. Each call appends the path again, so a second Close of
    // one session would show up as a duplicate in the comparisons against `sessions`.
    void Close() { m_closed.append(m_path); }

private:
    QStringList &m_closed;
    QString m_path;
};

// Plays the portal's side of GlobalShortcuts at PortalHotKey::Path. Each call returns a request
// path at once and sends that request's Response signal shortly afterwards, with the code set in
// `createCode` or `bindCode`.
class FakeShortcutsPortal final : public QObject
{
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.GlobalShortcuts")
    Q_PROPERTY(uint version READ version)

public:
    explicit FakeShortcutsPortal(const QDBusConnection &bus)
        : m_bus(bus)
    { }

    bool start()
    {
        // The object is registered before the service name, so a client that sees the name also
        // finds the object. The result is false if either step fails, and init checks it.
        return m_bus.registerObject(PortalHotKey::Path, this,
                   QDBusConnection::ExportAllSlots | QDBusConnection::ExportAllProperties)
            && m_bus.registerService(PortalHotKey::Service);
    }

    // Exported through ExportAllProperties. offeredOnlyWhereThePortalHasShortcuts swaps this
    // object for one without the property to make reading it fail.
    uint version() const { return 1; }

    // How the next calls are answered.
    uint createCode = 0;
    uint bindCode = 0;
    // When set, every bound shortcut comes back with the id "another", so the reply succeeds but
    // binds nothing the client asked for.
    bool bindOthersOnly = false;

    // `sessions` lists each session path made, in order, and `closed` lists each path whose Close
    // was called. The refused and release cases compare the two lists.
    QStringList sessions;
    QStringList closed;
    // Every shortcut passed to BindShortcuts, gathered across all calls.
    QList<PortalShortcut> asked;
    // Counts Response signals actually sent, not calls received. grabAndWait waits on this count.
    int answers = 0;

    void activate(const QString &session, const QString &id) { sendActivated(m_bus, session, id); }

    // Static so that another connection can send the very same signal. The arguments are the
    // session path, the shortcut id, a timestamp of 0 and empty options, so only the sender tells
    // the portal's presses from an impostor's.
    static void sendActivated(QDBusConnection bus, const QString &session, const QString &id)
    {
        QDBusMessage signal = QDBusMessage::createSignal(PortalHotKey::Path, PortalHotKey::Interface, u"Activated"_s);
        signal << QVariant::fromValue(QDBusObjectPath(session)) << id << qulonglong(0) << QVariantMap();
        bus.send(signal);
    }

public Q_SLOTS:
    // Qt fills the trailing QDBusMessage with the incoming call, and it is not part of the D-Bus
    // signature. The session path joins the sender part and the session token, e.g.
    // "…/session/1_42/tok". With a nonzero createCode nothing is registered or recorded, and the
    // Response carries no session_handle.
    QDBusObjectPath CreateSession(const QVariantMap &options, const QDBusMessage &message)
    {
        const QString session = PortalHotKey::Path + u"/session/"_s + senderPart(message) + u'/'
            + options.value(u"session_handle_token"_s).toString();
        QVariantMap results;
        if (createCode == 0) {
            auto object = std::make_unique<FakeSession>(closed, session);
            m_bus.registerObject(session, object.get(), QDBusConnection::ExportAllSlots);
            m_sessions.push_back(std::move(object));
            sessions.append(session);
            results.insert(u"session_handle"_s, session);
        }
        return answerLater(message, options, createCode, results);
    }

    // The type is spelt out: the bus matches it by its full name.
    QDBusObjectPath BindShortcuts(const QDBusObjectPath &,
        const QList<quindo::platform::PortalShortcut> &shortcuts, const QString &,
        const QVariantMap &options, const QDBusMessage &message)
    {
        // Recorded before any renaming, so `asked` holds what the client sent.
        asked += shortcuts;
        QList<PortalShortcut> bound;
        // Taken by value, so renaming and the added trigger_description change only the copies in
        // `bound`, never `asked`.
        for (PortalShortcut shortcut : shortcuts) {
            if (bindOthersOnly)
                shortcut.id = u"another"_s;
            // The bound shortcut reports its trigger as the preferred one, e.g. "F5" in and "F5"
            // out.
            shortcut.properties.insert(u"trigger_description"_s, shortcut.properties.value(u"preferred_trigger"_s));
            bound.append(shortcut);
        }
        QVariantMap results;
        // Only a successful answer carries the shortcuts; a refusal sends its code with empty
        // results.
        if (bindCode == 0)
            results.insert(u"shortcuts"_s, QVariant::fromValue(bound));
        return answerLater(message, options, bindCode, results);
    }

private:
    // Drops the leading ':' of the unique bus name and turns dots into underscores, e.g. ":1.7"
    // becomes "1_7". This matches the request and session paths the client builds from its own
    // name.
    static QString senderPart(const QDBusMessage &message) { return message.service().mid(1).replace(u'.', u'_'); }

    // After the call's reply, as the portal does.
    QDBusObjectPath answerLater(const QDBusMessage &message, const QVariantMap &options, uint code, QVariantMap results)
    {
        const QString path = PortalHotKey::Path + u"/request/"_s + senderPart(message) + u'/'
            + options.value(u"handle_token"_s).toString();
        // The 10 ms delay lets the method reply, and with it the request path, reach the client
        // before the Response. `answers` rises only once the signal has gone out.
        QTimer::singleShot(10, this, [this, path, code, results] {
            QDBusMessage response = QDBusMessage::createSignal(path, u"org.freedesktop.portal.Request"_s, u"Response"_s);
            response << code << results;
            m_bus.send(response);
            ++answers;
        });
        return QDBusObjectPath(path);
    }

    QDBusConnection m_bus;
    // Owns the exported session objects; each stays registered on the bus for as long as the
    // portal lives.
    std::vector<std::unique_ptr<FakeSession>> m_sessions;
};

} // namespace

class TestPortalHotKey : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void cleanup();

    void bindsThroughThePortal();
    void onlyThePortalsPressesCount();
    void refused_data();
    void refused();
    void releaseClosesTheSession();
    void offeredOnlyWhereThePortalHasShortcuts();

private:
    // Qt hands back the existing connection when the name is already in use. So
    // connect("portal%1") in cleanup and connect("client%1") in the offered case reach the same
    // connections as the portal and the hot key.
    QDBusConnection connect(const QString &name) { return QDBusConnection::connectToBus(m_bus.address(), name); }
    // Grabs `number` and waits until the portal has answered both calls.
    bool grabAndWait(int number, int answers = 2);

    quindo::tests::PrivateSessionBus m_bus;
    std::unique_ptr<FakeShortcutsPortal> m_portal;
    std::unique_ptr<PortalHotKey> m_hotKey;
    // Makes each case's connection names new, since the connections of earlier cases are never
    // disconnected.
    int m_round = 0;
};

void TestPortalHotKey::initTestCase()
{
    // The bus start yields a reason only on failure, and then every case is skipped.
    if (const auto reason = m_bus.start())
        QSKIP(qPrintable(*reason));
}

void TestPortalHotKey::init()
{
    // A portal and a client of their own for each case.
    ++m_round;
    m_portal = std::make_unique<FakeShortcutsPortal>(connect(u"portal%1"_s.arg(m_round)));
    QVERIFY(m_portal->start());
    // The client comes after the portal has registered, so the portal is on the bus whenever the
    // hot key uses it.
    m_hotKey = std::make_unique<PortalHotKey>(connect(u"client%1"_s.arg(m_round)));
}

void TestPortalHotKey::cleanup()
{
    // The hot key goes first, while the portal's objects still answer, because destroying it
    // closes its session, as releaseClosesTheSession checks.
    m_hotKey.reset();
    if (m_portal) {
        // Reopening by name returns the portal's own connection, and only the owner can drop the
        // service name and the object.
        QDBusConnection bus = connect(u"portal%1"_s.arg(m_round));
        bus.unregisterService(PortalHotKey::Service);
        bus.unregisterObject(PortalHotKey::Path);
    }
    m_portal.reset();
}

bool TestPortalHotKey::grabAndWait(int number, int answers)
{
    const int before = m_portal->answers;
    if (!m_hotKey->grab(number))
        return false;
    // By default it waits for two answers, CreateSession and BindShortcuts. The extra 50 ms lets
    // the client act on the last Response; the comma expression makes that part always true. A
    // grab refused at once returns false without waiting.
    return QTest::qWaitFor([&] { return m_portal->answers >= before + answers; }, 5000) && (QTest::qWait(50), true);
}

void TestPortalHotKey::bindsThroughThePortal()
{
    QCOMPARE(m_hotKey->grabbed(), 0);
    QVERIFY(grabAndWait(5));
    QCOMPARE(m_hotKey->grabbed(), 5);
    QCOMPARE(m_portal->asked.size(), 1);
    QCOMPARE(m_portal->asked[0].id, PortalHotKey::ShortcutId);
    // The key number becomes the F-key name asked for: 5 gives "F5".
    QCOMPARE(m_portal->asked[0].properties.value(u"preferred_trigger"_s).toString(), u"F5"_s);
    QCOMPARE(m_portal->asked[0].properties.value(u"description"_s).toString(), u"打开主窗体"_s);

    QSignalSpy pressed(m_hotKey.get(), &PortalHotKey::pressed);
    m_portal->activate(m_portal->sessions.constLast(), PortalHotKey::ShortcutId);
    QTRY_COMPARE(pressed.size(), 1);
    // Another session's or another shortcut's presses are not ours.
    m_portal->activate(m_portal->sessions.constLast(), u"another"_s);
    // A session path this portal never made.
    m_portal->activate(PortalHotKey::Path + u"/session/elsewhere/x"_s, PortalHotKey::ShortcutId);
    // A real press sent last acts as a marker: once the count reaches 2, the two foreign signals
    // sent before it have been handled too.
    m_portal->activate(m_portal->sessions.constLast(), PortalHotKey::ShortcutId);
    QTRY_COMPARE(pressed.size(), 2);
    QTest::qWait(100);
    QCOMPARE(pressed.size(), 2);
    // Out of range: nothing asked.
    QVERIFY(!m_hotKey->grab(13));
    QCOMPARE(m_portal->asked.size(), 1);
}

void TestPortalHotKey::onlyThePortalsPressesCount()
{
    QVERIFY(grabAndWait(7));
    QCOMPARE(m_hotKey->grabbed(), 7);
    QSignalSpy pressed(m_hotKey.get(), &PortalHotKey::pressed);
    // Any peer can send the portal's signal with the right session and id.
    FakeShortcutsPortal::sendActivated(
        connect(u"impostor"_s), m_portal->sessions.constLast(), PortalHotKey::ShortcutId);
    // There is no positive signal to wait for when nothing should happen, so the case just waits.
    QTest::qWait(200);
    QCOMPARE(pressed.size(), 0);
    m_portal->activate(m_portal->sessions.constLast(), PortalHotKey::ShortcutId);
    QTRY_COMPARE(pressed.size(), 1);
}

// `answers` is how many Responses the grab gets. When CreateSession fails the client never binds,
// so that row expects 1.
void TestPortalHotKey::refused_data()
{
    QTest::addColumn<uint>("createCode");
    QTest::addColumn<uint>("bindCode");
    QTest::addColumn<bool>("othersOnly");
    QTest::addColumn<int>("answers");

    QTest::newRow("no session") << 2u << 0u << false << 1;
    QTest::newRow("agent declined") << 0u << 1u << false << 2;
    QTest::newRow("refused") << 0u << 2u << false << 2;
    // The bind succeeds but binds only "another", which must count as not grabbed.
    QTest::newRow("bound something else") << 0u << 0u << true << 2;
}

void TestPortalHotKey::refused()
{
    QFETCH(uint, createCode);
    QFETCH(uint, bindCode);
    QFETCH(bool, othersOnly);
    QFETCH(int, answers);

    m_portal->createCode = createCode;
    m_portal->bindCode = bindCode;
    m_portal->bindOthersOnly = othersOnly;
    QVERIFY(grabAndWait(5, answers));
    QCOMPARE(m_hotKey->grabbed(), 0);
    // A session made for nothing is given back.
    QTRY_COMPARE(m_portal->closed, m_portal->sessions);
    if (!m_portal->sessions.isEmpty()) {
        QSignalSpy pressed(m_hotKey.get(), &PortalHotKey::pressed);
        m_portal->activate(m_portal->sessions.constLast(), PortalHotKey::ShortcutId);
        QTest::qWait(100);
        QCOMPARE(pressed.size(), 0);
    }
}

void TestPortalHotKey::releaseClosesTheSession()
{
    QVERIFY(grabAndWait(3));
    QCOMPARE(m_hotKey->grabbed(), 3);
    const QString first = m_portal->sessions.constLast();
    // `grabbed` drops to 0 at once, while Close reaches the portal only later, hence the QTRY.
    m_hotKey->release();
    QCOMPARE(m_hotKey->grabbed(), 0);
    QTRY_COMPARE(m_portal->closed, QStringList{ first });

    QSignalSpy pressed(m_hotKey.get(), &PortalHotKey::pressed);
    m_portal->activate(first, PortalHotKey::ShortcutId);
    QTest::qWait(100);
    QCOMPARE(pressed.size(), 0);

    // Another key: a new session, and the old one's presses stay unheard.
    QVERIFY(grabAndWait(4));
    QCOMPARE(m_hotKey->grabbed(), 4);
    // The second grab makes a session of its own rather than reusing the closed one.
    QCOMPARE(m_portal->sessions.size(), 2);
    QCOMPARE(m_portal->asked.constLast().properties.value(u"preferred_trigger"_s).toString(), u"F4"_s);
    m_portal->activate(first, PortalHotKey::ShortcutId);
    m_portal->activate(m_portal->sessions.constLast(), PortalHotKey::ShortcutId);
    QTRY_COMPARE(pressed.size(), 1);

    // Going away gives the key back too.
    const QString second = m_portal->sessions.constLast();
    // Destroying the hot key while a key is grabbed must close that session as well.
    m_hotKey.reset();
    QTRY_COMPARE(m_portal->closed, (QStringList{ first, second }));
}

void TestPortalHotKey::offeredOnlyWhereThePortalHasShortcuts()
{
    QDBusConnection client = connect(u"client%1"_s.arg(m_round));
    QVERIFY(PortalHotKey::offered(client));
    // A portal without global shortcuts: the property is unknown.
    QDBusConnection portalBus = connect(u"portal%1"_s.arg(m_round));
    // Replaced by a plain QObject with no properties, so the version read fails while the service
    // name is still owned.
    portalBus.unregisterObject(PortalHotKey::Path);
    QObject other;
    QVERIFY(portalBus.registerObject(PortalHotKey::Path, &other, QDBusConnection::ExportAllSlots));
    QVERIFY(!PortalHotKey::offered(client));
    portalBus.unregisterObject(PortalHotKey::Path);
    // No portal at all.
    portalBus.unregisterService(PortalHotKey::Service);
    QVERIFY(!PortalHotKey::offered(client));
    // A connection name that was never opened gives a disconnected connection, which also counts
    // as not offered.
    QVERIFY(!PortalHotKey::offered(QDBusConnection(u"never-connected"_s)));
}

QTEST_GUILESS_MAIN(TestPortalHotKey)
#include "tst_portalhotkey.moc"
