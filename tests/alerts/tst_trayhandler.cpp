/*
 * Tests the tray handling of AlertDispatch through tests::AlertFixture, which supplies a fake
 * tray, a main window and recorded calls and flags. Each test sets fixture flags and dispatch
 * fields, emits a tray signal or ends a balloon, then checks the window state, the tray image and
 * tip, the refresher Timer2 and the balloon marks biaojiqipao, biaojiqipao1 and dkqp. One test
 * lays out the balloon text from QtTrayIcon at many widths to check that a visitor's name stays on
 * one line.
 */
#include "platform/qttrayicon.h"
#include "alertfixture.h"

#include <QTextLayout>
#include <QTest>

using namespace quindo;
using namespace quindo::alerts;
using namespace Qt::StringLiterals;
using platform::TrayImage;

// Lets the tray image enum sit in data columns.
Q_DECLARE_METATYPE(platform::TrayImage)

class TestTrayHandler : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void pointerOpensPrompt_data();
    void pointerOpensPrompt();
    void leftClickBringsWindowBack_data();
    void leftClickBringsWindowBack();
    void lastMaximisedLeavesAlerts();
    void rightClickOpensMenu_data();
    void rightClickOpensMenu();
    void balloonKeepsANameWhole();
    void menuStopsWindowClicks();
    void balloonEnds_data();
    void balloonEnds();
    void balloonTakenDownEndsItsMarks();
    void trayRestart();
    void startupBalloonLeavesNoMark();
};

void TestTrayHandler::pointerOpensPrompt_data()
{
    QTest::addColumn<int>("phase"); // 0 none, 1 first, 2 second
    QTest::addColumn<int>("rows");
    QTest::addColumn<bool>("shown");
    QTest::addColumn<bool>("opens");
    QTest::newRow("first phase with rows") << 1 << 2 << false << true;
    QTest::newRow("nothing flashes") << 0 << 2 << false << false;
    QTest::newRow("second phase") << 2 << 2 << false << false;
    QTest::newRow("empty prompt") << 1 << 0 << false << false;
    QTest::newRow("already up") << 1 << 2 << true << false;
}

void TestTrayHandler::pointerOpensPrompt()
{
    QFETCH(int, phase);
    QFETCH(int, rows);
    QFETCH(bool, shown);
    QFETCH(bool, opens);
    tests::AlertFixture f;
    // shanshuo starts the flashing; one TimeA_Timer tick moves it to the second phase.
    if (phase > 0)
        f.alerts->shanshuo(1, 0);
    if (phase == 2)
        f.alerts->TimeA_Timer();
    // The prompt must have rows and not already be up for a hover to open it.
    f.promptRowCount = rows;
    f.promptShown = shown;

    Q_EMIT f.tray.hovered();

    // Opening the prompt and hiding the tip cards go together.
    QCOMPARE(f.called(u"openFromTray"_s), opens);
    QCOMPARE(f.called(u"hideCards"_s), opens);
}

void TestTrayHandler::leftClickBringsWindowBack_data()
{
    QTest::addColumn<QString>("state");
    QTest::addColumn<bool>("doubleClick");
    QTest::newRow("hidden") << u"hidden"_s << false;
    QTest::newRow("minimised") << u"minimised"_s << false;
    QTest::newRow("hidden, double click") << u"hidden"_s << true;
}

void TestTrayHandler::leftClickBringsWindowBack()
{
    QFETCH(bool, doubleClick);
    QFETCH(QString, state);
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    if (state == u"minimised")
        f.window.showMinimized();
    // Flashing in the second phase with biaojitiaoshu at 4, so the click must reset it to 1 and
    // biaojis to 0.
    a.shanshuo(2, 0);
    a.TimeA_Timer();
    a.biaojitiaoshu = 4;

    if (doubleClick)
        Q_EMIT f.tray.doubleClicked();
    else
        Q_EMIT f.tray.clicked();

    QVERIFY(f.window.isVisible());
    QVERIFY(!f.window.isMinimized());
    QVERIFY(!a.flashing());
    QCOMPARE(a.biaojis, 0);
    QCOMPARE(a.biaojitiaoshu, 1);
    // Each of these calls must be made, and the failure message names the one that was not.
    for (const QString &call : { u"qk_dh"_s, u"stopMouseWatch"_s, u"unloadf"_s })
        QVERIFY2(f.called(call), qPrintable(call));
    // The presence picture is back at once and the refresher keeps it.
    QCOMPARE(f.tray.image(), TrayImage::Online);
    QVERIFY(a.Timer2()->isActive());
}

void TestTrayHandler::lastMaximisedLeavesAlerts()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    // With tanchumax set, the window comes back maximised and the flashing and its tips stay.
    f.tanchumax = true;
    a.shanshuo(1, 0);
    Q_EMIT f.tray.clicked();
    QVERIFY(f.window.isVisible());
    QVERIFY(f.window.isMaximized());
    QVERIFY(a.flashing());
    QVERIFY(!f.called(u"qk_dh"_s));
    QVERIFY(!f.called(u"unloadf"_s));
    // The refresher runs again but leaves the icon to the flashing.
    const auto looks = f.tray.looks.size();
    a.Timer2_Timer();
    QCOMPARE(f.tray.looks.size(), looks);
}

void TestTrayHandler::rightClickOpensMenu_data()
{
    QTest::addColumn<bool>("showcaidan");
    QTest::addColumn<bool>("historyFile");
    QTest::addColumn<int>("menuShows");
    QTest::addColumn<bool>("autoLogins");
    QTest::addColumn<int>("idleTimerStarts");
    QTest::newRow("menu") << true << true << 1 << true << 1;
    // Before sign-in the menu opens too (打开主窗体, 退出程序 and the options
    // that say where to set them); the signed-in timers stay as they are.
    QTest::newRow("before the page is bound") << false << true << 1 << true << 0;
    QTest::newRow("no account history") << true << false << 1 << false << 1;
}

void TestTrayHandler::rightClickOpensMenu()
{
    QFETCH(bool, showcaidan);
    QFETCH(bool, historyFile);
    QFETCH(int, menuShows);
    QFETCH(bool, autoLogins);
    QFETCH(int, idleTimerStarts);
    tests::AlertFixture f;
    f.showcaidan = showcaidan;
    f.historyFile = historyFile;
    // AutoLogins comes out checked only when the account history file exists.
    f.autoy.setChecked(true);
    Q_EMIT f.tray.menuRequested();
    QCOMPARE(f.tray.menuShows, menuShows);
    QCOMPARE(f.AutoLogins.isChecked(), autoLogins);
    // The idle timer is started only when showcaidan is set.
    QCOMPARE(f.idleTimerStarts, idleTimerStarts);
}

// "访客1" never splits into "访客" and "1" at a line's end.
void TestTrayHandler::balloonKeepsANameWhole()
{
    // The name and its number are joined by U+2060 WORD JOINER, which forbids a line break between
    // them.
    const QString text = platform::QtTrayIcon::balloonText(u"来自 127.0.0.1 的访客 访客1 进入网站!"_s);
    QVERIFY(text.contains(u"访客\u20601"_s));
    // Removing the word joiners and zero-width spaces gives back the input, so those invisible
    // characters are the only change.
    QCOMPARE(QString(text).remove(QChar(0x2060)).remove(QChar(0x200B)), u"来自 127.0.0.1 的访客 访客1 进入网站!"_s);
    QFont font;
    font.setPixelSize(13);
    QTextLayout layout(text, font);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    // At every width the number stays with the name (Chinese text itself may
    // break between any two characters).
    const qsizetype name = text.indexOf(u"访客\u20601"_s);
    for (int width = 40; width < 400; width += 3) {
        layout.beginLayout();
        // Lines are created until the text runs out, each checked at the current width from 40 to
        // 397.
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(width);
            QVERIFY2(line.textStart() != name + 2 && line.textStart() != name + 3,
                     qPrintable(u"split at width %1"_s.arg(width)));
        }
        layout.endLayout();
    }
}

void TestTrayHandler::menuStopsWindowClicks()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    a.shanshuo(1, 0);
    // While the menu is open MenuStop is 1 and a click on the window leaves the flashing running;
    // once closed, the same click stops it.
    Q_EMIT f.tray.menuOpened();
    QCOMPARE(a.MenuStop, 1);
    a.windowClicked();
    QVERIFY(a.flashing());
    Q_EMIT f.tray.menuClosed();
    QCOMPARE(a.MenuStop, 0);
    a.windowClicked();
    QVERIFY(!a.flashing());
}

void TestTrayHandler::balloonEnds_data()
{
    QTest::addColumn<bool>("clicked");
    QTest::addColumn<bool>("networkDown");
    QTest::addColumn<bool>("newsUser");
    QTest::addColumn<bool>("chushi");
    QTest::addColumn<TrayImage>("image");
    QTest::addColumn<QString>("tip");
    QTest::addColumn<bool>("refresher");
    // The tip restored in most rows; only a time-out for a new user who is signed in shows the
    // online tip.
    const QString balloonTip = u"QUINDO"_s;
    QTest::newRow("time-out") << false << false << false << true << TrayImage::Online << balloonTip << true;
    QTest::newRow("time-out, new user signed in")
        << false << false << true << true << TrayImage::Online << u"QUINDO 在线"_s << true;
    QTest::newRow("time-out, new user before sign-in")
        << false << false << true << false << TrayImage::Online << u"QUINDO"_s << true;
    QTest::newRow("click, new user") << true << false << true << true << TrayImage::Online << balloonTip << true;
    // With the network down the refresher stays stopped, the down image shows, and the tip depends
    // on whether the balloon was clicked.
    QTest::newRow("time-out, network down")
        << false << true << false << true << TrayImage::NetworkDown << TrayHandler::NetworkDownTip << false;
    QTest::newRow("click, network down") << true << true << false << true << TrayImage::NetworkDown
                                         << TrayHandler::OfflineTip << false;
}

void TestTrayHandler::balloonEnds()
{
    QFETCH(bool, chushi);
    QFETCH(TrayImage, image);
    QFETCH(QString, tip);
    QFETCH(bool, refresher);
    QFETCH(bool, clicked);
    QFETCH(bool, networkDown);
    QFETCH(bool, newsUser);
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    f.NewsUser = newsUser;
    f.Chushi = chushi;
    if (networkDown)
        f.NetstatStr = u"1"_s;
    // Stopped so the check sees whether ending the balloon starts it again.
    a.Timer2()->stop();
    // An error balloon opens and sets dkqp to 1; both marks are set by hand, so the test checks
    // that ending the balloon clears all three.
    QVERIFY(f.trayico->TrayBalloon(u"QUINDO"_s, u"当前尚未连接网络,请查看修复!"_s, platform::BalloonKind::Error, 5000));
    QCOMPARE(f.trayico->dkqp, 1);
    a.biaojiqipao = 1;
    a.biaojiqipao1 = 1;

    f.tray.endBalloon(clicked);

    QCOMPARE(f.tray.image(), image);
    QCOMPARE(f.tray.tip(), tip);
    QCOMPARE(a.Timer2()->isActive(), refresher);
    QCOMPARE(a.biaojiqipao, 0);
    QCOMPARE(a.biaojiqipao1, 0);
    QCOMPARE(f.trayico->dkqp, 0);
    // NewsUser survives only a click or a downed network; a time-out with the network up clears
    // it.
    QCOMPARE(f.NewsUser, newsUser && (clicked || networkDown));
}

void TestTrayHandler::balloonTakenDownEndsItsMarks()
{
    // A balloon that goes away without time-out or click (the icon removed)
    // leaves no mark that would keep the refresher paused.
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    // A visitor balloon sets biaojiqipao1; removing the icon must clear it along with the other
    // marks and keep the refresher running.
    a.showqipao(u"1"_s, u"a"_s, u"1.1.1.1"_s, u"u"_s);
    QCOMPARE(a.biaojiqipao1, 1);
    f.trayico->TrayDelete();
    QCOMPARE(a.biaojiqipao, 0);
    QCOMPARE(a.biaojiqipao1, 0);
    QCOMPARE(f.trayico->dkqp, 0);
    QVERIFY(a.Timer2()->isActive());
}

void TestTrayHandler::trayRestart()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    // A YNOline of "2" leads to the Away image once the tray comes back.
    f.YNOline = u"2"_s;
    a.Timer2()->stop();
    Q_EMIT f.tray.trayRestarted();
    // The icon is removed once and added back, and the stopped refresher runs again.
    QCOMPARE(f.tray.removals, 1);
    QVERIFY(f.tray.present);
    QCOMPARE(f.tray.image(), TrayImage::Away);
    QCOMPARE(f.tray.tip(), u"QUINDO"_s);
    QVERIFY(a.Timer2()->isActive());
}

void TestTrayHandler::startupBalloonLeavesNoMark()
{
    tests::AlertFixture f;
    // A balloon with an empty message is refused, sets no mark and records no balloon.
    QVERIFY(!f.trayico->TrayBalloon(u"QUINDO"_s, QString(), platform::BalloonKind::Information, 5000));
    QCOMPARE(f.trayico->dkqp, 0);
    QVERIFY(f.tray.balloons.empty());
}

// Runs the slots under an application; the moc include is needed for the Q_OBJECT class declared
// here.
QTEST_MAIN(TestTrayHandler)
#include "tst_trayhandler.moc"
