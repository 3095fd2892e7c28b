// The two things agents asked for: the new-conversation alert again every
// 30 s until they attend to it, and on coming back from away a balloon that
// counts what came meanwhile. Both are off until their entries are ticked.

#include "alertfixture.h"
#include "alerts/alertdispatch.h"
#include "alerts/alertfollowup.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo;

class TestAlertFollowUp : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void repeatOffByDefault();
    void repeatUntilAttended_data();
    void repeatUntilAttended();
    void summary_data();
    void summary();
};

namespace {

void message(tests::AlertFixture &f, const QString &name)
{
    f.alerts->xiaoxi_tishi(u"1"_s, name, u"北京"_s, u"1"_s, u"你好"_s, u"0"_s);
}

} // namespace

void TestAlertFollowUp::repeatOffByDefault()
{
    tests::AlertFixture f;
    message(f, u"访客A"_s);
    QVERIFY(!f.alerts->followUp()->repeatTimer()->isActive());
    f.alerts->followUp()->repeatTick();
    QVERIFY(f.tray.balloons.empty());
    QVERIFY(!f.alerts->flashing());
}

void TestAlertFollowUp::repeatUntilAttended_data()
{
    QTest::addColumn<QString>("attention");
    QTest::newRow("window clicked") << u"click"_s;
    QTest::newRow("conversation opened (StopIm)") << u"StopIm"_s;
    QTest::newRow("all cleared") << u"qing_kong"_s;
}

void TestAlertFollowUp::repeatUntilAttended()
{
    QFETCH(QString, attention);
    tests::AlertFixture f;
    f.repeatAlert.setChecked(true);
    auto *followUp = f.alerts->followUp();
    QCOMPARE(followUp->repeatTimer()->interval(), 30000);

    message(f, u"访客A"_s);
    message(f, u"访客B"_s);
    message(f, u"访客A"_s);
    QVERIFY(followUp->repeatTimer()->isActive());
    QCOMPARE(followUp->waitingConversations(), 2);

    // Nobody looked: the message alert comes again, with a balloon.
    followUp->repeatTick();
    QVERIFY(f.alerts->flashing());
    QCOMPARE(f.alerts->Tell, u"消息"_s);
    QCOMPARE(f.tray.balloons.size(), 1u);
    QCOMPARE(f.tray.balloons.back().text, u"有 2 个对话等待回复"_s);
    QVERIFY(followUp->repeatTimer()->isActive());

    if (attention == u"click")
        f.alerts->windowClicked();
    else if (attention == u"StopIm")
        f.alerts->StopIm();
    else
        f.alerts->qing_kong();
    QVERIFY(!followUp->repeatTimer()->isActive());
    QCOMPARE(followUp->waitingConversations(), 0);
    followUp->repeatTick();
    QCOMPARE(f.tray.balloons.size(), 1u);

    // Turned off while repeating: the next tick stops it.
    message(f, u"访客C"_s);
    QVERIFY(followUp->repeatTimer()->isActive());
    f.repeatAlert.setChecked(false);
    followUp->repeatTick();
    QVERIFY(!followUp->repeatTimer()->isActive());
    QCOMPARE(f.tray.balloons.size(), 1u);
}

void TestAlertFollowUp::summary_data()
{
    QTest::addColumn<QString>("leftAs");
    QTest::addColumn<bool>("ticked");
    QTest::addColumn<QString>("balloon"); // empty: none
    QTest::newRow("away") << u"2"_s << true << u"离开期间收到 2 个对话、3 条消息"_s;
    QTest::newRow("idle, invisible") << u"0"_s << true << u"离开期间收到 2 个对话、3 条消息"_s;
    QTest::newRow("off") << u"2"_s << false << QString();
}

void TestAlertFollowUp::summary()
{
    QFETCH(QString, leftAs);
    QFETCH(bool, ticked);
    QFETCH(QString, balloon);
    tests::AlertFixture f;
    f.awaySummary.setChecked(ticked);

    // What came while online is not counted.
    message(f, u"访客Z"_s);
    f.YNOline = leftAs;
    f.alerts->presenceChanged(leftAs);
    message(f, u"访客A"_s);
    message(f, u"访客B"_s);
    message(f, u"访客A"_s);
    QCOMPARE(f.alerts->followUp()->awayMessages(), 3);
    QVERIFY(f.tray.balloons.empty());

    f.YNOline = u"1"_s;
    f.alerts->presenceChanged(u"1"_s);
    if (balloon.isEmpty()) {
        QVERIFY(f.tray.balloons.empty());
    } else {
        QCOMPARE(f.tray.balloons.size(), 1u);
        QCOMPARE(f.tray.balloons.back().text, balloon);
    }
    // Counted once: staying online shows nothing more.
    f.alerts->presenceChanged(u"1"_s);
    QCOMPARE(f.tray.balloons.size(), balloon.isEmpty() ? 0u : 1u);

    // Away and back with nothing meanwhile: no balloon.
    f.alerts->presenceChanged(u"2"_s);
    f.alerts->presenceChanged(u"1"_s);
    QCOMPARE(f.tray.balloons.size(), balloon.isEmpty() ? 0u : 1u);
}

QTEST_MAIN(TestAlertFollowUp)
#include "tst_alertfollowup.moc"
