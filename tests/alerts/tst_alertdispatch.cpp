/*
 * Unit tests for AlertDispatch built on AlertFixture. The tray flashing is covered as a two-phase
 * machine on TimeA and TimeB, with Timer2 bringing the presence picture back. Also covered:
 * visitor balloons, the corner tip cards, the conversation prompt and its text, the window shake
 * on Timerzd1 and Timerzd2, and shutdown. Most tests call the timer slots directly and check the
 * fake icon, the fake page and the fixture's records between steps. Only timersDriveTheFlashing
 * lets real timers run.
 */
#include "alertfixture.h"
#include "alerts/messagetext.h"

#include <QTest>

using namespace quindo;
using namespace quindo::alerts;
using namespace Qt::StringLiterals;
using platform::TrayImage;

// Lets TrayImage be a test data column and be read back with QFETCH.
Q_DECLARE_METATYPE(platform::TrayImage)

namespace {

// Reads the four alert-mode entries in menu order. For example, only ts3 ticked gives "0010".
QString ticks(const tests::AlertFixture &f)
{
    QString result;
    for (const QAction *entry : { &f.ts1, &f.ts2, &f.ts3, &f.ts4 })
        result += entry->isChecked() ? u'1' : u'0';
    return result;
}

} // namespace

class TestAlertDispatch : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void alertMode_data();
    void alertMode();
    void stripTags_data();
    void stripTags();
    void promptText_data();
    void promptText();
    void openConversationLeftOut_data();
    void openConversationLeftOut();
    void flashPhases_data();
    void flashPhases();
    void newFlashRestartsFromFirstPhase();
    void flashStandsStillWhileNetworkDown();
    void closingWindowKeepsTaskbarAndIcon();
    void attentionStopsAlerts_data();
    void attentionStopsAlerts();
    void refresherComesBack_data();
    void refresherComesBack();
    void visitorBalloon_data();
    void visitorBalloon();
    void balloonUpTakesNoSecond();
    void cornerTip_data();
    void cornerTip();
    void flashRaisesTipCount_data();
    void flashRaisesTipCount();
    void clearingEverything();
    void shakeEndsWhereItStarted_data();
    void shakeEndsWhereItStarted();
    void shakeAtTopEdge();
    void exitingStopsEverything();
    void timersDriveTheFlashing();
};

// Modes 3 and 4 leave only their own entry ticked. Modes 0 and 5 keep the fixture's start state.
void TestAlertDispatch::alertMode_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("expected");
    QTest::newRow("3 alone") << 3 << u"0010"_s;
    QTest::newRow("4 alone") << 4 << u"0001"_s;
    QTest::newRow("5 changes nothing") << 5 << u"1000"_s;
    QTest::newRow("0 changes nothing") << 0 << u"1000"_s;
}

void TestAlertDispatch::alertMode()
{
    QFETCH(int, mode);
    QFETCH(QString, expected);
    tests::AlertFixture f;
    f.alerts->tishi(mode);
    QCOMPARE(ticks(f), expected);
}

void TestAlertDispatch::stripTags_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");
    // The rows expect a '<' to open a tag that the next '>' closes. A '>' with no '<' before it
    // stays, and an unclosed '<' stays. In "<a<b>c>d" everything from the first '<' to the first
    // '>' goes.
    QTest::newRow("tags") << u"a<b>c<i>d"_s << u"acd"_s;
    QTest::newRow("no tags") << u"plain"_s << u"plain"_s;
    QTest::newRow("'>' before the first '<'") << u"x>y>z<w"_s << u"x>y>z<w"_s;
    QTest::newRow("'>' before a whole tag") << u"a>b<c>d"_s << u"a>bd"_s;
    QTest::newRow("nested opening") << u"<a<b>c>d"_s << u"c>d"_s;
    QTest::newRow("unclosed") << u"ab<cd"_s << u"ab<cd"_s;
    QTest::newRow("only closings") << u">>>"_s << u">>>"_s;
    QTest::newRow("empty") << QString() << QString();
    // "><" repeated 100,000 times keeps only the leading '>' and the final unclosed '<', because
    // every "<>" in between is removed. The two long rows also check that long input is handled.
    QTest::newRow("hostile run") << u"><"_s.repeated(100000) << u"><"_s;
    QTest::newRow("many tags") << u"<b>x"_s.repeated(50000) << u"x"_s.repeated(50000);
}

void TestAlertDispatch::stripTags()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    const QString stripped = StripTags(text);
    QCOMPARE(stripped, expected);
    // Removing tags can only shorten the text.
    QVERIFY(stripped.size() <= text.size());
}

void TestAlertDispatch::promptText_data()
{
    QTest::addColumn<QString>("neirong");
    QTest::addColumn<QString>("shown");
    // "hello world!!" has 13 characters, so it becomes the first 11 plus "..". Nothing is
    // replaced; only the length limit changes it.
    QTest::newRow("coloured span") << u"<span style=\"color:#ff0000\">hello world!!</span>"_s << u"hello world.."_s;
    QTest::newRow("text before the colour") << u"<p><span style=\"color:#0a0\">hi</span></p>"_s << u"hi"_s;
    // The rows expect the shown text to start after the first '>', with any later tags removed and
    // the length then limited to 12.
    QTest::newRow("up to the first '>'") << u"a>b"_s << u"b"_s;
    QTest::newRow("12 characters stay") << u"abcdefghijkl"_s << u"abcdefghijkl"_s;
    QTest::newRow("13 are shortened") << u"abcdefghijklm"_s << u"abcdefghijk.."_s;
    QTest::newRow("'>' before '<' after the first '>'") << u"x>y>z<w"_s << u"y>z<w"_s;
    QTest::newRow("tags inside the span") << u"<span>a<b>b</b>c</span>tail"_s << u"abc"_s;
    // Ten digits and a surrogate pair make 12 UTF-16 units. Cutting to 11 would split the emoji,
    // so the expected text stops after the digits.
    QTest::newRow("no character cut in half") << u"0123456789\U0001F600xyz"_s << u"0123456789.."_s;
    QTest::newRow("script stays text") << u"<span>x</span><script>alert(1)</script>"_s << u"x"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestAlertDispatch::promptText()
{
    QFETCH(QString, neirong);
    tests::AlertFixture f;
    // The last argument "0" marks a conversation other than the open one, so a prompt row is
    // always expected.
    f.alerts->xiaoxi_tishi(u"42"_s, u"访客A"_s, u"北京"_s, u"1"_s, neirong, u"0"_s);
    QFETCH(QString, shown);
    QCOMPARE(f.alerts->liaotian_neirong, shown);
    QCOMPARE(f.promptRows.size(), 1);
    QCOMPARE(f.promptRows.front(), (QStringList{ u"42"_s, u"访客A"_s, u"北京"_s, u"1"_s, shown }));
}

void TestAlertDispatch::openConversationLeftOut_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("ifDangqian");
    QTest::addColumn<bool>("added");
    // In modes 1 and 2 a message for the open conversation ("1") adds no row. " 1 " and "1.0" also
    // count as open, while "abc" does not. Modes 3 and 4 add the row either way.
    QTest::newRow("mode 1, open") << 1 << u"1"_s << false;
    QTest::newRow("mode 2, open with blanks") << 2 << u" 1 "_s << false;
    QTest::newRow("mode 2, open as 1.0") << 2 << u"1.0"_s << false;
    QTest::newRow("mode 3, open") << 3 << u"1"_s << true;
    QTest::newRow("mode 4, open") << 4 << u"1"_s << true;
    QTest::newRow("mode 1, another") << 1 << u"0"_s << true;
    QTest::newRow("mode 1, not a number") << 1 << u"abc"_s << true;
}

void TestAlertDispatch::openConversationLeftOut()
{
    QFETCH(int, mode);
    QFETCH(QString, ifDangqian);
    QFETCH(bool, added);
    tests::AlertFixture f;
    f.alerts->tishi(mode);
    f.alerts->xiaoxi_tishi(u"1"_s, u"n"_s, u"d"_s, u"2"_s, u"text"_s, ifDangqian);
    QCOMPARE(f.promptRows.size(), added ? 1 : 0);
}

void TestAlertDispatch::flashPhases_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("tell");
    QTest::addColumn<TrayImage>("firstImage");
    QTest::addColumn<QString>("firstTip");
    QTest::addColumn<TrayImage>("secondImage");
    QTest::addColumn<QString>("secondTip");
    // Each kind sets Tell and a pair of icon looks. The first phase shows the first image and tip,
    // the second phase the second. A message alternates between Online and Blank with no tip.
    QTest::newRow("message") << 1 << u"消息"_s << TrayImage::Online << QString() << TrayImage::Blank << QString();
    QTest::newRow("call") << 2 << u"电话"_s << TrayImage::Telephone << u"您有新的来电，请注意回电!"_s
                          << TrayImage::Online << QString();
    QTest::newRow("fans") << 3 << u"群"_s << TrayImage::Fans << u"收到微信粉丝消息"_s << TrayImage::Online
                          << u"收到微信粉丝消息"_s;
}

void TestAlertDispatch::flashPhases()
{
    QFETCH(int, kind);
    QFETCH(QString, tell);
    QFETCH(TrayImage, firstImage);
    QFETCH(QString, firstTip);
    QFETCH(TrayImage, secondImage);
    QFETCH(QString, secondTip);
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    // The second argument is the stacked count that flashRaisesTipCount varies. A new flash is
    // expected to set the counters to 1, start TimeA and stop the refresher, so it cannot put the
    // presence picture back mid-flash.
    a.shanshuo(kind, 0);
    QCOMPARE(a.Tell, tell);
    QCOMPARE(a.biaojis, 1);
    QCOMPARE(f.MessageSho, 1);
    QCOMPARE(a.Nessages, 1);
    QVERIFY(a.TimeA()->isActive());
    QVERIFY(!a.Timer2()->isActive());

    // Each phase stops its own timer and starts the other's, and calls ops.flash once. Two ticks
    // therefore give two flashes.
    a.TimeA_Timer();
    QCOMPARE(f.tray.image(), firstImage);
    QCOMPARE(f.tray.tip(), firstTip);
    QVERIFY(!a.TimeA()->isActive());
    QVERIFY(a.TimeB()->isActive());

    a.TimeB_Timer();
    QCOMPARE(f.tray.image(), secondImage);
    QCOMPARE(f.tray.tip(), secondTip);
    QVERIFY(a.TimeA()->isActive());
    QVERIFY(!a.TimeB()->isActive());
    QCOMPARE(f.flashes, 2);
}

void TestAlertDispatch::newFlashRestartsFromFirstPhase()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    a.shanshuo(2, 0);
    a.TimeA_Timer(); // now in the second phase

    // Kind 0 is ignored while flashing. Kind 1 restarts the machine from TimeA.
    a.shanshuo(0, 0); // another kind while flashing: nothing
    QCOMPARE(a.Tell, u"电话"_s);
    QCOMPARE(f.MessageSho, 1);
    QVERIFY(a.TimeB()->isActive());

    a.shanshuo(1, 0);
    QCOMPARE(a.Tell, u"消息"_s);
    QVERIFY(a.TimeA()->isActive());
    QVERIFY(!a.TimeB()->isActive());
}

void TestAlertDispatch::flashStandsStillWhileNetworkDown()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    a.shanshuo(2, 0);
    a.TimeA_Timer();
    const auto looks = f.tray.looks.size();

    // With NetstatStr "1" the B tick changes no look and restarts only itself. An empty value lets
    // the next tick go on to the first phase again.
    f.NetstatStr = u"1"_s;
    a.TimeB_Timer();
    QCOMPARE(f.tray.looks.size(), looks);
    QCOMPARE(f.tray.image(), TrayImage::Telephone);
    QVERIFY(a.TimeB()->isActive());
    QVERIFY(!a.TimeA()->isActive());

    f.NetstatStr = QString();
    a.TimeB_Timer();
    QCOMPARE(f.tray.image(), TrayImage::Online);
    QVERIFY(a.TimeA()->isActive());
}

void TestAlertDispatch::closingWindowKeepsTaskbarAndIcon()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    a.shanshuo(2, 0);
    // With Unloame set, the A tick is expected to skip the taskbar flash and leave the icon on the
    // presence picture, yet still move on to TimeB.
    f.Unloame = true;
    a.TimeA_Timer();
    QCOMPARE(f.flashes, 0);
    QCOMPARE(f.tray.image(), TrayImage::Online);
    QVERIFY(a.TimeB()->isActive());
}

void TestAlertDispatch::attentionStopsAlerts_data()
{
    QTest::addColumn<QString>("way");
    QTest::addColumn<bool>("stops");
    // Every way ends the flashing except a window click while the tray menu is open.
    QTest::newRow("StopIm") << u"StopIm"_s << true;
    QTest::newRow("click on the window") << u"window"_s << true;
    QTest::newRow("click while the tray menu is open") << u"window, menu open"_s << false;
    QTest::newRow("left click on the icon") << u"icon"_s << true;
    QTest::newRow("qing_kong") << u"qing_kong"_s << true;
}

void TestAlertDispatch::attentionStopsAlerts()
{
    QFETCH(QString, way);
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    f.window.show();
    a.shanshuo(1, 0);
    a.TimeA_Timer();
    // The second tick leaves the blank message look, so the test can see the presence picture come
    // back.
    a.TimeB_Timer(); // blank icon
    const int restores = f.presenceRestores;

    if (way == u"StopIm") {
        a.StopIm();
    } else if (way.startsWith(u"window")) {
        if (way.endsWith(u"menu open"))
            Q_EMIT f.tray.menuOpened();
        a.windowClicked();
    } else if (way == u"icon") {
        Q_EMIT f.tray.clicked();
    } else {
        a.qing_kong();
    }

    QFETCH(bool, stops);
    QCOMPARE(a.flashing(), !stops);
    QCOMPARE(a.biaojis, stops ? 0 : 1);
    if (!stops)
        return;
    // The refresher brings the presence picture back at its next tick.
    QVERIFY(a.Timer2()->isActive());
    // The refresher tick calls gaibianchuangtai, which sets the fixture's Online picture and tip.
    a.Timer2_Timer();
    QVERIFY(f.presenceRestores > restores);
    QCOMPARE(f.tray.image(), TrayImage::Online);
    QCOMPARE(f.tray.tip(), u"QUINDO 在线"_s);
}

void TestAlertDispatch::refresherComesBack_data()
{
    QTest::addColumn<bool>("balloonRequested");
    QTest::addColumn<bool>("networkDown");
    QTest::addColumn<bool>("resumed");
    // After StopIm the refresher resumes only when no visitor balloon is marked and the network is
    // up.
    QTest::newRow("nothing pending") << false << false << true;
    QTest::newRow("visitor balloon up") << true << false << false;
    QTest::newRow("network down") << false << true << false;
}

void TestAlertDispatch::refresherComesBack()
{
    QFETCH(bool, balloonRequested);
    QFETCH(bool, networkDown);
    QFETCH(bool, resumed);
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    a.shanshuo(1, 0);
    a.biaojiqipao1 = balloonRequested ? 1 : 0;
    if (networkDown)
        f.NetstatStr = u"1"_s;
    a.StopIm();
    QCOMPARE(a.Timer2()->isActive(), resumed);
}

void TestAlertDispatch::visitorBalloon_data()
{
    QTest::addColumn<bool>("showMessage");
    QTest::addColumn<QString>("presence");
    QTest::addColumn<bool>("flashing");
    QTest::addColumn<bool>("exiting");
    QTest::addColumn<bool>("shown");
    // Presence "1" and "2" show a balloon, and "7" does not. Balloons switched off, a running
    // flash or a program exit also suppress it.
    QTest::newRow("online") << true << u"1"_s << false << false << true;
    QTest::newRow("away") << true << u"2"_s << false << false << true;
    QTest::newRow("balloons switched off") << false << u"1"_s << false << false << false;
    QTest::newRow("unknown presence") << true << u"7"_s << false << false << false;
    QTest::newRow("during a flashing alert") << true << u"1"_s << true << false << false;
    QTest::newRow("program exits") << true << u"1"_s << false << true << false;
}

void TestAlertDispatch::visitorBalloon()
{
    QFETCH(bool, showMessage);
    QFETCH(bool, exiting);
    QFETCH(bool, flashing);
    QFETCH(QString, presence);
    QFETCH(bool, shown);
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    f.ShowMessage.setChecked(showMessage);
    f.EXits = exiting;
    // The page element starts at "9", so clearing it when the balloon ends is visible.
    f.view.elements.insert(u"newssjs"_s, { { platform::ElementProperty::Value, u"9"_s } });
    if (flashing)
        a.shanshuo(1, 0);
    const bool refresherBefore = a.Timer2()->isActive();

    a.showqipao(presence, u"小王"_s, u"1.2.3.4"_s, u"http://a.example/"_s);

    // The presence code is stored whether or not a balloon shows.
    QCOMPARE(f.YNOline, presence);
    QCOMPARE(f.tray.balloons.size(), size_t(shown ? 1 : 0));
    QCOMPARE(a.biaojiqipao, shown ? 1 : 0);
    QCOMPARE(a.biaojiqipao1, shown ? 1 : 0);
    QCOMPARE(f.trayico->dkqp, shown ? 1 : 0);
    if (!shown) {
        // Nothing is left behind that would keep the presence picture away.
        QCOMPARE(a.Timer2()->isActive(), refresherBefore);
        a.StopIm();
        QVERIFY(a.Timer2()->isActive());
        return;
    }
    const auto &balloon = f.tray.balloons.front();
    QCOMPARE(balloon.title, u"QUINDO"_s);
    // Address, then name, then the page address after a CR LF. The timeout is the same 5000 ms as
    // at start-up.
    QCOMPARE(balloon.text, u"来自 1.2.3.4 的访客 小王 进入网站!\r\nhttp://a.example/"_s);
    QCOMPARE(balloon.timeoutMs, 5000);
    QVERIFY(!a.Timer2()->isActive());

    // Ending the balloon is expected to clear all three balloon marks, clear the page element and
    // restart the refresher.
    f.tray.endBalloon();
    QCOMPARE(a.biaojiqipao, 0);
    QCOMPARE(a.biaojiqipao1, 0);
    QCOMPARE(f.trayico->dkqp, 0);
    QVERIFY(a.Timer2()->isActive());
    QCOMPARE(f.view.elements.value(u"newssjs"_s).value(platform::ElementProperty::Value), QString());
}

void TestAlertDispatch::balloonUpTakesNoSecond()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    a.showqipao(u"1"_s, u"a"_s, u"1.1.1.1"_s, u"u"_s);
    a.showqipao(u"1"_s, u"b"_s, u"2.2.2.2"_s, u"u"_s);
    QCOMPARE(f.tray.balloons.size(), size_t(1));
    QCOMPARE(a.biaojiqipao1, 1);
    // Ending with true also clears the mark that blocked the second balloon.
    f.tray.endBalloon(true);
    QCOMPARE(a.biaojiqipao1, 0);
}

void TestAlertDispatch::cornerTip_data()
{
    QTest::addColumn<bool>("waitingUp");
    QTest::addColumn<int>("ztbj");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("calls");
    QTest::addColumn<int>("count");
    // Kind 1 shows a fixed text card, unless the text contains the WeChat marker past its first
    // character, in which case the WeChat card shows. Kind 2 shows a waiting card for one customer
    // with the fixture's nickname. Other kinds only close the tip. While a waiting card is up, the
    // only effect is a count of 2.
    QTest::newRow("telephone card") << false << 1 << u"有1个新电话！"_s
                                    << QStringList{ u"tip.close"_s, u"fixed:有1个新电话！"_s } << -1;
    QTest::newRow("WeChat after the first character")
        << false << 1 << u"有微信消息"_s << QStringList{ u"tip.close"_s, u"wechat"_s } << -1;
    QTest::newRow("WeChat at the start") << false << 1 << u"微信"_s << QStringList{ u"tip.close"_s, u"fixed:微信"_s }
                                         << -1;
    QTest::newRow("waiting customers") << false << 2 << QString() << QStringList{ u"tip.close"_s, u"waiting:1:小林"_s }
                                       << -1;
    QTest::newRow("other kind only closes") << false << 7 << QString() << QStringList{ u"tip.close"_s } << -1;
    QTest::newRow("waiting card up: count only") << true << 1 << u"有1条新消息！"_s << QStringList{} << 2;
}

void TestAlertDispatch::cornerTip()
{
    QFETCH(bool, waitingUp);
    QFETCH(int, ztbj);
    QFETCH(QString, text);
    QFETCH(QStringList, calls);
    QFETCH(int, count);
    tests::AlertFixture f;
    f.waitingCardUp = waitingUp;
    f.alerts->showtishi1(ztbj, text);
    QCOMPARE(f.calls, calls);
    QCOMPARE(f.tipCount, count);
}

void TestAlertDispatch::flashRaisesTipCount_data()
{
    QTest::addColumn<bool>("blinking");
    QTest::addColumn<int>("stacked");
    QTest::addColumn<bool>("mode4");
    QTest::addColumn<int>("count");
    // A blinking card is raised to 2. A stacked call or mode 4 only repaints it with 1. Without a
    // blinking card no count is sent.
    QTest::newRow("raised") << true << 0 << false << 2;
    QTest::newRow("stacked call: repainted") << true << 1 << false << 1;
    QTest::newRow("mode 4: repainted") << true << 0 << true << 1;
    QTest::newRow("no card") << false << 0 << false << -1;
}

void TestAlertDispatch::flashRaisesTipCount()
{
    QFETCH(bool, blinking);
    QFETCH(bool, mode4);
    QFETCH(int, stacked);
    QFETCH(int, count);
    tests::AlertFixture f;
    f.blinking = blinking;
    if (mode4)
        f.alerts->tishi(4);
    f.alerts->shanshuo(1, stacked);
    QCOMPARE(f.tipCount, count);
}

void TestAlertDispatch::clearingEverything()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    a.shanshuo(3, 0);
    // qing_kong is expected to reset this counter to 1, stop the flashing, close the tip and
    // restart the refresher. Its last page script is the clear_sound call.
    a.biaojitiaoshu = 5;
    a.qing_kong();
    QVERIFY(!a.flashing());
    QVERIFY(a.Timer2()->isActive());
    QCOMPARE(a.biaojitiaoshu, 1);
    QVERIFY(f.called(u"tip.close"_s));
    QVERIFY(f.presenceRestores > 0);
    QCOMPARE(f.view.scripts.back().code, u"qdclient.clear_sound()"_s);
}

void TestAlertDispatch::shakeEndsWhereItStarted_data()
{
    QTest::addColumn<bool>("maximised");
    QTest::addColumn<int>("steps");
    // Both window states with step counts from none to 21 give 18 rows.
    for (bool maximised : { false, true }) {
        for (int steps : { 0, 1, 2, 3, 4, 7, 19, 20, 21 }) {
            QTest::addRow("%s, %d steps", maximised ? "maximised" : "normal", steps) << maximised << steps;
        }
    }
}

void TestAlertDispatch::shakeEndsWhereItStarted()
{
    QFETCH(bool, maximised);
    QFETCH(int, steps);
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    if (maximised)
        f.window.showMaximized();
    else
        f.window.show();
    const QPoint start = f.window.pos();
    const QRect viewStart = f.view.rect;

    // Zhendong1 starts the shake, each Timerzd1 tick is one step, and Timerzd2 ends it. A
    // maximised window cannot move, so only the page view is shifted.
    a.Zhendong1();
    QVERIFY(a.shaking());
    for (int i = 0; i < steps; ++i) {
        a.Timerzd1_Timer();
        if (i == 0) {
            // The first step goes right: the window, or only the view of a
            // maximised window.
            QCOMPARE(f.window.pos().x() > start.x(), !maximised);
            QCOMPARE(f.view.rect.x() > viewStart.x(), maximised);
        }
        if (i == 4) {
            // A second shake under way keeps the place it ends at.
            a.Zhendong1();
        }
    }
    // The ending tick must restore the start place whatever number of steps ran before it.
    a.Timerzd2_Timer();

    QVERIFY(!a.shaking());
    QCOMPARE(f.window.pos(), start);
    QCOMPARE(f.view.rect, viewStart);
    // The view offset kept during the shake is back to zero.
    QCOMPARE(a.webViewOffset(), QPoint());
}

void TestAlertDispatch::shakeAtTopEdge()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    f.window.show();
    const int top = f.window.screen()->geometry().top();
    // The window is put 40 px above the screen's top edge. The shake is expected to mark it with
    // zdhide, bring it down to the edge, and leave it there after the shake rather than hide it
    // again.
    f.window.move(f.window.x(), top - 40); // docked behind the top edge
    a.Zhendong1();
    QCOMPARE(a.zdhide, 1);
    QCOMPARE(f.window.y(), top);
    a.Timerzd1_Timer();
    a.Timerzd2_Timer();
    QCOMPARE(a.zdhide, 0);
    QCOMPARE(f.window.y(), top);
}

void TestAlertDispatch::exitingStopsEverything()
{
    tests::AlertFixture f;
    AlertDispatch &a = *f.alerts;
    f.window.show();
    a.shanshuo(1, 0);
    a.Zhendong1();
    // Started by hand so the test can check that the exit also stops a timer this dispatcher did
    // not start.
    a.Timer19()->start();
    const QPoint place = f.window.pos();
    const auto looks = f.tray.looks.size();
    const auto calls = f.calls;

    // A single tick after the exit mark must stop all six timers. Every later call and signal must
    // then change nothing: no icon look, balloon, prompt row, recorded call, window move or page
    // script.
    f.appExiting = true;
    a.TimeA_Timer();
    for (QTimer *timer : { a.TimeA(), a.TimeB(), a.Timer2(), a.Timerzd1(), a.Timerzd2(), a.Timer19() })
        QVERIFY(!timer->isActive());

    a.TimeB_Timer();
    a.Timer2_Timer();
    a.Timerzd1_Timer();
    a.shanshuo(2, 0);
    a.showqipao(u"1"_s, u"a"_s, u"b"_s, u"c"_s);
    a.showtishi1(1, u"有1个新电话！"_s);
    a.xiaoxi_tishi(u"1"_s, u"n"_s, u"d"_s, u"1"_s, u"text"_s, u"0"_s);
    a.qing_kong();
    a.Zhendong1();
    Q_EMIT f.tray.clicked();
    Q_EMIT f.tray.hovered();

    QVERIFY(!a.flashing());
    QVERIFY(!a.shaking());
    QCOMPARE(f.tray.looks.size(), looks);
    QVERIFY(f.tray.balloons.empty());
    QVERIFY(f.promptRows.isEmpty());
    QCOMPARE(f.calls, calls);
    QCOMPARE(f.window.pos(), place);
    QVERIFY(f.view.scripts.empty());
}

void TestAlertDispatch::timersDriveTheFlashing()
{
    // The same machine on its own timers, with short intervals.
    tests::AlertFixture f;
    // Short real intervals, one per timer in the constructor's order. The QTRY macros poll up to
    // their default 5 s for the result.
    AlertDispatch::Intervals quick{ 5, 5, 1, 30, 5 };
    // A second dispatcher over the fixture's icon with its own context. Its presence restore sets
    // Away, which tells it apart from the fixture's Online.
    AlertContext context;
    context.window = &f.window;
    context.ops.flash = [&f] {
        ++f.flashes;
    };
    context.ops.gaibianchuangtai = [&f] {
        f.tray.setIcon(TrayImage::Away, u"presence"_s);
    };
    AlertDispatch a(*f.trayico, context, quick);
    f.window.show();
    const QPoint start = f.window.pos();

    a.shanshuo(1, 0);
    QTRY_VERIFY(f.flashes >= 3);
    QVERIFY(a.flashing());
    a.StopIm();
    // Away appears only once the refresher's own timer has fired after StopIm.
    QTRY_COMPARE(f.tray.image(), TrayImage::Away);

    a.Zhendong1();
    QTRY_VERIFY(!a.shaking());
    QCOMPARE(f.window.pos(), start);
}

// QTEST_MAIN creates the QApplication that the widgets need. The moc include is there because the
// test class with Q_OBJECT is declared in this .cpp.
QTEST_MAIN(TestAlertDispatch)
#include "tst_alertdispatch.moc"
