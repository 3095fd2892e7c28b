#include "core/store/localdb.h"
#include "core/store/sqlfunctions.h"
#include "storefixture.h"

#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

class TestLocalDb : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void createsStoreWithAllTables();
    void refusesFileThatIsNotADatabase_data();
    void refusesFileThatIsNotADatabase();
    void reopensAfterClose();
    void recreatesDeletedStore();
    void dateDifference_data();
    void dateDifference();
};

void TestLocalDb::createsStoreWithAllTables()
{
    tests::StoreFixture store;
    QVERIFY(QFile::exists(store.dir.filePath(u"ldb.dll"_s)));
    const QStringList tables = store.column(u"SELECT name FROM sqlite_master WHERE type='table' AND name NOT LIKE 'sqlite_%' ORDER BY name"_s);
    QCOMPARE(tables, (QStringList{u"WbFk"_s, u"WbFkChats"_s, u"WbTalker"_s, u"WbTel"_s, u"WxMyChats"_s,
                                  u"WxMyFenSi"_s, u"WxMyFg"_s}));

    // A talker without a linked visitor has WbFk_a 0.
    QSqlQuery query(store.db->database());
    QVERIFY(query.exec(u"INSERT INTO WbTalker (a, c, MC, MI) VALUES (1, 'v', 'u', 7)"_s));
    QCOMPARE(store.column(u"SELECT WbFk_a FROM WbTalker"_s), QStringList{u"0"_s});
}

void TestLocalDb::refusesFileThatIsNotADatabase_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("text") << QByteArray("this is not a database\n");
    QTest::newRow("binary") << QByteArray(4096, '\xA5');
    QByteArray header("SQLite format 3");
    header.append('\0');
    header.append(QByteArray(84, '\x7F'));
    QTest::newRow("broken header") << header;
}

void TestLocalDb::refusesFileThatIsNotADatabase()
{
    QFETCH(QByteArray, content);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"ldb.dll"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();

    core::LocalDb db(path);
    const auto opened = db.open();
    QVERIFY(!opened);
    QVERIFY(!opened.error().message.isEmpty());
    QVERIFY(!db.isOpen());

    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), content);
}

void TestLocalDb::reopensAfterClose()
{
    tests::StoreFixture store;
    QSqlQuery insert(store.db->database());
    QVERIFY(insert.exec(u"INSERT INTO WbTel (a, MC, MI) VALUES (5, 'u', 1)"_s));
    insert.finish();
    store.db->close();
    QVERIFY(!store.db->isOpen());
    QVERIFY(store.db->open());
    QCOMPARE(store.column(u"SELECT a FROM WbTel"_s), QStringList{u"5"_s});
}

void TestLocalDb::recreatesDeletedStore()
{
    tests::StoreFixture store;
    store.db->close();
    QVERIFY(QFile::remove(store.db->path()));
    QVERIFY(store.db->open());
    QCOMPARE(store.column(u"SELECT count(*) FROM sqlite_master WHERE name='WbFkChats'"_s), QStringList{u"1"_s});
}

void TestLocalDb::dateDifference_data()
{
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("expected");
    QTest::newRow("same day") << u"datediff('d','2026-12-12 23:59:59','2026/12/12 0:00')"_s << u"0"_s;
    QTest::newRow("next day") << u"datediff('d','2026-12-12 23:59:59','2026-12-13 00:00:01')"_s << u"1"_s;
    QTest::newRow("day before") << u"datediff('d','2026-12-12','2026-12-11 10:00')"_s << u"-1"_s;
    QTest::newRow("seconds") << u"datediff('s','2026-12-12 10:00:00','2026-12-12 10:01:30')"_s << u"90"_s;
    QTest::newRow("months across a year") << u"datediff('m','2026-12-31','2027-01-01')"_s << u"1"_s;
    QTest::newRow("not a date") << u"datediff('d','tomorrow','2026-12-12')"_s << QString();
    QTest::newRow("now is recent") << u"datediff('s',now(),now())"_s << u"0"_s;
}

void TestLocalDb::dateDifference()
{
    QFETCH(QString, expression);
    QFETCH(QString, expected);
    tests::StoreFixture store;
    QCOMPARE(store.column(u"SELECT "_s + expression), QStringList{expected});
}

QTEST_GUILESS_MAIN(TestLocalDb)
#include "tst_localdb.moc"
