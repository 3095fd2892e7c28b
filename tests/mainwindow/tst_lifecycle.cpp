// The ways out of the program and hiding to the notification area.

#include "fakes/fakehtmlview.h"
#include "fakes/faketrayicon.h"
#include "mainwindow/lifecycle.h"

#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Builds a Lifecycle over a fake page view and a fake tray icon whose tray starts present; the
// hooks record into events and exits in place of hiding, minimising or ending the process, so each
// test reads afterwards what a close asked for.
struct Fixture
{
    fakes::FakeHtmlView view;
    fakes::FakeTrayIcon tray;
    core::ServiceHosts hosts;
    // One exit code per exitProcess call, so an empty vector means the program was not ended and
    // {0} means it ended once with code 0.
    std::vector<int> exits;
    QStringList events;
    std::unique_ptr<mainwindow::Lifecycle> lifecycle;

    explicit Fixture(const QUrl &page)
    {
        hosts.webHost = QUrl(u"https://www.quindo.example"_s);
        hosts.serviceDomain = u"quindo.example"_s;
        view.url = page;
        tray.present = true;
        mainwindow::LifecycleHooks hooks;
        hooks.hideWindow = [this] { events.append(u"hide"_s); };
        hooks.minimizeWindow = [this] { events.append(u"minimize"_s); };
        // The scripts are appended before "exit", so a single comparison of events checks both
        // which scripts ran and that they ran before the end.
        hooks.exitProcess = [this](int code) {
            exits.push_back(code);
            // What the page was told before the end.
            for (const auto &run : view.scripts)
                events.append(u"script:"_s + run.code);
            events.append(u"exit"_s);
        };
        lifecycle = std::make_unique<mainwindow::Lifecycle>(view, tray, hosts, std::move(hooks));
    }
};

// A page on a host under the service domain; only with this page loaded do the tests expect a
// close to hide the window instead of ending.
const QUrl Workbench(u"https://kf.quindo.example/workbench.html"_s);

} // namespace

class TestLifecycle : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void closeBeforeAWorkbenchEnds_data();
    void closeBeforeAWorkbenchEnds();
    void closeWithAWorkbenchHides();
    void closeWithoutATrayMinimizes();
    void noBalloonWhileAlerting();
    void trayExitTellsThePageFirst();
    void trayExitWithTheNetworkDown();
    void pageClosingItsWindowEnds();
    void rowExitActsOnlyDuringAnExit();
};

// Each row is a page the tests treat as no workbench: nothing loaded, a blank page, and a host
// whose name begins with the service domain's text but lies under another domain.
void TestLifecycle::closeBeforeAWorkbenchEnds_data()
{
    QTest::addColumn<QUrl>("page");
    QTest::newRow("nothing loaded") << QUrl();
    QTest::newRow("blank") << QUrl(u"about:blank"_s);
    QTest::newRow("another site") << QUrl(u"https://quindo.example.evil.test/"_s);
}

// Form_Unload returns false here, ends with code 0, removes the tray icon and sets Unloame to 1,
// the value that rowExitActsOnlyDuringAnExit needs before a row exit ends the program.
void TestLifecycle::closeBeforeAWorkbenchEnds()
{
    QFETCH(QUrl, page);
    Fixture f(page);
    QVERIFY(!f.lifecycle->Form_Unload());
    QCOMPARE(f.exits, std::vector<int>{0});
    QVERIFY(!f.tray.present);
    QCOMPARE(f.lifecycle->Unloame, 1);
}

// A true result from Form_Unload goes with hiding: no exit, the icon stays, one balloon with
// FirstHideText, and FormStat moves to the value that marks a later hide.
void TestLifecycle::closeWithAWorkbenchHides()
{
    Fixture f(Workbench);
    QVERIFY(f.lifecycle->Form_Unload());
    QVERIFY(f.exits.empty());
    QVERIFY(f.tray.present);
    QCOMPARE(f.events, QStringList{u"hide"_s});
    QCOMPARE(f.tray.balloons.size(), size_t(1));
    QCOMPARE(f.tray.balloons.front().text, mainwindow::Lifecycle::FirstHideText);
    QCOMPARE(f.lifecycle->FormStat, u"非第一次运行"_s);

    // Only the first hide says so.
    QVERIFY(f.lifecycle->Form_Unload());
    QCOMPARE(f.tray.balloons.size(), size_t(1));
    QVERIFY(!f.lifecycle->appExiting);
}

void TestLifecycle::closeWithoutATrayMinimizes()
{
    // A desktop with no place for the icon: hidden, the window could not
    // come back; it stays in the task bar.
    Fixture f(Workbench);
    // With no tray area the fake reports no icon place even though the icon object is present.
    f.tray.hasTray = false;
    QVERIFY(f.lifecycle->Form_Unload());
    QVERIFY(f.exits.empty());
    QCOMPARE(f.events, QStringList{u"minimize"_s});
    // No balloon pointing at an icon that is not there.
    QVERIFY(f.tray.balloons.empty());
    QVERIFY(!f.lifecycle->appExiting);
}

void TestLifecycle::noBalloonWhileAlerting()
{
    // With Shans set to "1" the hide shows no balloon and FormStat keeps the value it had, unlike
    // the first hide in closeWithAWorkbenchHides.
    Fixture f(Workbench);
    f.lifecycle->Shans = u"1"_s;
    QVERIFY(f.lifecycle->Form_Unload());
    QVERIFY(f.tray.balloons.empty());
    QCOMPARE(f.lifecycle->FormStat, u"第一次"_s);
}

void TestLifecycle::trayExitTellsThePageFirst()
{
    Fixture f(Workbench);
    // dakai set to 1 is what these tests treat as signed in; the early fixture below leaves it
    // unset.
    f.lifecycle->dakai = 1;
    f.lifecycle->mnuTrayClose();
    QCOMPARE(f.exits, std::vector<int>{0}); // an ordinary end

    // exit() reaches the page before the process ends.
    QCOMPARE(f.events, (QStringList{u"script:exit()"_s, u"exit"_s}));
    QVERIFY(f.lifecycle->appExiting);
    QVERIFY(!f.tray.present);

    // Before sign-in the page is not told.
    Fixture early(Workbench);
    early.lifecycle->mnuTrayClose();
    QCOMPARE(early.events, QStringList{u"exit"_s});
    QCOMPARE(early.exits, std::vector<int>{0});
}

void TestLifecycle::trayExitWithTheNetworkDown()
{
    Fixture f(Workbench);
    // A network flag set to 1 does not stop the tray exit or change its code.
    f.lifecycle->NetstatStr = 1;
    f.lifecycle->mnuTrayClose();
    QCOMPARE(f.exits, std::vector<int>{0});
}

void TestLifecycle::pageClosingItsWindowEnds()
{
    Fixture f(Workbench);
    // A page closing its own window ends the program the same way the tray exit does.
    f.lifecycle->pageClosedWindow();
    QCOMPARE(f.exits, std::vector<int>{0});
    QVERIFY(f.lifecycle->appExiting);
    QVERIFY(!f.tray.present);
}

void TestLifecycle::rowExitActsOnlyDuringAnExit()
{
    Fixture f(Workbench);
    // With Unloame unset a row exit does nothing; once it is 1 the same call ends with code 0.
    f.lifecycle->WebBrowserctDoc_onrowexit();
    QVERIFY(f.exits.empty());
    f.lifecycle->Unloame = 1;
    f.lifecycle->WebBrowserctDoc_onrowexit();
    QCOMPARE(f.exits, std::vector<int>{0});
}

QTEST_MAIN(TestLifecycle)
#include "tst_lifecycle.moc"
