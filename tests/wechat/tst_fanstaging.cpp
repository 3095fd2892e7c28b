// The staging of new followers' profiles: what it reads from a batch's
// answer, the order and values the fans get, and that staging beside a
// store file takes no lock of the store.

#include "../core/storefixture.h"
#include "core/store/localdb.h"
#include "core/store/storeworker.h"
#include "core/waiter.h"
#include "wechat/fanstaging.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>
#include <QTest>

#include <optional>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

QJsonObject profile(const QString &openid, const QJsonValue &sex = 1)
{
    return QJsonObject{ { u"openid"_s, openid }, { u"nickname"_s, QString(u"昵称 "_s + openid) }, { u"sex"_s, sex },
        { u"city"_s, u"广州"_s }, { u"subscribe_time"_s, 1500000000 }, { u"groupid"_s, 2 } };
}

QString answer(const QJsonArray &profiles)
{
    return QString::fromUtf8(QJsonDocument(QJsonObject{ { u"user_info_list"_s, profiles } }).toJson());
}

// Every read of `staging` once it has ended, in order of their tags.
QList<wechat::FanStaging::Read> allReads(wechat::FanStaging &staging)
{
    QList<wechat::FanStaging::Read> reads;
    while (staging.unread() > 0) {
        staging.waitForRead();
        reads.append(staging.takeReads());
    }
    std::sort(reads.begin(), reads.end(), [](const auto &a, const auto &b) { return a.tag < b.tag; });
    return reads;
}

} // namespace

class TestFanStaging : public QObject
{
    Q_OBJECT

private slots:
    void readsAndMovesIn_data();
    void readsAndMovesIn();
    void stagingTakesNoLockOfTheStore();
    void droppedWithReadsWaiting();
};

void TestFanStaging::readsAndMovesIn_data()
{
    QTest::addColumn<bool>("inPlace");
    QTest::addColumn<QStringList>("fresh");
    QTest::addColumn<QStringList>("expected");
    // All that was asked for, in order: oC and the refused or unreadable
    // batches' openids have no profile and are left out.
    const QStringList asked{ u"oA"_s, u"oB"_s, u"oC"_s, u"oD"_s, u"oE"_s, u"oF"_s, u"oG"_s };
    const QStringList inOrder{ u"oA"_s, u"oB"_s, u"oD"_s };
    // Some other order, or only some of them: looked up one by one.
    const QStringList other{ u"oD"_s, u"oC"_s, u"oB"_s, u"oA"_s };
    const QStringList otherMoved{ u"oD"_s, u"oB"_s, u"oA"_s };
    QTest::newRow("as asked, beside the store file") << false << asked << inOrder;
    QTest::newRow("as asked, in place (:memory:)") << true << asked << inOrder;
    QTest::newRow("another order, beside the store file") << false << other << otherMoved;
    QTest::newRow("another order, in place (:memory:)") << true << other << otherMoved;
}

void TestFanStaging::readsAndMovesIn()
{
    QFETCH(bool, inPlace);
    tests::StoreFixture file;
    core::LocalDb memory(u":memory:"_s);
    QVERIFY(memory.open());
    core::LocalDb &db = inPlace ? memory : *file.db;
    core::EventLoopWaiter waiter;
    core::StoreWorker worker(db, waiter);
    QCOMPARE(worker.hasThread(), !inPlace);
    std::optional<wechat::FanStaging> kept(std::in_place, worker);
    wechat::FanStaging &staging = *kept;

    // A profile nobody asked for and a second profile of one openid are
    // not taken; a blank sex is 0, one that is no number is left out.
    QJsonArray first{ profile(u"oA"_s), profile(u"oStranger"_s), profile(u"oB"_s, u" "_s), profile(u"oA"_s, 2) };
    const auto read = [&](qint64 tag, const QStringList &asked, const QString &text) {
        staging.read(tag, staging.place(asked), asked, text);
    };
    read(1, { u"oA"_s, u"oB"_s, u"oC"_s }, answer(first));
    read(2, { u"oD"_s }, answer({ profile(u"oD"_s, u"x"_s) }));
    read(3, { u"oE"_s }, uR"({"errcode":45009,"errmsg":"api freq out of limit"})"_s);
    read(4, { u"oF"_s }, u"<html>502</html>"_s);
    read(5, { u"oG"_s }, uR"({"errcode":0,"user_info_list":{}})"_s);
    const auto reads = allReads(staging);
    QCOMPARE(reads.size(), 5);
    QVERIFY(reads[0].readable && reads[0].code.isEmpty());
    QVERIFY(reads[1].readable && reads[1].code.isEmpty());
    QVERIFY(reads[2].readable);
    QCOMPARE(reads[2].code, u"45009"_s);
    QVERIFY(!reads[3].readable);
    QVERIFY(!reads[4].readable);

    // The fans in the order given; oC has no profile and is left out.
    QFETCH(QStringList, fresh);
    QFETCH(QStringList, expected);
    const auto moved = staging.finish([&](core::LocalDb &own) -> core::Result<void> {
        QSqlQuery begin(own.database());
        if (!begin.exec(u"BEGIN IMMEDIATE"_s))
            return core::Error{ u"database"_s, u"no transaction"_s };
        if (auto in = staging.moveIn(own, u"demo"_s, u"1"_s, u"7"_s, fresh);
            !in) {
            return in;
        }
        if (!own.database().commit())
            return core::Error{ u"database"_s, u"no commit"_s };
        return {};
    });
    QVERIFY2(moved, moved ? "" : qPrintable(moved.error().message));
    QSqlQuery rows(db.database());
    QVERIFY(rows.exec(u"SELECT FSopenid, FSnickname, quote(FSsex), FScity, FSsubscribe_time, FSgroupid, FSuserid, "
                      u"FSBgFg, MI, FSqdkf, FStypes, FSLMsgState FROM WxMyFenSi ORDER BY FSid"_s));
    QStringList fans;
    while (rows.next()) {
        QStringList values;
        for (int i = 0; i < 12; ++i)
            values.append(rows.value(i).toString());
        fans.append(values.join(u'|'));
    }
    QStringList openids;
    for (const QString &fan : std::as_const(fans))
        openids.append(fan.section(u'|', 0, 0));
    QCOMPARE(openids, expected);
    QCOMPARE(fans.filter(u"oA|"_s), QStringList{ u"oA|昵称 oA|1|广州|1500000000|2|demo|1|7|7|0|0"_s });
    QCOMPARE(fans.filter(u"oB|"_s), QStringList{ u"oB|昵称 oB|0|广州|1500000000|2|demo|1|7|7|0|0"_s });
    QCOMPARE(fans.filter(u"oD|"_s), QStringList{ u"oD|昵称 oD|NULL|广州|1500000000|2|demo|1|7|7|0|0"_s });

    // In place the connection stays, and keeps nothing of the staging.
    kept.reset();
    if (inPlace) {
        QSqlQuery tables(db.database());
        QVERIFY(tables.exec(u"SELECT count(*) FROM temp.sqlite_master"_s) && tables.next());
        QCOMPARE(tables.value(0).toInt(), 0);
    }
}

void TestFanStaging::stagingTakesNoLockOfTheStore()
{
    tests::StoreFixture file;
    core::EventLoopWaiter waiter;
    core::StoreWorker worker(*file.db, waiter);
    wechat::FanStaging staging(worker);
    QJsonArray profiles;
    QStringList asked;
    for (int i = 0; i < 300; ++i) {
        asked.append(u"o%1"_s.arg(i));
        profiles.append(profile(asked.constLast()));
    }
    // The page's own connection holds the store's write lock while the
    // profiles are staged.
    QSqlQuery write(file.db->database());
    QVERIFY(write.exec(u"BEGIN IMMEDIATE"_s));
    QVERIFY(write.exec(u"INSERT INTO WxMyFg (Fuserid, Fn, MI) VALUES ('demo', '1', 7)"_s));
    staging.read(1, staging.place(asked), asked, answer(profiles));
    QCOMPARE(allReads(staging).size(), 1);
    QVERIFY(file.db->database().commit());
    const auto counted = staging.finish([](core::LocalDb &own) -> core::Result<void> {
        QSqlQuery count(own.database());
        if (!count.exec(u"SELECT count(*) FROM temp.StagedFan"_s) || !count.next() || count.value(0).toInt() != 300)
            return core::Error{ u"test"_s, u"not all staged"_s };
        return {};
    });
    QVERIFY2(counted, counted ? "" : qPrintable(counted.error().message));
}

void TestFanStaging::droppedWithReadsWaiting()
{
    tests::StoreFixture file;
    core::EventLoopWaiter waiter;
    core::StoreWorker worker(*file.db, waiter);
    {
        wechat::FanStaging staging(worker);
        for (int i = 0; i < 50; ++i)
            staging.read(i, staging.place({ u"o%1"_s.arg(i) }), { u"o%1"_s.arg(i) }, answer({ profile(u"o%1"_s.arg(i)) }));
    }
    // Nothing of it reached the store.
    QCOMPARE(file.column(u"SELECT count(*) FROM WxMyFenSi"_s), QStringList{ u"0"_s });
}

QTEST_GUILESS_MAIN(TestFanStaging)
#include "tst_fanstaging.moc"
