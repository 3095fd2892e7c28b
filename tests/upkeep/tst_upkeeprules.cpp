// The rules of the upkeep that need no service: the version comparison,
// the four notice lines, the links of the notice popups and the names a
// download may take.

#include "upkeep/maintenance.h"
#include "upkeep/noticepopup.h"
#include "upkeep/versioncheck.h"

#include <QTest>

using namespace Qt::StringLiterals;
using namespace quindo;
using upkeep::NoticePopup;
using upkeep::VersionVerdict;

class TestUpkeepRules : public QObject
{
    Q_OBJECT

private slots:
    void versions_data();
    void versions();
    void fourLines_data();
    void fourLines();
    void links_data();
    void links();
    void downloadNames_data();
    void downloadNames();
    void cornerPlace();
};

void TestUpkeepRules::versions_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("program");
    QTest::addColumn<VersionVerdict>("verdict");
    QTest::newRow("equal") << u"1.2.3"_s << u"1.2.3"_s << VersionVerdict::Same;
    QTest::newRow("newer revision") << u"1.2.4"_s << u"1.2.3"_s << VersionVerdict::Newer;
    QTest::newRow("newer minor, smaller revision") << u"1.3.0"_s << u"1.2.9"_s << VersionVerdict::Newer;
    QTest::newRow("numbers, not text") << u"1.10.0"_s << u"1.9.0"_s << VersionVerdict::Newer;
    QTest::newRow("older") << u"1.2.2"_s << u"1.2.3"_s << VersionVerdict::Older;
    QTest::newRow("older major") << u"0.9.9"_s << u"1.0.0"_s << VersionVerdict::Older;
    QTest::newRow("spaces around") << u" 1.2.4 "_s << u"1.2.3"_s << VersionVerdict::Newer;
    QTest::newRow("empty") << QString() << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("two numbers") << u"1.3"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("four numbers") << u"1.2.3.4"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("letters") << u"1.2.x"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("sign") << u"1.-2.3"_s << u"1.2.3"_s << VersionVerdict::Unreadable;
    QTest::newRow("program unreadable") << u"1.2.3"_s << QString() << VersionVerdict::Unreadable;
}

void TestUpkeepRules::versions()
{
    QFETCH(QString, service);
    QFETCH(QString, program);
    QTEST(upkeep::compareVersions(service, program), "verdict");
}

void TestUpkeepRules::fourLines_data()
{
    // Every character is 100 twips wide: 39 fit on the first line, 40 on
    // each of the others (a line takes characters while it is narrower than
    // its limit).
    QTest::addColumn<int>("length");
    QTest::addColumn<QList<int>>("lines");
    QTest::newRow("short") << 10 << QList<int>{10, 0, 0, 0};
    QTest::newRow("first line full") << 39 << QList<int>{39, 0, 0, 0};
    QTest::newRow("second line") << 50 << QList<int>{39, 11, 0, 0};
    QTest::newRow("all four") << 159 << QList<int>{39, 40, 40, 40};
    QTest::newRow("rest dropped") << 200 << QList<int>{39, 40, 40, 40};
}

void TestUpkeepRules::fourLines()
{
    QFETCH(int, length);
    QFETCH(QList<int>, lines);
    QString text;
    for (int i = 0; i < length; ++i)
        text.append(QChar(u'a' + i % 26));
    const auto filled = NoticePopup::fillLines(text, [](const QString &line) { return int(line.size()) * 100; });
    QString joined;
    for (int i = 0; i < 4; ++i) {
        QCOMPARE(filled[std::size_t(i)].size(), lines.at(i));
        joined += filled[std::size_t(i)];
    }
    // In order, nothing repeated.
    QCOMPARE(joined, text.left(joined.size()));
}

void TestUpkeepRules::links_data()
{
    QTest::addColumn<int>("link");
    QTest::addColumn<bool>("offer");
    QTest::addColumn<bool>("admin");
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("message");
    const QString w = u"http://web.example/lg?u=1"_s;
    const auto l3 = int(NoticePopup::Link::Label3), l4 = int(NoticePopup::Link::Label4);
    QTest::newRow("查看, administrator") << l3 << false << true << w + u"&b=1&ggi=G7"_s << QString();
    QTest::newRow("查看, user") << l3 << false << false << u"http://ad/"_s << QString();
    QTest::newRow("购买, administrator") << l3 << true << true << w + u"&b=0&ggi=G7"_s << QString();
    QTest::newRow("购买, user") << l3 << true << false << QString() << u"您的账号：(agent2)不是账户总管理员,不可操作!"_s;
    QTest::newRow("更多通知, administrator") << l4 << false << true << w + u"&b=2&ggi=G7"_s << QString();
    QTest::newRow("更多通知, user") << l4 << false << false << u"http://more/"_s << QString();
    QTest::newRow("查看详情, administrator") << l4 << true << true << w + u"&b=1&ggi=G7"_s << QString();
    QTest::newRow("查看详情, user") << l4 << true << false << u"http://ad/"_s << QString();
}

void TestUpkeepRules::links()
{
    QFETCH(int, link);
    QFETCH(bool, offer);
    QFETCH(bool, admin);
    QFETCH(QString, address);
    QFETCH(QString, message);
    const upkeep::NoticeAccount account{u"main1"_s, admin ? u"main1"_s : u"agent2"_s, u"http://web.example/lg?u=1"_s};
    const auto action = NoticePopup::linkAction(NoticePopup::Link(link), offer, account, u"G7"_s, u"http://ad/"_s,
                                                u"http://more/"_s);
    QCOMPARE(action.address.value_or(QString()), address);
    QCOMPARE(action.message, message);
    // A page without the account elements makes nobody the administrator.
    QVERIFY(!upkeep::NoticeAccount{}.isAdministrator());
}

void TestUpkeepRules::downloadNames_data()
{
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"report.pdf"_s << u"report.pdf"_s;
    QTest::newRow("absolute") << u"/etc/cron.d/job"_s << u"job"_s;
    QTest::newRow("climbing") << u"../../.bashrc"_s << u"bashrc"_s;
    QTest::newRow("windows path") << u"C:\\Windows\\System32\\evil.dll"_s << u"evil.dll"_s;
    QTest::newRow("device characters") << u"a<b>:c|d?.txt"_s << u"abcd.txt"_s;
    QTest::newRow("folder only") << u"/tmp/"_s << QString();
    QTest::newRow("dots only") << u".."_s << QString();
}

void TestUpkeepRules::downloadNames()
{
    QFETCH(QString, local);
    QTEST(upkeep::Maintenance::safeBaseName(local), "name");
}

void TestUpkeepRules::cornerPlace()
{
    // 100 twips from the right edge, the bottom 4 % of the height above the bottom.
    const QRect screen(0, 0, 1000, 800);
    QCOMPARE(NoticePopup::cornerPlace(screen, QSize(300, 200), 96.0), QPoint(1000 - 7 - 300, 800 - 32 - 200));
}

QTEST_MAIN(TestUpkeepRules)
#include "tst_upkeeprules.moc"
