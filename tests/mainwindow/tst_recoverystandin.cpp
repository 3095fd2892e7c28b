// The signed-in client against the stand-in with its real renderer: a page
// whose renderer is killed, dies inside a call of the client, keeps dying
// or hangs comes back bound; the session's lock, sleep and wake in odd
// orders leave the presence where the agent expects it; the system's
// network and the service's outage show and recover by themselves.

#include "mainwindow/frmmain.h"
#include "signin/loginwindow.h"
#include "mainwindow/optionmenus.h"
#include "mainwindow/pagerecovery.h"
#include "support/mainwindowfixture.h"
#include "support/pagewait.h"
#include "support/standin.h"

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QJsonArray>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>

#include <csignal>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo;

namespace {

// Both balloon texts are compared whole against the tray fake's last balloon, so they must match,
// character for character, what the main window shows for a recovered page and for a lost network.
const QString RecoveredBalloon = u"工作台页面意外关闭，正在自动重新加载。"_s;
const QString DownBalloon = u"当前尚未连接网络,请查看修复!"_s;
const QString UpBalloon = u"当前网络连接正常!"_s;

// Waits the full time by giving tests::waitUntil a condition that never turns true; the wait's
// failed result is ignored on purpose.
void pause(int ms)
{
    tests::waitUntil([] { return false; }, ms);
}

} // namespace

// All slots share one window signed in once by initTestCase, one service process and the fakes in
// m_main, and QTest runs them in declaration order. So each test leaves the page bound and the
// presence online for the next, and freshPage is called where a test needs the crash count at
// zero.
class TestRecoveryStandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void killedRendererComesBack();
    void rendererDiesInsideABridgeCall();
    void keepsDyingIsGivenUp();
    void hungPageComesBack();
    void absence_data();
    void absence();
    void systemNetwork();
    void flappingNetwork();
    void serviceAwayAndBack();

private:
    // Runs a script body in the workbench page and gives back the object it returns. Every body
    // here ends by returning an object, even an empty one, so the result can be read by key.
    QJsonObject evaluate(const QString &body, int timeoutMs = 20000)
    {
        return tests::evaluate(*tests::workbenchPage(*m_window), body, timeoutMs);
    }
    // A value of zero or below means there is no renderer process, which killAndWait reports as
    // -1.
    qint64 rendererPid() { return tests::workbenchPage(*m_window)->renderProcessPid(); }
    bool pageBound();
    // Kills the page's renderer and waits until the page is back: answers
    // the milliseconds it took, or -1.
    qint64 killAndWait(int timeoutMs = 5000);
    // The crash count cleared, the page loaded afresh.
    void freshPage();
    void settlePresence(const QString &code);
    QString storeCheck();

    // Holds the service process. serviceAwayAndBack resets it to take the service away, then
    // builds it again on the same port.
    std::unique_ptr<tests::StandIn> m_standIn;
    tests::MainWindowFixture m_main;
    // Points into m_main.window and is not owned here; cleanupTestCase clears it once that window
    // is reset.
    mainwindow::FrmMain *m_window = nullptr;
};

void TestRecoveryStandIn::initTestCase()
{
    // QVERIFY2 returns from initTestCase if the service is not running, so no window is built and
    // cleanupTestCase skips its store check.
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    m_window = m_main.startAgainst(m_standIn->base());
    QVERIFY(m_window);
    // Signs in with the demo account by filling the login window's own controls and clicking its
    // button, the same path an agent would take.
    signin::LoginWindow *login = m_window->loginWindow();
    login->Combo1()->setEditText(u"demo"_s);
    login->txtmain()->setText(u"demo123"_s);
    login->LoginCmd()->click();
    // Signing in is waited for before any binding check, because pageBound runs a script in the
    // page and needs the page to exist.
    QVERIFY2(tests::waitUntil([this] { return m_window->isSignedIn(); }), "the post-load step did not run");
    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 10000));
    QCOMPARE(m_window->pageRecovery()->state(), mainwindow::PageRecovery::State::Watching);
    QVERIFY(m_window->pageRecovery()->isWatching());
}

void TestRecoveryStandIn::cleanupTestCase()
{
    // m_window is null if initTestCase failed early; in that case there is no store to check.
    if (m_window)
        QCOMPARE(storeCheck(), u"ok"_s);
    // The window is reset before the service, and the raw pointer is cleared because it pointed
    // into that window.
    m_main.window.reset();
    m_window = nullptr;
    m_standIn.reset();
}

bool TestRecoveryStandIn::pageBound()
{
    // The page counts as bound when window.quindovb is an object, the frame named beh_safe_page
    // shares that same object, and qdclient.client reads "1". If the script fails or times out
    // after 3 s, the missing keys read as "" or false, so the page counts as unbound.
    const QJsonObject page = evaluate(uR"(
        var frame = window.frames["beh_safe_page"];
        return {main: typeof window.quindovb, frame: !!frame && frame.quindovb === window.quindovb,
                client: typeof qdclient === "object" ? String(qdclient.client) : ""};)"_s, 3000);
    return page.value(u"main").toString() == u"object" && page.value(u"frame").toBool()
        && page.value(u"client").toString() == u"1";
}

qint64 TestRecoveryStandIn::killAndWait(int timeoutMs)
{
    // The spy is made before the kill so that a recovery arriving quickly is not missed. The timer
    // starts just before SIGKILL, so the result covers the time from kill to recovery.
    QSignalSpy back(m_window, &mainwindow::FrmMain::pageRecovered);
    const qint64 pid = rendererPid();
    if (pid <= 0)
        return -1;
    QElapsedTimer took;
    took.start();
    ::kill(pid_t(pid), SIGKILL);
    if (!tests::waitUntil([&] { return back.count() > 0; }, timeoutMs))
        return -1;
    return took.elapsed();
}

void TestRecoveryStandIn::freshPage()
{
    // reloadNow starts afresh with the crash count cleared, so the kills of earlier slots cannot
    // bring this slot near the give-up limit. The page must then be bound as well as loaded.
    QSignalSpy back(m_window, &mainwindow::FrmMain::pageRecovered);
    m_window->pageRecovery()->reloadNow();
    QVERIFY(tests::waitUntil([&] { return back.count() > 0; }, 10000));
    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 5000));
}

void TestRecoveryStandIn::settlePresence(const QString &code)
{
    // This does not fail if the code never comes within 3 s. The 300 ms after it give follow-on
    // page calls time to settle, and callers assert the code themselves where it matters.
    tests::waitUntil([&] { return m_window->presence().YNOline() == code; }, 3000);
    pause(300);
}

QString TestRecoveryStandIn::storeCheck()
{
    QString result;
    {
        // Opens ldb.dll in the data directory under its own connection name, "check". The result
        // is "ok" when SQLite finds the store sound, and stays empty if the file cannot be opened
        // or queried.
        auto db = QSqlDatabase::addDatabase(u"QSQLITE"_s, u"check"_s);
        db.setDatabaseName(m_main.dir.filePath(u"ldb.dll"_s));
        if (db.open()) {
            QSqlQuery query(db);
            if (query.exec(u"PRAGMA integrity_check"_s) && query.next())
                result = query.value(0).toString();
        }
        // The inner block ends query and db before removeDatabase; Qt wants no object still using
        // a connection name when it is removed.
        db.close();
    }
    QSqlDatabase::removeDatabase(u"check"_s);
    return result;
}

void TestRecoveryStandIn::killedRendererComesBack()
{
    const QUrl address = m_window->WebBrowser1()->currentUrl();
    const qint64 before = rendererPid();
    const auto balloons = m_main.tray.balloons.size();
    evaluate(u"chgztCalls = []; return {};"_s);

    // Checks that a killed renderer comes back on a new process at the same address, still signed
    // in. It must add exactly one balloon, with the recovery text, and leave the store sound.
    const qint64 took = killAndWait();
    QVERIFY2(took >= 0, "the page did not come back");
    QVERIFY2(took < 5000, qPrintable(u"took %1 ms"_s.arg(took)));
    qInfo("the killed page was back in %lld ms", took);

    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 5000));
    QVERIFY(rendererPid() != before);
    QCOMPARE(m_window->WebBrowser1()->currentUrl(), address);
    QVERIFY(m_window->isSignedIn());
    // The presence goes to the fresh page; the agent hears of it once.
    QVERIFY(tests::waitForPage([this] {
        // The recovered page must be sent presence "1" again; chgztCalls is the page's record of
        // those calls.
        return evaluate(u"return {calls: chgztCalls};"_s).value(u"calls").toArray().contains(u"1"_s);
    }, 5000));
    QCOMPARE(m_main.tray.balloons.size(), balloons + 1);
    QCOMPARE(m_main.tray.balloons.back().text, RecoveredBalloon);
    QCOMPARE(storeCheck(), u"ok"_s);
}

void TestRecoveryStandIn::rendererDiesInsideABridgeCall()
{
    // The crash count is cleared first. The script then starts a tight loop of VBMache calls from
    // a timer, so evaluate returns before the loop starts.
    freshPage();
    // The page calls the client without a pause; the kill lands inside one
    // of the calls.
    evaluate(uR"(
        window.callsMade = 0;
        setTimeout(function () {
            var request = JSON.stringify({Tname: "VBNoSuchTable", Act: "get", JData: "", WbData: "0", WbEle: "", Jcontrl: ""});
            for (var i = 0; i < 1000000; i++) { window.quindovb.VBMache(request); window.callsMade = i; }
        }, 0);
        return {};)"_s);
    // The 300 ms let the loop get going, so the kill lands while the client is handling one of its
    // calls.
    pause(300);
    const qint64 took = killAndWait();
    QVERIFY2(took >= 0, "the page did not come back");
    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 5000));
    // The client must not still be stuck answering the dead page's call; if it were, the new
    // page's call below would not get an answer.
    QVERIFY(!m_window->syncBridge().answering());
    // The client still answers the new page.
    const QJsonObject answer = evaluate(uR"(
        return {answer: String(window.quindovb.VBMache(JSON.stringify({Tname: "VBNoSuchTable", Act: "get", JData: "", WbData: "0", WbEle: "", Jcontrl: ""})))};)"_s);
    QVERIFY(!answer.contains(u"error"_s));
    QCOMPARE(storeCheck(), u"ok"_s);
}

void TestRecoveryStandIn::keepsDyingIsGivenUp()
{
    // Two kills from a cleared count each recover. The third within a minute must switch to
    // GivenUp instead, so it is sent raw rather than through killAndWait, which would wait for a
    // recovery.
    freshPage();
    QVERIFY(killAndWait() >= 0);
    QVERIFY(killAndWait() >= 0);
    const auto balloons = m_main.tray.balloons.size();
    // The third time in a minute: the client stops and says so.
    QSignalSpy back(m_window, &mainwindow::FrmMain::pageRecovered);
    ::kill(pid_t(rendererPid()), SIGKILL);
    QVERIFY(tests::waitUntil([this] {
        return m_window->pageRecovery()->state() == mainwindow::PageRecovery::State::GivenUp;
    }, 5000));
    QVERIFY(m_window->pageEndedPanel()->isVisible());
    QCOMPARE(m_window->reloadButton()->text(), u"重新加载"_s);
    // A picture of what the agent sees, where asked for.
    if (const QString shots = qEnvironmentVariable("QUINDO_TEST_SHOTS"); !shots.isEmpty())
        QVERIFY(m_window->grab().save(shots + u"/page-given-up.png"_s));
    QVERIFY(m_main.tray.balloons.size() > balloons);
    QVERIFY(m_main.tray.balloons.back().text.contains(u"重新加载"));
    // The 1.5 s pause shows that no reload follows giving up on its own.
    pause(1500);
    QCOMPARE(back.count(), 0);

    // The agent's "重新加载" brings it back.
    m_window->reloadButton()->click();
    QVERIFY(tests::waitUntil([&] { return back.count() > 0; }, 10000));
    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 5000));
    QVERIFY(!m_window->pageEndedPanel()->isVisible());
    QCOMPARE(m_window->pageRecovery()->state(), mainwindow::PageRecovery::State::Watching);
}

void TestRecoveryStandIn::hungPageComesBack()
{
    freshPage();
    auto timing = m_window->pageRecovery()->timing();
    const auto saved = timing;
    // Pings every 500 ms with a 1 s timeout, so the endless loop below, which keeps the page from
    // answering, is noticed well inside the 10 s wait. The saved timing is put back at the end.
    timing.pingIntervalMs = 500;
    timing.pingTimeoutMs = 1000;
    m_window->pageRecovery()->setTiming(timing);
    m_window->pageRecovery()->setWatching(true);

    QSignalSpy back(m_window, &mainwindow::FrmMain::pageRecovered);
    const qint64 before = rendererPid();
    // The loop runs from a timer, so runJavaScript returns before the page stops answering.
    tests::workbenchPage(*m_window)->runJavaScript(u"setTimeout(function () { for (;;) {} }, 0);"_s);
    QVERIFY2(tests::waitUntil([&] { return back.count() > 0; }, 10000), "the hung page did not come back");
    QVERIFY(rendererPid() != before);
    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 5000));
    m_window->pageRecovery()->setTiming(saved);
    m_window->pageRecovery()->setWatching(true);
}

// L lock, U unlock, S sleep, W wake, I the agent picks invisible, A the
// agent picks away.
void TestRecoveryStandIn::absence_data()
{
    // Presence codes as the rows use them: "1" online, "2" away, "0" invisible, the same mapping
    // the tray check in absence uses. Lock and sleep each make the presence away until the last of
    // them is released. A choice the agent made by hand outlasts both.
    QTest::addColumn<QString>("events");
    QTest::addColumn<QString>("presence");

    QTest::newRow("lock, unlock") << u"L U"_s << u"1"_s;
    QTest::newRow("locked") << u"L"_s << u"2"_s;
    QTest::newRow("unlock without lock") << u"U"_s << u"1"_s;
    QTest::newRow("two locks") << u"L L U"_s << u"1"_s;
    QTest::newRow("sleep, wake") << u"S W"_s << u"1"_s;
    QTest::newRow("wake without sleep") << u"W"_s << u"1"_s;
    QTest::newRow("two sleeps") << u"S S W"_s << u"1"_s;
    QTest::newRow("asleep") << u"S"_s << u"2"_s;
    QTest::newRow("lock, sleep, wake, unlock") << u"L S W U"_s << u"1"_s;
    QTest::newRow("woke still locked") << u"L S W"_s << u"2"_s;
    QTest::newRow("unlocked while asleep") << u"S L U W"_s << u"1"_s;
    QTest::newRow("agent chose invisible while locked") << u"L I U"_s << u"0"_s;
    QTest::newRow("agent chose invisible before") << u"I L U"_s << u"0"_s;
    QTest::newRow("agent away before sleep") << u"A S W"_s << u"2"_s;
}

void TestRecoveryStandIn::absence()
{
    QFETCH(QString, events);
    QFETCH(QString, presence);
    const auto &entries = m_window->options()->entries();

    // Records the count from before this row, so the check below sees only the ready signals this
    // row's sleeps caused.
    const int ready = m_main.sleepWake.readyCount;
    int sleeps = 0;
    for (const QString &event : events.split(u' ')) {
        if (event == u"L") {
            m_main.sessionLock.setLocked(true);
        } else if (event == u"U") {
            m_main.sessionLock.setLocked(false);
        } else if (event == u"S") {
            m_main.sleepWake.sleep();
            ++sleeps;
        } else if (event == u"W") {
            m_main.sleepWake.wake();
        } else if (event == u"I") {
            entries.ys->trigger();
            settlePresence(u"0"_s);
        } else if (event == u"A") {
            entries.lk->trigger();
            settlePresence(u"2"_s);
        }
        // 250 ms between events, so each is handled before the next arrives.
        pause(250);
    }
    settlePresence(presence);
    QCOMPARE(m_window->presence().YNOline(), presence);
    // "1" must show the online image and "2" the away image; any other code must show the
    // invisible image.
    const auto image = presence == u"1" ? platform::TrayImage::Online
        : presence == u"2"              ? platform::TrayImage::Away
                                        : platform::TrayImage::Invisible;
    QVERIFY(tests::waitUntil([&] { return m_main.tray.image() == image; }, 3000));
    // Each sleep let the machine go once the page had the presence.
    QVERIFY(m_main.sleepWake.readyCount >= ready + sleeps);
    QVERIFY(pageBound());

    // Back to an awake, unlocked, online agent for the next row.
    m_main.sleepWake.wake();
    m_main.sessionLock.setLocked(false);
    entries.zx->trigger();
    settlePresence(u"1"_s);
    QCOMPARE(m_window->presence().YNOline(), u"1"_s);
}

void TestRecoveryStandIn::systemNetwork()
{
    using Reach = platform::NetworkState::Reach;
    // The network starts up with a 2 s pause, so the change to down below is the only one under
    // test.
    m_main.network.setReach(Reach::Up);
    pause(2000);
    QCOMPARE(evaluate(u"return {net: quindovb.GetNet()};"_s).value(u"net").toBool(), true);

    const auto balloons = m_main.tray.balloons.size();
    m_main.network.setReach(Reach::Down);
    QVERIFY(tests::waitUntil([this] { return m_window->presence().networkDown(); }, 5000));
    QCOMPARE(m_main.tray.balloons.size(), balloons + 1);
    QCOMPARE(m_main.tray.balloons.back().text, DownBalloon);
    QCOMPARE(m_main.tray.balloons.back().image, platform::TrayImage::NetworkDown);
    QCOMPARE(evaluate(u"return {net: quindovb.GetNet()};"_s).value(u"net").toBool(), false);
    // While the system has no network, NetstatStr reads "1", and the page's GetNet answers false.
    QCOMPARE(m_window->presence().NetstatStr(), u"1"_s);
    // The page saying its connection is back does not hide a system that has none.
    evaluate(u"quindovb.pandingwangluo(\"1\"); return {};"_s);
    QVERIFY(m_window->presence().networkDown());

    m_main.network.setReach(Reach::Up);
    QVERIFY(tests::waitUntil([this] { return !m_window->presence().networkDown(); }, 5000));
    QCOMPARE(m_main.tray.balloons.back().text, UpBalloon);
    QCOMPARE(evaluate(u"return {net: quindovb.GetNet()};"_s).value(u"net").toBool(), true);
    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 5000));
}

// Twelve changes 300 ms apart, starting down (i = 0) and ending up (i = 11), then up once more and
// 3 s to settle. The flapping must leave no balloon and no recovery, and the presence must stay
// "1".
void TestRecoveryStandIn::flappingNetwork()
{
    using Reach = platform::NetworkState::Reach;
    const int recoveries = m_window->pageRecovery()->recoveries();
    const auto balloons = m_main.tray.balloons.size();
    for (int i = 0; i < 12; ++i) {
        m_main.network.setReach(i % 2 ? Reach::Up : Reach::Down);
        pause(300);
    }
    m_main.network.setReach(Reach::Up);
    pause(3000);
    QVERIFY(!m_window->presence().networkDown());
    QCOMPARE(m_window->pageRecovery()->recoveries(), recoveries);
    QCOMPARE(m_window->pageRecovery()->state(), mainwindow::PageRecovery::State::Watching);
    // Changes within a moment are taken at their last word: no balloons.
    QCOMPARE(m_main.tray.balloons.size(), balloons);
    QCOMPARE(m_window->presence().YNOline(), u"1"_s);
    QVERIFY(pageBound());
}

void TestRecoveryStandIn::serviceAwayAndBack()
{
    freshPage();
    // The port is kept so that the service comes back on it. The base the window was started
    // against then reaches it again.
    const QString port = QString::number(m_standIn->base().port());
    m_standIn.reset();
    // The page tells the client it lost the service.
    QVERIFY2(tests::waitUntil([this] { return m_window->presence().networkDown(); }, 10000),
             "no network-down state while the service is away");
    QCOMPARE(m_main.tray.balloons.back().text, DownBalloon);
    // The page's renderer ends meanwhile: its loads fail and are tried again.
    QSignalSpy back(m_window, &mainwindow::FrmMain::pageRecovered);
    ::kill(pid_t(rendererPid()), SIGKILL);
    // While the service is away, each reload of the killed page fails and is tried again, so after
    // 3 s nothing has been recovered and the state is still Reloading.
    pause(3000);
    QCOMPARE(back.count(), 0);
    QCOMPARE(m_window->pageRecovery()->state(), mainwindow::PageRecovery::State::Reloading);

    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN), QStringList{u"--port"_s, port});
    QVERIFY2(m_standIn->isRunning(), "the stand-in did not start again");
    QElapsedTimer took;
    took.start();
    // Both the page's return and the end of the network-down state must happen within 5 s of the
    // service's return.
    QVERIFY(tests::waitUntil([&] { return back.count() > 0 && !m_window->presence().networkDown(); }, 10000));
    qInfo("working again %lld ms after the service's return", took.elapsed());
    QVERIFY2(took.elapsed() < 5000, qPrintable(u"took %1 ms"_s.arg(took.elapsed())));
    QVERIFY(tests::waitUntil([this] { return pageBound(); }, 5000));
    QCOMPARE(m_main.tray.balloons.back().text, UpBalloon);
}

QTEST_MAIN(TestRecoveryStandIn)
#include "tst_recoverystandin.moc"
