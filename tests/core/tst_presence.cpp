// The presence record: codes, the page calls, the tray look and tooltip,
// the online duration, the network reports.

#include "core/settings/presence.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo::core;

Q_DECLARE_METATYPE(std::optional<quindo::core::PresenceState>)

namespace {

const QDateTime SignedInAt(QDate(2024, 3, 1), QTime(9, 0), Qt::UTC);

} // namespace

class TestPresence : public QObject
{
    Q_OBJECT

private slots:
    void codes_data();
    void codes();
    void duration_data();
    void duration();
    void tooltip();
    void gaibianzt_data();
    void gaibianzt();
    void gaibianchuangtai();
    void startStatus();
    void networkReports();
    void getNet_data();
    void getNet();
};

void TestPresence::codes_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<std::optional<PresenceState>>("state");
    QTest::addColumn<QString>("call");
    QTest::addColumn<QString>("word");
    QTest::addColumn<QString>("entry");

    QTest::newRow("online") << u"1"_s << std::optional(PresenceState::Online) << u"chgzt(1)"_s << u" 在线"_s << u"zx"_s;
    QTest::newRow("away") << u"2"_s << std::optional(PresenceState::Away) << u"chgzt(2)"_s << u" 离开"_s << u"lk"_s;
    QTest::newRow("invisible") << u"0"_s << std::optional(PresenceState::Invisible) << u"chgzt(0)"_s << u" 隐身"_s
                               << u"ys"_s;
    QTest::newRow("other") << u"3"_s << std::optional<PresenceState>() << QString() << QString() << QString();
    QTest::newRow("padded") << u" 1"_s << std::optional<PresenceState>() << QString() << QString() << QString();
}

void TestPresence::codes()
{
    QFETCH(QString, code);
    QFETCH(std::optional<PresenceState>, state);
    QFETCH(QString, call);
    QFETCH(QString, word);
    QFETCH(QString, entry);

    QCOMPARE(presenceFromCode(code), state);
    if (!state)
        return;
    QCOMPARE(presenceCode(*state), code);
    QCOMPARE(chgztCall(*state), call);
    QCOMPARE(presenceWord(*state), word);
    QCOMPARE(trayEntryName(*state), entry);
}

void TestPresence::duration_data()
{
    QTest::addColumn<qint64>("seconds");
    QTest::addColumn<QString>("text");

    QTest::newRow("0") << qint64(0) << u"在线时长:00秒"_s;
    QTest::newRow("59 s") << qint64(59) << u"在线时长:59秒"_s;
    QTest::newRow("1 min") << qint64(60) << u"在线时长:01分00秒"_s;
    QTest::newRow("1 h 2 min 5 s") << qint64(3725) << u"在线时长:01时02分05秒"_s;
    QTest::newRow("23:59:59") << qint64(86399) << u"在线时长:23时59分59秒"_s;
    QTest::newRow("1 d 1 h 1 min 1 s") << qint64(90061) << u"在线:1天01时01分01秒"_s;
    QTest::newRow("12 d") << qint64(12 * 86400) << u"在线:12天00时00分00秒"_s;
    QTest::newRow("clock went back") << qint64(-5) << u"在线时长:00秒"_s;
}

void TestPresence::duration()
{
    QFETCH(qint64, seconds);
    QFETCH(QString, text);
    QCOMPARE(onlineDurationText(seconds), text);

    Presence presence;
    presence.setSigninTick(SignedInAt);
    QCOMPARE(presence.statusLines(SignedInAt.addSecs(seconds)), u"访客: 对话: 等待:\r\n"_s + text);
}

void TestPresence::tooltip()
{
    Presence presence;
    const QDateTime now = SignedInAt.addSecs(3725);
    presence.setSigninTick(SignedInAt);
    presence.setCounters({ u"3"_s, u"1"_s, u"0"_s });
    QCOMPARE(presence.tooltip(now), u"QUINDO "_s);

    presence.setSignedIn(u"demo"_s);
    presence.setDisplayName(u"小王"_s);
    QCOMPARE(
        presence.tooltip(now), u"QUINDO 小王 在线\r\n账号:demo\r\n访客:3 对话:1 等待:0\r\n在线时长:01时02分05秒"_s);
}

void TestPresence::gaibianzt_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("balloonUp");
    QTest::addColumn<std::optional<PresenceState>>("picture"); // none: the tray stays

    QTest::newRow("away") << u"2"_s << false << std::optional(PresenceState::Away);
    QTest::newRow("invisible") << u"0"_s << false << std::optional(PresenceState::Invisible);
    QTest::newRow("online") << u"1"_s << false << std::optional(PresenceState::Online);
    QTest::newRow("away under a balloon") << u"2"_s << true << std::optional<PresenceState>();
    QTest::newRow("other code") << u"5"_s << false << std::optional<PresenceState>();
}

void TestPresence::gaibianzt()
{
    QFETCH(QString, code);
    QFETCH(bool, balloonUp);
    QFETCH(std::optional<PresenceState>, picture);

    Presence presence;
    presence.setSigninTick(SignedInAt);
    presence.setSignedIn(u"demo"_s);
    const auto look = presence.gaibianzt(code, balloonUp, SignedInAt.addSecs(59));
    QCOMPARE(presence.YNOline(), code);
    QCOMPARE(look ? std::optional(look->picture) : std::nullopt, picture);
    if (look)
        QCOMPARE(look->tooltip,
            u"QUINDO "_s + presenceWord(*picture) + u"\r\n账号:demo\r\n访客: 对话: 等待:\r\n在线时长:59秒");
}

void TestPresence::gaibianchuangtai()
{
    Presence presence;
    const QDateTime now = SignedInAt.addSecs(1);
    auto look = presence.gaibianchuangtai(now);
    QVERIFY(look);
    QCOMPARE(look->picture, PresenceState::Online);
    QCOMPARE(look->tooltip, u"QUINDO "_s);

    presence.setSignedIn(u"demo"_s);
    (void)presence.gaibianzt(u"0"_s, true, now);
    look = presence.gaibianchuangtai(now);
    QVERIFY(look);
    QCOMPARE(look->picture, PresenceState::Invisible);
    QVERIFY(look->tooltip.startsWith(u"QUINDO  隐身\r\n账号:demo\r\n"));

    (void)presence.gaibianzt(u"7"_s, false, now);
    QVERIFY(!presence.gaibianchuangtai(now));
    QVERIFY(!presence.presenceCall());
}

void TestPresence::startStatus()
{
    Presence presence;
    QCOMPARE(presence.YNOline(), u"1"_s);
    QCOMPARE(presence.chosenStartStatus(), 0);
    QVERIFY(!presence.takeStartStatusCall());

    presence.chooseStartStatus(PresenceState::Invisible);
    QCOMPARE(presence.YNOline(), u"0"_s);
    QCOMPARE(presence.chosenStartStatus(), 3);
    QCOMPARE(presence.presenceCall(), std::optional(u"chgzt(0)"_s));
    QCOMPARE(presence.takeStartStatusCall(), std::optional(u"chgzt(0)"_s));
    QCOMPARE(presence.chosenStartStatus(), 0);
    QVERIFY(!presence.takeStartStatusCall());

    // Online needs no second call: the presence call already carries it.
    presence.chooseStartStatus(PresenceState::Online);
    QCOMPARE(presence.chosenStartStatus(), 1);
    QVERIFY(!presence.takeStartStatusCall());
    QCOMPARE(presence.chosenStartStatus(), 1);
}

void TestPresence::networkReports()
{
    Presence presence;
    QCOMPARE(presence.NetstatStr(), u"9"_s);
    QVERIFY(!presence.pandingwangluo(u"1"));
    QCOMPARE(presence.NetstatStr(), u"9"_s);

    auto notice = presence.pandingwangluo(u"0");
    QVERIFY(notice);
    QVERIFY(!notice->restored);
    QVERIFY(notice->error);
    QCOMPARE(notice->title, u"QUINDO"_s);
    QCOMPARE(notice->text, u"当前尚未连接网络,请查看修复!"_s);
    QCOMPARE(notice->durationMs, 5000);
    QCOMPARE(presence.NetstatStr(), u"1"_s);
    QVERIFY(presence.networkDown());

    QVERIFY(!presence.pandingwangluo(u"x"));
    notice = presence.pandingwangluo(u"1");
    QVERIFY(notice);
    QVERIFY(notice->restored);
    QVERIFY(!notice->error);
    QCOMPARE(notice->text, u"当前网络连接正常!"_s);
    QCOMPARE(presence.NetstatStr(), QString());
    QVERIFY(!presence.networkDown());
    QVERIFY(!presence.pandingwangluo(u"1"));
}

void TestPresence::getNet_data()
{
    QTest::addColumn<QString>("status");
    QTest::addColumn<bool>("up");
    QTest::addColumn<QString>("netstat");

    QTest::newRow("no status text") << QString() << false << QString();
    QTest::newRow("2") << u"2"_s << true << u"3"_s;
    QTest::newRow("1 with line break") << u" 1\r\n"_s << false << u"1"_s;
    QTest::newRow("other") << u"9"_s << false << QString();
}

void TestPresence::getNet()
{
    QFETCH(QString, status);
    QFETCH(bool, up);
    QFETCH(QString, netstat);

    Presence presence;
    QCOMPARE(presence.GetNet(status), up);
    QCOMPARE(presence.NetstatStr(), netstat);
}

QTEST_GUILESS_MAIN(TestPresence)
#include "tst_presence.moc"
