// The main window signs in against the stand-in service in a real web view:
// the workbench loads, the page reaches the client in both of its
// documents, and the presence goes back and forth between page and client.

#include "alerts/alertdispatch.h"
#include "platform/htmlview.h"
#include "platform/webenginepage.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/idlerule.h"
#include "signin/loginwindow.h"
#include "mainwindow/optionmenus.h"
#include "mainwindow/windowplacement.h"
#include "signin/signinflow.h"
#include "support/mainwindowfixture.h"
#include "support/pagewait.h"
#include "support/standin.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QJsonArray>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo;

// Qt Test runs these private slots in the order they are declared, and all of them share the one
// window in m_window. signsInAndBindsThePage must run first, and several later cases begin from
// the presence, idle minutes or timers that the case before them left behind.
class TestFrmMainSignin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signsInAndBindsThePage();
    void secondBindingTakesHotKeyAndIdleMinutes();
    void idleSwitchesPresence();
    void presenceFromTheTrayMenu();
    void presenceFromThePage_data();
    void presenceFromThePage();
    void networkReports();
    void modeSwitchBindsTheReloadedPage();
    void pagePressLeavesTheAlerts();
    void hidingKeepsIdleRuleAndStatusLines();

private:
    // Runs a script body in the window's workbench page and reads its result as a JSON object.
    // Every body here ends in a return of an object literal, and a bare {} is returned when only
    // the side effect matters.
    QJsonObject evaluate(const QString &body) { return tests::evaluate(*tests::workbenchPage(*m_window), body); }

    // Released last in cleanupTestCase, after the window, so the window is gone before the service
    // it points at.
    std::unique_ptr<tests::StandIn> m_standIn;
    tests::MainWindowFixture m_main;
    // Points into m_main.window. It is nulled right after that window is reset.
    mainwindow::FrmMain *m_window = nullptr;
};

void TestFrmMainSignin::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    // A failure in initTestCase stops the whole run, so no case runs without the service.
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    // startAgainst aims the window at the service's base URL. A null result also ends the run.
    m_window = m_main.startAgainst(m_standIn->base());
    QVERIFY(m_window);
}

void TestFrmMainSignin::cleanupTestCase()
{
    // Window first, then the service it talks to.
    m_main.window.reset();
    m_window = nullptr;
    m_standIn.reset();
}

void TestFrmMainSignin::signsInAndBindsThePage()
{
    // Signs in through the login window's own widgets, as a user would, then polls because the
    // post-load step runs asynchronously.
    QVERIFY(!m_window->isSignedIn());
    signin::LoginWindow *login = m_window->loginWindow();
    QVERIFY(login->isVisible());
    login->Combo1()->setEditText(u"demo"_s);
    login->txtmain()->setText(u"demo123"_s);
    login->LoginCmd()->click();
    QVERIFY2(tests::waitUntil([this] { return m_window->isSignedIn(); }), "the post-load step did not run");
    QVERIFY(!login->isVisible());
    QCOMPARE(m_window->signinFlow()->state(), signin::SigninFlow::State::SignedIn);
    QCOMPARE(m_window->WebBrowser1()->currentUrl().path(), u"/workbench.html"_s);
    // The sign-in's page has gone with its renderer; a new sign-in makes another.
    QVERIFY(!m_window->WebBrowser3()->engineView());

    // The page reports the presence it took; the client shows it.
    QVERIFY(tests::waitUntil([this] { return m_main.tray.image() == platform::TrayImage::Online && !m_main.tray.tip().isEmpty(); }));
    // The main document must own quindovb, and the frame named beh_safe_page must share that same
    // object, so that both documents reach the client. qdclient.client and chgztCalls are expected
    // to show the presence "1" that the page took.
    const QJsonObject page = evaluate(uR"(
        var frame = window.frames["beh_safe_page"];
        return {main: typeof window.quindovb, frame: frame.quindovb === window.quindovb,
                client: String(qdclient.client), calls: chgztCalls};)"_s);
    QCOMPARE(page.value(u"main").toString(), u"object"_s);
    QVERIFY(page.value(u"frame").toBool());
    QCOMPARE(page.value(u"client").toString(), u"1"_s);
    QVERIFY(page.value(u"calls").toArray().contains(u"1"_s));

    // The tooltip names the agent, the account and the counters.
    QVERIFY(tests::waitUntil([this] { return m_main.tray.tip().contains(u"演示客服"); }, 5000));
    // Lines are joined by \r\n. Only the prefix is compared, because the time after the last label
    // keeps changing.
    QVERIFY(m_main.tray.tip().startsWith(u"QUINDO 演示客服 在线\r\n账号:demo\r\n访客:3 对话:1 等待:0\r\n在线时长:"));
    QVERIFY(m_window->options()->entries().zx->isChecked());

    // The account is remembered, its password is not written anywhere.
    QVERIFY(m_main.history->accounts().value().contains(u"demo"_s));
    // Reads every history file after the sign-in; a file that cannot be opened is skipped rather
    // than failed.
    const auto last = m_main.history->lastSignIn();
    QVERIFY(last);
    QCOMPARE(last->account, u"demo"_s);
    for (const QString &path : {m_main.history->accountsPath(), m_main.history->lastSignInPath(), m_main.history->lastTypedPath()}) {
        QFile file(path);
        if (file.open(QIODevice::ReadOnly))
            QVERIFY2(!file.readAll().contains("demo123"), qPrintable(path));
    }
}

// Calls the binding timer's handler directly instead of waiting for the timer to fire.
void TestFrmMainSignin::secondBindingTakesHotKeyAndIdleMinutes()
{
    // The stand-in's page asks for F1 and 30 idle minutes.
    m_window->Timer17_Timer();
    QVERIFY(tests::waitUntil([this] { return !m_main.hotKey.grabs.empty(); }, 5000));
    // A single grab with the value 1; the menu entry's text shows the same key.
    QCOMPARE(m_main.hotKey.grabs, std::vector<int>{1});
    QCOMPARE(m_window->options()->entries().mnuTrayOpen->text(), u"打开主窗体(F1)"_s);
    QVERIFY(tests::waitUntil([this] { return m_window->idleRule()->idleMinutes() == u"30"; }, 5000));
    // Worked example: 30 minutes × 60 = 1800 seconds. idleSwitchesPresence relies on this
    // threshold.
    QCOMPARE(m_window->idleRule()->thresholdSeconds(), 1800);
}

void TestFrmMainSignin::idleSwitchesPresence()
{
    QCOMPARE(m_window->presence().YNOline(), u"1"_s);
    // Triggering autohuifu is what starts the idle rule's timer.
    m_window->options()->entries().autohuifu->trigger();
    QVERIFY(m_window->idleRule()->isRunning());

    // One second past the 1800-second threshold that the previous case set, so a single check
    // switches the presence to "2".
    m_main.idleTime.seconds = 1801;
    m_window->idleRule()->Timer9_Timer();
    QCOMPARE(m_window->presence().YNOline(), u"2"_s);
    // The page takes it and reports it back.
    QVERIFY(tests::waitUntil([this] { return m_main.tray.image() == platform::TrayImage::Away; }, 5000));
    QVERIFY(m_window->options()->entries().lk->isChecked());

    // Below the threshold the same check brings the presence back to "1". The page then has to
    // report both changes.
    m_main.idleTime.seconds = 3;
    m_window->idleRule()->Timer9_Timer();
    QCOMPARE(m_window->presence().YNOline(), u"1"_s);
    QVERIFY(tests::waitUntil([this] { return m_window->options()->entries().zx->isChecked(); }, 5000));
    QVERIFY(evaluate(u"return {calls: chgztCalls};"_s).value(u"calls").toArray().contains(u"2"_s));
    // Stops the rule again so the next case starts without it.
    m_window->options()->entries().wrhcz->trigger();
    QVERIFY(!m_window->idleRule()->isRunning());
}

void TestFrmMainSignin::presenceFromTheTrayMenu()
{
    QVERIFY(m_window->isSignedIn());
    // Starts from the online presence that the previous case restored.
    m_window->options()->entries().lk->trigger();
    // Nothing changes until the page has taken the presence.
    QVERIFY(tests::waitUntil([this] { return m_window->presence().YNOline() == u"2"; }));
    QCOMPARE(m_main.tray.image(), platform::TrayImage::Away);
    QVERIFY(m_window->options()->entries().lk->isChecked());
    QVERIFY(!m_window->options()->entries().zx->isChecked());
    QVERIFY(evaluate(u"return {calls: chgztCalls};"_s).value(u"calls").toArray().contains(u"2"_s));
}

void TestFrmMainSignin::presenceFromThePage_data()
{
    // Columns: the code passed to gaibianzt, the expected tray image, and which single entry
    // should be checked.
    QTest::addColumn<QString>("code");
    QTest::addColumn<int>("image");
    QTest::addColumn<QString>("entry");
    // Rows run in order on the same window. The "other" row expects the image and entry left by
    // the "away" row before it, since code 7 changes only the presence code.
    QTest::newRow("invisible") << u"0"_s << int(platform::TrayImage::Invisible) << u"ys"_s;
    QTest::newRow("online") << u"1"_s << int(platform::TrayImage::Online) << u"zx"_s;
    QTest::newRow("away") << u"2"_s << int(platform::TrayImage::Away) << u"lk"_s;
    // A code outside the three changes only the presence code.
    QTest::newRow("other") << u"7"_s << int(platform::TrayImage::Away) << u"lk"_s;
}

void TestFrmMainSignin::presenceFromThePage()
{
    QFETCH(QString, code);
    QFETCH(int, image);
    QFETCH(QString, entry);
    // No waiting here: the presence, image and entries are compared as soon as the call returns.
    evaluate(u"quindovb.gaibianzt(\""_s + code + u"\"); return {};"_s);
    QCOMPARE(m_window->presence().YNOline(), code);
    QCOMPARE(int(m_main.tray.image()), image);
    const auto &entries = m_window->options()->entries();
    QCOMPARE(entries.zx->isChecked(), entry == u"zx");
    QCOMPARE(entries.lk->isChecked(), entry == u"lk");
    QCOMPARE(entries.ys->isChecked(), entry == u"ys");
}

// Counts balloons relative to what earlier cases left behind.
void TestFrmMainSignin::networkReports()
{
    const auto before = m_main.tray.balloons.size();
    // "0" reports the network as down: NetstatStr becomes "1" and one balloon is added.
    evaluate(u"quindovb.pandingwangluo(\"0\"); return {};"_s);
    QCOMPARE(m_window->presence().NetstatStr(), u"1"_s);
    QCOMPARE(m_main.tray.balloons.size(), before + 1);
    QCOMPARE(m_main.tray.balloons.back().text, u"当前尚未连接网络,请查看修复!"_s);
    // "1" clears NetstatStr and adds a second balloon.
    evaluate(u"quindovb.pandingwangluo(\"1\"); return {};"_s);
    QVERIFY(m_window->presence().NetstatStr().isEmpty());
    QCOMPARE(m_main.tray.balloons.back().text, u"当前网络连接正常!"_s);
    // Back up while it was not down: nothing to say.
    evaluate(u"quindovb.pandingwangluo(\"1\"); return {};"_s);
    // The repeated "1" added nothing, so the total is still two more than at the start.
    QCOMPARE(m_main.tray.balloons.size(), before + 2);
    QCOMPARE(evaluate(u"return {net: quindovb.GetNet()};"_s).value(u"net").toBool(), false);
}

void TestFrmMainSignin::modeSwitchBindsTheReloadedPage()
{
    // The page switches the mode: the workbench reloads behind the cover
    // and reaches the client again in both documents.
    evaluate(u"window.beforeSwitch = true; quindovb.change_ms(location.href, \"2\"); return {};"_s);
    // Polls for up to 20 seconds until the fresh document and its frame share quindovb again.
    QVERIFY(tests::waitForPage([this] {
        const QJsonObject page = evaluate(uR"(
            var frame = window.frames["beh_safe_page"];
            return {fresh: window.beforeSwitch === undefined, frame: !!frame && frame.quindovb === window.quindovb};)"_s);
        return page.value(u"fresh").toBool() && page.value(u"frame").toBool();
    }, 20000));
    // The switch is written to the settings file as ms = "2".
    QCOMPARE(m_main.peizhi->Get_Value(u"ms"_s), u"2"_s);
    QVERIFY(m_window->options()->entries().gzt->isChecked());
    QVERIFY(m_window->isSignedIn());
}

// A press in the page asks it for unhandled conversations and closes the
// tip window; the alerts and the page's sound stay.
void TestFrmMainSignin::pagePressLeavesTheAlerts()
{
    QVERIFY(m_window->isSignedIn());
    // Clears the log first, so any chaxunweichuli found later can only come from this press.
    evaluate(u"byId('Log').textContent = ''; return {};"_s);
    // Starts the alerts flashing, so the test can show that the press leaves them running.
    m_window->alerts()->shanshuo(1, 0);
    QVERIFY(m_window->alerts()->flashing());

    Q_EMIT m_window->WebBrowser1()->mousePressed();
    QVERIFY(tests::waitForPage([this] {
        return evaluate(u"return {log: byId('Log').textContent};"_s).value(u"log").toString().contains(u"chaxunweichuli"_s);
    }, 5000));
    QVERIFY(m_window->alerts()->flashing());
    QVERIFY(!evaluate(u"return {log: byId('Log').textContent};"_s).value(u"log").toString().contains(u"clear_sound"_s));
    // Stops the alerts so they do not carry over into the next case.
    m_window->alerts()->StopIm();
}

// Hiding to the notification area and opening the tray menu stop only the
// binding and docking timers.
void TestFrmMainSignin::hidingKeepsIdleRuleAndStatusLines()
{
    QVERIFY(m_window->isSignedIn());
    // Starts the idle rule again, because idleSwitchesPresence ended by stopping it.
    m_window->options()->entries().autohuifu->trigger();
    QVERIFY(m_window->idleRule()->isRunning());
    QVERIFY(m_window->statusLinesRunning());

    // close() hides the window; it does not end it, and the rule and status lines are expected to
    // keep running.
    m_window->close();
    QVERIFY(!m_window->isVisible());
    QVERIFY(m_window->idleRule()->isRunning());
    QVERIFY(m_window->statusLinesRunning());

    // COlseTimer stops the docking timer Timer8 but leaves the idle rule and status lines running.
    m_window->COlseTimer();
    QVERIFY(m_window->idleRule()->isRunning());
    QVERIFY(m_window->statusLinesRunning());
    QVERIFY(!m_window->placement()->Timer8()->isActive());
    // Stops the idle rule again before the run ends.
    m_window->options()->entries().wrhcz->trigger();
}

// Builds the application object and runs the slots in order.
QTEST_MAIN(TestFrmMainSignin)
#include "tst_frmmainsignin.moc"
