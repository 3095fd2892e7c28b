/*
 * Exercises the chat-record store CWbFkChats on a fresh StoreFixture per test, with one row per
 * visitor, owner and day. add appends text to that row, while the histroy action and InTb with a
 * service record replace it. Times arrive in loose forms and are stored in one sortable form, with
 * minute sixty read as fifty-nine. lastchats returns the latest stored text of a visitor and
 * owner, del needs both owner members, and a request missing a member or holding a bad value
 * writes nothing.
 */
#include "core/store/jsonread.h"
#include "core/visitors/wbfkchats.h"
#include "storefixture.h"

#include <QJsonDocument>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Builds a service-style record for `visitor` at `time`; Iid goes through fromVariant so any kind
// of value can be passed, and g is the text InTb stores.
core::JsonObject record(const QString &visitor, const QString &time, const QString &owner = u"u1"_s,
                        const QVariant &number = 7)
{
    return core::JsonObject(QJsonObject{
        {u"Wxuserid"_s, owner}, {u"Iid"_s, QJsonValue::fromVariant(number)},
        {u"a"_s, u"1"_s}, {u"b"_s, u"b"_s}, {u"c"_s, visitor}, {u"d"_s, u"d"_s}, {u"e"_s, u"e"_s},
        {u"f"_s, u"f"_s}, {u"g"_s, u"from the service"_s}, {u"h"_s, time}});
}

} // namespace

class TestWbFkChats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void appendsWithinOneDay();
    void replacesWithHistory();
    void correctsMinuteSixty();
    void keepsTextExactly_data();
    void keepsTextExactly();
    void deleteNeedsOwner_data();
    void deleteNeedsOwner();
    void latestTextOrdersByTimeThenNumber();
    void incompleteRequestWritesNothing_data();
    void incompleteRequestWritesNothing();
    void otherActionsAnswerEmpty();
};

void TestWbFkChats::appendsWithinOneDay()
{
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    // add answers empty text; the second time, in slash form, is on the same day, so its text
    // joins the first as T1T2 in one row.
    QCOMPARE(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-12-12 10:00:00"_s), u"T1"_s).value(), QString());
    QCOMPARE(chats.Actions(u"add"_s, record(u"1001"_s, u"2026/12/12 23:59:59"_s), u"T2"_s).value(), QString());
    QCOMPARE(store.column(u"SELECT FCg FROM WbFkChats"_s), QStringList{u"T1T2"_s});

    // The next day, another owner and another visitor each start their own row.
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-12-13 00:00:00"_s), u"T3"_s));
    // Owner u2 on the same day as T1 still gets its own row.
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-12-12 11:00:00"_s, u"u2"_s), u"T4"_s));
    // So does visitor 1002.
    QVERIFY(chats.Actions(u"add"_s, record(u"1002"_s, u"2026-12-12 11:00:00"_s), u"T5"_s));
    QCOMPARE(store.column(u"SELECT FCg FROM WbFkChats ORDER BY rowid"_s),
             (QStringList{u"T1T2"_s, u"T3"_s, u"T4"_s, u"T5"_s}));
    // The latest row of visitor 1001 for u1/7 is the next day's, so T3 is its text.
    QCOMPARE(chats.lastchats(u"1001"_s, u"u1"_s, u"7"_s).value(), u"T3"_s);
}

void TestWbFkChats::replacesWithHistory()
{
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-12-12 10:00:00"_s), u"old"_s));
    // The histroy action answers 0 and replaces the day's text instead of appending to it.
    QCOMPARE(chats.Actions(u"histroy"_s, record(u"1001"_s, u"2026-12-12 18:00:00"_s), u"new"_s).value(), u"0"_s);
    QCOMPARE(store.column(u"SELECT FCg FROM WbFkChats"_s), QStringList{u"new"_s});

    // The service's records replace the day's text with their own g.
    QCOMPARE(chats.InTb(record(u"1001"_s, u"2026-12-12 19:00:00"_s)).value(), u"0"_s);
    QCOMPARE(store.column(u"SELECT FCg FROM WbFkChats"_s), QStringList{u"from the service"_s});
}

void TestWbFkChats::correctsMinuteSixty()
{
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    // A minute of 60 is not refused: 10:60:00 is stored as 10:59:00.
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-12-12 10:60:00"_s), u"x"_s));
    QCOMPARE(store.column(u"SELECT FCh FROM WbFkChats"_s), QStringList{u"2026-12-12 10:59:00"_s});
}

void TestWbFkChats::keepsTextExactly_data()
{
    QTest::addColumn<QString>("text");
    QTest::newRow("quotes") << u"他说:\"你好\" 'ok'"_s;
    QTest::newRow("backslash and newline") << u"a\\b\nc\r\n\td"_s;
    QTest::newRow("statement") << u"'); DELETE FROM WbFkChats; --"_s;
    QTest::newRow("emoji") << u"😀 第二行"_s;
}

void TestWbFkChats::keepsTextExactly()
{
    QFETCH(QString, text);
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    // The text serves as both visitor number and chat text, so the lookup by it must match
    // exactly.
    QVERIFY(chats.Actions(u"add"_s, record(text, u"2026-12-12 10:00:00"_s), text));
    QCOMPARE(chats.lastchats(text, u"u1"_s, u"7"_s).value(), text);
}

void TestWbFkChats::deleteNeedsOwner_data()
{
    QTest::addColumn<QString>("owner");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<int>("rowsLeft");
    // With the full owner only that owner's row goes, leaving u2's; without either member the
    // error answer comes back and both rows stay.
    QTest::newRow("owner") << u"u1"_s << u"7"_s << u"0"_s << 1;
    QTest::newRow("empty Iid") << u"u1"_s << QString() << u"1|参数错误useri或cid为空"_s << 2;
    QTest::newRow("empty user") << QString() << u"7"_s << u"1|参数错误useri或cid为空"_s << 2;
}

void TestWbFkChats::deleteNeedsOwner()
{
    QFETCH(QString, owner);
    QFETCH(QString, number);
    QFETCH(QString, answer);
    QFETCH(int, rowsLeft);
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-12-12 10:00:00"_s), u"mine"_s));
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-12-12 10:00:00"_s, u"u2"_s), u"theirs"_s));
    const core::JsonObject data(QJsonObject{{u"Wxuserid"_s, owner}, {u"Iid"_s, number}});
    QCOMPARE(chats.Actions(u"del"_s, data, QString()).value(), answer);
    QCOMPARE(store.column(u"SELECT count(*) FROM WbFkChats"_s), QStringList{QString::number(rowsLeft)});
}

void TestWbFkChats::latestTextOrdersByTimeThenNumber()
{
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    // With no rows lastchats gives empty text rather than failing.
    QCOMPARE(chats.lastchats(u"1001"_s, u"u1"_s, u"7"_s).value(), QString());
    // Stored times sort as times, not as the loose texts they came in.
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-9-30 10:00"_s), u"september"_s));
    // As texts the month-9 time sorts after the month-10 one; stored forms put the later day last,
    // so october wins.
    QVERIFY(chats.Actions(u"add"_s, record(u"1001"_s, u"2026-10-1 9:00"_s), u"october"_s));
    QCOMPARE(chats.lastchats(u"1001"_s, u"u1"_s, u"7"_s).value(), u"october"_s);
    // An owner number with trailing text fails the lookup.
    QVERIFY(!chats.lastchats(u"1001"_s, u"u1"_s, u"7 or 1=1"_s));
}

void TestWbFkChats::incompleteRequestWritesNothing_data()
{
    QTest::addColumn<QString>("json");
    // Each row lacks one member or holds one bad value: visitor c, time h, an unreadable h, the
    // user, a numeric Iid, or b.
    QTest::newRow("no visitor") << uR"({"Wxuserid":"u1","Iid":7,"a":"1","b":"","h":"2026-12-12 10:00"})"_s;
    QTest::newRow("no time") << uR"({"Wxuserid":"u1","Iid":7,"a":"1","b":"","c":"1001"})"_s;
    QTest::newRow("bad time") << uR"({"Wxuserid":"u1","Iid":7,"a":"1","b":"","c":"1001","h":"soon"})"_s;
    QTest::newRow("no owner") << uR"({"Iid":7,"a":"1","b":"","c":"1001","h":"2026-12-12 10:00"})"_s;
    QTest::newRow("owner number is text") << uR"({"Wxuserid":"u1","Iid":"7; drop","a":"1","b":"","c":"1001","h":"2026-12-12 10:00"})"_s;
    QTest::newRow("no b") << uR"({"Wxuserid":"u1","Iid":7,"a":"1","c":"1001","h":"2026-12-12 10:00"})"_s;
}

void TestWbFkChats::incompleteRequestWritesNothing()
{
    QFETCH(QString, json);
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    const auto data = core::JsonObject::parse(json);
    QVERIFY(data);
    // add fails and the table stays empty.
    QVERIFY(!chats.Actions(u"add"_s, data, u"text"_s));
    QCOMPARE(store.column(u"SELECT count(*) FROM WbFkChats"_s), QStringList{u"0"_s});
}

void TestWbFkChats::otherActionsAnswerEmpty()
{
    tests::StoreFixture store;
    core::CWbFkChats chats(*store.db);
    // Other names, a different case and an empty action each answer empty text and write nothing.
    for (const QString &act : {u"sel"_s, u"lastchats"_s, u"Add"_s, QString()})
        QCOMPARE(chats.Actions(act, record(u"1001"_s, u"2026-12-12 10:00"_s), u"x"_s).value(), QString());
    QCOMPARE(store.column(u"SELECT count(*) FROM WbFkChats"_s), QStringList{u"0"_s});
}

QTEST_GUILESS_MAIN(TestWbFkChats)
#include "tst_wbfkchats.moc"
