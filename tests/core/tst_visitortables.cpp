// The visitor-side tables through the page's bridge: visitors, talkers and
// their listings, filters and paging, and the page's bulk loads.

#include "core/text/datetext.h"
#include "core/visitors/visitorsync.h"
#include "core/visitors/wbfk.h"
#include "core/visitors/wbfkchats.h"
#include "core/visitors/wbtalker.h"
#include "visitorfixture.h"

#include <QJsonArray>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// State text stored in j; in listsWithFilters visitors 1 and 2 carry it with an agent, and the
// filter rows split them into the asking agent's own conversation and another agent's.
const QString InConversation = u"对话中"_s;

// Gives the stored text form of the time `minutes` before now, so a visitor's activity can be put
// inside or outside a request's tm window; minutesAgo(15) lies 900 seconds back, past a tm of 600.
QString minutesAgo(int minutes)
{
    return core::storedDateTimeText(QDateTime::currentDateTime().addSecs(-60 * minutes));
}

// Stamps the owner pair Wxuserid u1 and Iid 7 onto the given object, overwriting any the caller
// set; tests that need another owner change one of the two afterwards, as with u2 or Iid 8.
QJsonObject owner(QJsonObject object = {})
{
    object.insert(u"Wxuserid"_s, u"u1"_s);
    object.insert(u"Iid"_s, 7);
    return object;
}

// A visitor; `q` orders the listings (latest first).
QJsonObject visitor(int a, const QString &q, const QString &state = QString(), const QString &agent = QString(),
                    const QString &activity = minutesAgo(1))
{
    QJsonObject entry = owner();
    const QString number = QString::number(a);
    // Each plain member carries its key and the visitor number, so visitor 1 gets b1, h1 and t1;
    // the talker listing later reads these back as ip, keyword and lailu.
    for (const QString &key : {u"b"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"k"_s, u"t"_s})
        entry.insert(key, QString(key + number));
    entry.insert(u"a"_s, number);
    // Without an agent c holds 0, which is why an untouched visitor reads back as /0/ in the state
    // check of updatesStateFromThePage.
    entry.insert(u"c"_s, agent.isEmpty() ? u"0"_s : agent);
    // d is the visitor number that talkers name in their c, so talker(1, "v1", …) is joined to
    // visitor 1.
    entry.insert(u"d"_s, QString(u"v"_s + number));
    entry.insert(u"j"_s, state);
    entry.insert(u"o"_s, agent);
    // The default activity of one minute ago keeps each visitor inside the 600-second tm windows
    // the listing tests use.
    entry.insert(u"p"_s, activity);
    entry.insert(u"q"_s, q);
    // r and s must be numbers for the visitor to be stored; addsEachVisitorOnce puts statement
    // text into r to show a refused entry.
    entry.insert(u"r"_s, u"0"_s);
    entry.insert(u"s"_s, u"0"_s);
    return entry;
}

// Builds a talker of owner u1/7 whose b is its number plus 1000, so talker 1 gets 1001, read back
// as r in endedTalkers; c names the visitor by its d value and g is the arrival time the talker
// listing orders by.
QJsonObject talker(int a, const QString &visitorNumber, const QString &arrival)
{
    return owner({{u"a"_s, QString::number(a)}, {u"b"_s, QString::number(a + 1000)}, {u"c"_s, visitorNumber},
                  {u"d"_s, u"zj"_s}, {u"e"_s, u"2"_s}, {u"f"_s, QString(u"访客"_s + QString::number(a))}, {u"g"_s, arrival}});
}

// Collects one member of each record as text; a missing or non-text member gives an empty string,
// so talkers without a visitor yield empty ip values.
QStringList column(const QJsonArray &records, const QString &key)
{
    QStringList values;
    for (const QJsonValue &record : records)
        values.append(record.toObject().value(key).toString());
    return values;
}

// Wraps entries as the datalist member of a JSON text, the form in which the page hands its bulk
// data to QPFK and Gedit.
QString bulk(const QJsonArray &entries)
{
    return tests::VisitorFixture::json({{u"datalist"_s, entries}});
}

} // namespace

// Each slot is one test, each _data slot feeds rows to the slot of the same name, and every test
// builds its own VisitorFixture, so no stored rows carry from one test to the next.
class TestVisitorTables : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addsEachVisitorOnce();
    void listsWithFilters_data();
    void listsWithFilters();
    void pages_data();
    void pages();
    void leavesOutInactiveVisitors();
    void keepsValuesExactly_data();
    void keepsValuesExactly();
    void updatesStateFromThePage();
    void bulkLoadsFromThePage();
    void bulkLoadSkipsKnownVisitors();
    void talkersListWithTheirVisitors();
    void endedTalkers();
    void talkerListNeedsPaging();
    void syncStoresWhatEachAddWould();
    void unknownActionsAnswerEmpty();
};

void TestVisitorTables::addsEachVisitorOnce()
{
    tests::VisitorFixture f;
    // A new visitor is answered 1; the same owner and number again is answered 0.
    QCOMPARE(f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"q1"_s)), u"1"_s);
    QCOMPARE(f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"q2"_s)), u"0"_s);
    // Another owner's visitor with the same number is another visitor.
    QJsonObject other = visitor(1, u"q1"_s);
    other.insert(u"Wxuserid"_s, u"u2"_s);
    QCOMPARE(f.call(u"VBWbFk"_s, u"add"_s, other), u"1"_s);
    // Both rows keep q1: the second add of visitor 1 with q2 did not overwrite the stored row.
    QCOMPARE(f.column(u"SELECT q FROM WbFk ORDER BY rowid"_s), (QStringList{u"q1"_s, u"q1"_s}));
    // A visitor whose bare values are not numbers is not stored, and the
    // page is still answered.
    QJsonObject broken = visitor(2, u"q2"_s);
    broken.insert(u"r"_s, u"1); DELETE FROM WbFk; --"_s);
    // The answer is 1 even though the entry is refused; only the row count shows that it was not
    // stored.
    QCOMPARE(f.call(u"VBWbFk"_s, u"add"_s, broken), u"1"_s);
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFk"_s), QStringList{u"2"_s});
}

void TestVisitorTables::listsWithFilters_data()
{
    QTest::addColumn<QString>("types");
    QTest::addColumn<QStringList>("visitors");
    // types selects the listing; each row gives the visitor numbers expected in listing order, and
    // since q grows with the number, visitor 4 is newest and comes first.
    QTest::newRow("mine in conversation") << u"0"_s << QStringList{u"1"_s};
    QTest::newRow("others' in conversation") << u"2"_s << QStringList{u"2"_s};
    QTest::newRow("not in conversation") << u"3"_s << QStringList{u"4"_s, u"3"_s};
    QTest::newRow("all") << u"8"_s << QStringList{u"4"_s, u"3"_s, u"2"_s, u"1"_s};
    QTest::newRow("no filter member") << QString() << QStringList{u"4"_s, u"3"_s, u"2"_s, u"1"_s};
}

void TestVisitorTables::listsWithFilters()
{
    QFETCH(QString, types);
    QFETCH(QStringList, visitors);
    tests::VisitorFixture f;
    f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"2026-12-12 10:01"_s, InConversation, u"101"_s));
    f.call(u"VBWbFk"_s, u"add"_s, visitor(2, u"2026-12-12 10:02"_s, InConversation, u"102"_s));
    f.call(u"VBWbFk"_s, u"add"_s, visitor(3, u"2026-12-12 10:03"_s, u"离开"_s));
    f.call(u"VBWbFk"_s, u"add"_s, visitor(4, u"2026-12-12 10:04"_s));
    QJsonObject request = owner({{u"tm"_s, 600}, {u"num"_s, 10}, {u"pgsize"_s, 1}, {u"I"_s, u"101"_s}});
    // Left out for the null row, so that request has no types member at all and lists all four,
    // the same as 8.
    if (!types.isNull())
        request.insert(u"types"_s, types);
    const QJsonArray records = f.records(f.call(u"VBWbFk"_s, u"sel"_s, request));
    QCOMPARE(column(records, u"a"_s), visitors);
    if (!records.isEmpty())
        QCOMPARE(records.first().toObject().keys().size(), 15); // a … s without t, MC, MI
}

void TestVisitorTables::pages_data()
{
    QTest::addColumn<int>("size");
    QTest::addColumn<int>("number");
    QTest::addColumn<QStringList>("visitors");
    // Visitors 0 to 25 are listed newest first, so with 10 per page page 1 holds 25 to 16, page 2
    // holds 15 to 6 and page 3 holds the last six, 5 to 0; only the first three of each are
    // compared.
    QTest::newRow("first page") << 10 << 1 << QStringList{u"25"_s, u"24"_s, u"23"_s};
    QTest::newRow("second page") << 10 << 2 << QStringList{u"15"_s, u"14"_s, u"13"_s};
    QTest::newRow("last page") << 10 << 3 << QStringList{u"5"_s, u"4"_s, u"3"_s};
    // Page 4 would start at the 31st of 26 visitors, so it is empty.
    QTest::newRow("past the end") << 10 << 4 << QStringList();
    // A page size of 0 lists nothing rather than everything.
    QTest::newRow("no page size") << 0 << 1 << QStringList();
}

void TestVisitorTables::pages()
{
    QFETCH(int, size);
    QFETCH(int, number);
    QFETCH(QStringList, visitors);
    tests::VisitorFixture f;
    // Visitor 0 exists too: past the end it must not show up.
    for (int a = 0; a <= 25; ++a)
        f.call(u"VBWbFk"_s, u"add"_s, visitor(a, u"2026-12-12 10:%1"_s.arg(a, 2, 10, QLatin1Char('0'))));
    const QJsonArray records = f.records(f.call(u"VBWbFk"_s, u"sel"_s,
                                                owner({{u"tm"_s, 600}, {u"num"_s, size}, {u"pgsize"_s, number}})));
    QCOMPARE(column(records, u"a"_s).mid(0, 3), visitors);
    if (!visitors.isEmpty())
        QCOMPARE(records.size(), number == 3 ? 6 : 10);
}

void TestVisitorTables::leavesOutInactiveVisitors()
{
    tests::VisitorFixture f;
    // Five minutes back is 300 seconds, inside tm 600; visitor 2 at fifteen minutes is 900 seconds
    // back and must be left out.
    f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"q1"_s, {}, {}, minutesAgo(5)));
    f.call(u"VBWbFk"_s, u"add"_s, visitor(2, u"q2"_s, {}, {}, minutesAgo(15)));
    // The page's own loose form of a time counts as well.
    f.call(u"VBWbFk"_s, u"add"_s, visitor(3, u"q3"_s, {}, {}, QDateTime::currentDateTime().addSecs(-120).toString(u"yyyy/M/d H:mm:ss"_s)));
    const QJsonArray records = f.records(f.call(u"VBWbFk"_s, u"sel"_s, owner({{u"tm"_s, 600}, {u"num"_s, 10}})));
    QCOMPARE(column(records, u"a"_s), (QStringList{u"3"_s, u"1"_s}));
}

void TestVisitorTables::keepsValuesExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("quotes") << u"他说:\"你好\" 'ok'"_s;
    QTest::newRow("backslash and line breaks") << u"C:\\temp\\n\r\n\tend"_s;
    QTest::newRow("statement") << u"'); DROP TABLE WbFk; --"_s;
    QTest::newRow("markup") << u"<b>&nbsp;</b></script>"_s;
}

void TestVisitorTables::keepsValuesExactly()
{
    QFETCH(QString, value);
    tests::VisitorFixture f;
    QJsonObject entry = visitor(1, u"q1"_s);
    for (const QString &key : {u"b"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"k"_s})
        entry.insert(key, value);
    // d takes the value too, so the visitor number itself must survive storing.
    entry.insert(u"d"_s, value);
    QCOMPARE(f.call(u"VBWbFk"_s, u"add"_s, entry), u"1"_s);
    // The talker's c is the value as well, so it joins the visitor just stored and the talker
    // listing below finds it.
    QVERIFY(f.call(u"VBWbTalker"_s, u"add"_s, talker(9, value, u"2026-12-12 09:05:00"_s)) == u"1"_s);

    const QJsonObject record = f.records(f.call(u"VBWbFk"_s, u"sel"_s, owner({{u"tm"_s, 600}, {u"num"_s, 1}}))).first().toObject();
    for (const QString &key : {u"b"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"k"_s})
        QCOMPARE(record.value(key).toString(), value);
    const QJsonObject talkerRecord = f.records(f.call(u"VBWbTalker"_s, u"sel"_s,
                                                      owner({{u"num"_s, 5}, {u"pgsize"_s, 1}}))).first().toObject();
    // khbh carries the talker's c; ip and url must come back as the same value.
    QCOMPARE(talkerRecord.value(u"khbh"_s).toString(), value);
    QCOMPARE(talkerRecord.value(u"ip"_s).toString(), value);
    QCOMPARE(talkerRecord.value(u"url"_s).toString(), value);
}

void TestVisitorTables::updatesStateFromThePage()
{
    tests::VisitorFixture f;
    f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"q1"_s));
    f.call(u"VBWbFk"_s, u"add"_s, visitor(2, u"q2"_s));
    f.call(u"VBWbFk"_s, u"add"_s, visitor(3, u"q3"_s));
    // Talker 30 belongs to visitor 3, which the Gedit context below does not list.
    f.call(u"VBWbTalker"_s, u"add"_s, talker(30, u"v3"_s, u"2026-12-12 09:00"_s));
    QJsonObject mine = visitor(1, u"q1"_s, InConversation, u"101"_s);
    // s of the agent's own visitor becomes the number of the talker Gedit creates for it, read
    // back below as 10 in v1:10:1.
    mine.insert(u"s"_s, u"10"_s);
    mine.insert(u"r"_s, u"1010"_s);
    const QJsonObject others = visitor(2, u"q2"_s, InConversation, u"102"_s);
    // The context lists only visitors 1 and 2, with their new states and agents.
    const QString context = bulk({mine, others});

    // IM names the agent whose own conversations get talkers; Gedit itself answers empty text.
    QCOMPARE(f.call(u"VBWbFk"_s, u"Gedit"_s, owner({{u"IM"_s, u"101"_s}}), context), QString());
    // Visitors 1 and 2 take state, c and o from the context; visitor 3 keeps its empty state and
    // its c of 0.
    QCOMPARE(f.column(u"SELECT j || '/' || c || '/' || o FROM WbFk ORDER BY a"_s),
             (QStringList{InConversation + u"/101/101"_s, InConversation + u"/102/102"_s, u"/0/"_s}));
    // Only the agent's own conversation links a talker; visitor 3 is no
    // longer listed by the page, so its talker has ended.
    QCOMPARE(f.column(u"SELECT c || ':' || a || ':' || WbFk_a || ':' || ifnull(j, '') FROM WbTalker ORDER BY c"_s),
             (QStringList{u"v1:10:1:"_s, u"v3:30:0:1"_s}));
}

void TestVisitorTables::bulkLoadSkipsKnownVisitors()
{
    tests::VisitorFixture f;
    // Visitor 5 is stored first so the load meets a known number.
    QCOMPARE(f.call(u"VBWbFk"_s, u"add"_s, visitor(5, u"q5"_s)), u"1"_s);
    // Builds visitor entries whose a is set directly, so texts such as 5.0 or an empty number can
    // be sent; q becomes q followed by that text.
    const auto numbered = [](const QString &a, const QString &activity) {
        QJsonObject entry = visitor(0, u"q"_s + a, QString(), QString(), activity);
        entry.insert(u"a"_s, a);
        return entry;
    };
    // 5.0 is the known 5; the second 6 is a double of the same load; a
    // visitor without a record number equals none.
    const QJsonArray entries{numbered(u"5.0"_s, u"2026-12-12 08:00:00"_s), numbered(u"6"_s, u"2026-12-12 10:00:00"_s),
                             numbered(u"6"_s, u"2026-12-12 11:00:00"_s), numbered(u""_s, u"2026/12/12 9:05"_s),
                             numbered(u"7"_s, u"2026-02-30 10:00:00"_s)};
    QCOMPARE(f.call(u"VBWbFk"_s, u"QPFK"_s, owner(), bulk(entries)), QString());
    // Ordered by a, the entry without a number comes first as -, its loose time in stored form
    // with seconds; 5 keeps q5 and its own p_at; 6 keeps the first of its two entries; 7 is stored
    // without p_at since its day does not exist.
    QCOMPARE(f.column(u"SELECT ifnull(a, '-') || ' ' || q || ' ' || ifnull(p_at, '-') FROM WbFk ORDER BY a"_s),
             (QStringList{u"- q 2026-12-12 09:05:00"_s, u"5 q5 "_s + f.column(u"SELECT p_at FROM WbFk WHERE a=5"_s).value(0),
                          u"6 q6 2026-12-12 10:00:00"_s, u"7 q7 -"_s}));
}

void TestVisitorTables::bulkLoadsFromThePage()
{
    tests::VisitorFixture f;
    QJsonArray entries;
    for (int a = 1; a <= 3; ++a)
        entries.append(visitor(a, QString(u"q"_s + QString::number(a))));
    QCOMPARE(f.call(u"VBWbFk"_s, u"QPFK"_s, owner(), bulk(entries)), QString());
    QCOMPARE(f.call(u"VBWbFk"_s, u"QPFK"_s, owner(), bulk(entries)), QString()); // no doubles
    // The request's owner pair is stored as MC and MI, and three rows remain after loading the
    // same three visitors twice.
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFk WHERE MC='u1' AND MI=7"_s), QStringList{u"3"_s});

    // Talkers come from the entries' a … g with each entry's own owner.
    QJsonArray talkers{talker(1, u"v1"_s, u"2026-12-12 9:00"_s)};
    QCOMPARE(f.call(u"VBWbTalker"_s, u"QPFK"_s, owner(), bulk(talkers)), QString());
    QCOMPARE(f.column(u"SELECT c FROM WbTalker"_s), QStringList{u"v1"_s});
    // A load that fails part-way leaves nothing of itself behind.
    QJsonObject broken = talker(3, u"v3"_s, u"2026-12-12 9:10"_s);
    // An a of x makes this second entry fail after talker 2 has already gone in.
    broken.insert(u"a"_s, u"x"_s);
    f.call(u"VBWbTalker"_s, u"QPFK"_s, owner(), bulk({talker(2, u"v2"_s, u"2026-12-12 9:05"_s), broken}));
    QCOMPARE(f.column(u"SELECT c FROM WbTalker"_s), QStringList{u"v1"_s});

    // Data that is not a list changes nothing.
    QCOMPARE(f.call(u"VBWbFk"_s, u"QPFK"_s, owner(), u"{datalist: broken"_s), QString());
    // The three visitors from before are still the only rows.
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFk"_s), QStringList{u"3"_s});
}

void TestVisitorTables::talkersListWithTheirVisitors()
{
    tests::VisitorFixture f;
    f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"q1"_s));
    QCOMPARE(f.call(u"VBWbTalker"_s, u"add"_s, talker(1, u"v1"_s, u"2026-12-12 09:05:00"_s)), u"1"_s);
    // Adding the same talker again is answered 0.
    QCOMPARE(f.call(u"VBWbTalker"_s, u"add"_s, talker(1, u"v1"_s, u"2026-12-12 09:05:00"_s)), u"0"_s);
    for (int a = 2; a <= 7; ++a)
        f.call(u"VBWbTalker"_s, u"add"_s, talker(a, u"nobody"_s, u"2026-12-12 1%1:00"_s.arg(a)));

    const QJsonArray latest = f.records(f.call(u"VBWbTalker"_s, u"sel"_s, owner({{u"num"_s, 5}, {u"pgsize"_s, 1}})));
    // khid is the talker number; the latest arrivals, 7 down to 3, fill page 1 of size 5.
    QCOMPARE(column(latest, u"khid"_s), (QStringList{u"7"_s, u"6"_s, u"5"_s, u"4"_s, u"3"_s}));
    // Five empty ip values, since these talkers have no visitor to take b from.
    QCOMPARE(column(latest, u"ip"_s), QStringList(5));

    const QJsonArray second = f.records(f.call(u"VBWbTalker"_s, u"sel"_s, owner({{u"num"_s, 5}, {u"pgsize"_s, 2}})));
    // Page 2 holds the remaining two, talker 1 last since it arrived at 09:05.
    QCOMPARE(column(second, u"khid"_s), (QStringList{u"2"_s, u"1"_s}));
    const QJsonObject first = second.at(1).toObject();
    QCOMPARE(first.keys().size(), 12);
    // dlsj shows the arrival's hour and minute without leading zeros, 09:05 giving (9:5), after a
    // non-breaking space entity.
    QCOMPARE(first.value(u"dlsj"_s).toString(), u"&nbsp;(9:5)"_s);
    // ip, keyword and lailu are visitor 1's b, h and t.
    QCOMPARE(first.value(u"ip"_s).toString(), u"b1"_s);
    QCOMPARE(first.value(u"keyword"_s).toString(), u"h1"_s);
    QCOMPARE(first.value(u"lailu"_s).toString(), u"t1"_s);
}

void TestVisitorTables::endedTalkers()
{
    tests::VisitorFixture f;
    f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"q1"_s));
    f.call(u"VBWbTalker"_s, u"add"_s, talker(1, u"v1"_s, u"2026-12-12 09:00"_s));
    f.call(u"VBWbTalker"_s, u"add"_s, talker(2, u"nobody"_s, u"2026-12-12 09:00"_s));
    f.call(u"VBWbTalker"_s, u"add"_s, talker(3, u"v1"_s, u"2026-12-12 09:00"_s));
    // column() runs an update that marks talkers 1 and 2 ended with j 1; RETURNING makes it report
    // the two changed rows.
    QVERIFY(f.column(u"UPDATE WbTalker SET j=1 WHERE a IN (1, 2) RETURNING a"_s).size() == 2);

    // Talker 3 has not ended; talker 2 has no visitor and is left out.
    const QJsonArray records = f.records(f.call(u"VBWbTalker"_s, u"SelXTalker"_s, owner({{u"num"_s, 5}, {u"pgsize"_s, 1}})));
    QCOMPARE(records.size(), 1);
    const QJsonObject record = records.first().toObject();
    QCOMPARE(record.value(u"a"_s).toString(), u"1"_s);
    // r is talker 1's b, 1 + 1000.
    QCOMPARE(record.value(u"r"_s).toString(), u"1001"_s);
    QCOMPARE(record.value(u"s"_s).toString(), u"1"_s);

    // FkGridTsGedit for visitor v1 answers 0, and afterwards the ended talker 1 is no longer
    // listed, leaving an empty answer.
    QCOMPARE(f.call(u"VBWbTalker"_s, u"FkGridTsGedit"_s, owner({{u"khbh"_s, u"v1"_s}})), u"0"_s);
    QCOMPARE(f.call(u"VBWbTalker"_s, u"SelXTalker"_s, owner({{u"num"_s, 5}, {u"pgsize"_s, 1}})), QString());
}

void TestVisitorTables::talkerListNeedsPaging()
{
    tests::VisitorFixture f;
    f.call(u"VBWbTalker"_s, u"add"_s, talker(1, u"v1"_s, u"2026-12-12 09:00"_s));
    // Without num the talker listing answers empty text.
    QCOMPARE(f.call(u"VBWbTalker"_s, u"sel"_s, owner({{u"pgsize"_s, 1}})), QString());
    // A page size of 99999 answers empty text the same way.
    QCOMPARE(f.call(u"VBWbTalker"_s, u"sel"_s, owner({{u"num"_s, 99999}, {u"pgsize"_s, 1}})), QString());
    // An arrival time that is not a time ends the listing.
    f.call(u"VBWbTalker"_s, u"add"_s, talker(2, u"v2"_s, u"soon"_s));
    // Talker 1, whose arrival is a time, is not listed either.
    QCOMPARE(f.call(u"VBWbTalker"_s, u"sel"_s, owner({{u"num"_s, 5}, {u"pgsize"_s, 1}})), QString());
}

// A synchronisation reads the service's talkers and chat records in bulk;
// it stores what adding each of them on its own stores: doubles by number
// (5 and 5.0) and entries with bad values skipped, names in other case
// found, a day's record replaced, times in stored form.
void TestVisitorTables::syncStoresWhatEachAddWould()
{
    // tm 86400 is one day in seconds; num 20 and pgsize 1 ask for the first page of twenty.
    const QJsonObject request = owner({{u"tm"_s, 86400}, {u"num"_s, 20}, {u"pgsize"_s, 1}});
    // The talker list mixes a good entry, a double written 1.0, a bad number x, an empty number,
    // upper-case member names, a numeric entry with a bad e, and one naming no listed visitor.
    const QJsonArray talkers{
        QJsonObject{{u"a"_s, u"1"_s}, {u"b"_s, u"1001"_s}, {u"c"_s, u"v1"_s}, {u"d"_s, u"zj"_s}, {u"e"_s, u"2"_s},
                    {u"f"_s, u"访客1"_s}, {u"g"_s, u"2026-12-12 9:00"_s}},
        QJsonObject{{u"a"_s, u"1.0"_s}, {u"b"_s, u"1"_s}, {u"c"_s, u"v2"_s}, {u"e"_s, u"1"_s}},
        QJsonObject{{u"a"_s, u"x"_s}, {u"c"_s, u"v2"_s}},
        QJsonObject{{u"a"_s, u""_s}, {u"b"_s, u"1004"_s}, {u"c"_s, u"v2"_s}, {u"g"_s, u"2026-12-12 9:04"_s}},
        QJsonObject{{u"A"_s, u"2"_s}, {u"B"_s, u"1002"_s}, {u"C"_s, u"v3"_s}, {u"F"_s, u"大写"_s}},
        QJsonObject{{u"a"_s, 3}, {u"b"_s, 1003}, {u"c"_s, u"v3"_s}, {u"e"_s, u"abc"_s}},
        QJsonObject{{u"a"_s, u"4"_s}, {u"c"_s, u"nobody"_s}},
    };
    // Chats 1 and 2 share visitor v1 and a day, so 2 replaces 1's text; chat 2 also carries minute
    // 60; chat 7 falls on the day of the pre-filled v4 record.
    const QJsonArray chats{
        QJsonObject{{u"a"_s, u"1"_s}, {u"b"_s, u"b1"_s}, {u"c"_s, u"v1"_s}, {u"d"_s, u"d1"_s}, {u"e"_s, u"e1"_s},
                    {u"f"_s, u"f1"_s}, {u"g"_s, u"first"_s}, {u"h"_s, u"2026-12-12 10:00:00"_s}},
        QJsonObject{{u"a"_s, u"2"_s}, {u"c"_s, u"v1"_s}, {u"g"_s, u"second"_s}, {u"h"_s, u"2026-12-12 18:60:00"_s}},
        QJsonObject{{u"a"_s, u"3"_s}, {u"c"_s, u"v2"_s}, {u"g"_s, u"loose"_s}, {u"h"_s, u"2026/12/11 9:05"_s}},
        QJsonObject{{u"a"_s, u"4"_s}, {u"c"_s, u"v2"_s}, {u"g"_s, u"bad time"_s}, {u"h"_s, u"someday"_s}},
        QJsonObject{{u"a"_s, u"x"_s}, {u"c"_s, u"v3"_s}, {u"g"_s, u"bad number"_s}, {u"h"_s, u"2026-12-12 10:00:00"_s}},
        QJsonObject{{u"A"_s, u"6"_s}, {u"C"_s, u"v3"_s}, {u"G"_s, u"upper"_s}, {u"H"_s, u"2026-12-10 08:00:00"_s}},
        QJsonObject{{u"a"_s, u"7"_s}, {u"c"_s, u"v4"_s}, {u"g"_s, u"replaced"_s}, {u"h"_s, u"2026-12-09 23:59:59"_s}},
    };
    QJsonArray visitors;
    for (int a = 1; a <= 3; ++a)
        visitors.append(visitor(a, QString(u"q"_s + QString::number(a))));
    // The one answer the service callback gives: talkers, chat records and the listed visitors 1
    // to 3.
    const QJsonObject answer{{u"TalkerList"_s, talkers}, {u"Chatslist"_s, chats}, {u"datalist"_s, visitors}};

    // Both stores hold an old talker of the owner, a record of a day the
    // service sends again, and another owner's rows of the same numbers.
    const auto fill = [](tests::VisitorFixture &f) {
        QJsonObject other = talker(1, u"v1"_s, u"2026-12-12 8:00"_s);
        other.insert(u"Iid"_s, 8);
        QCOMPARE(f.call(u"VBWbTalker"_s, u"add"_s, talker(1, u"old"_s, u"2026-12-12 8:00"_s)), u"1"_s);
        QCOMPARE(f.call(u"VBWbTalker"_s, u"add"_s, other), u"1"_s);
        // Each page request closes the store again.
        QVERIFY(f.db->open());
        for (const int ownerNumber : {7, 8}) {
            QJsonObject record{{u"a"_s, u"9"_s}, {u"b"_s, u""_s}, {u"c"_s, u"v4"_s}, {u"d"_s, u""_s}, {u"e"_s, u""_s},
                               {u"f"_s, u""_s}, {u"g"_s, u"stored"_s}, {u"h"_s, u"2026-12-09 08:00:00"_s}};
            record = owner(record);
            record.insert(u"Iid"_s, ownerNumber);
            // Written through InTb directly, as the service's records are.
            QVERIFY(core::CWbFkChats(*f.db).InTb(core::JsonObject(record)));
        }
    };
    // Dumps every column of every row of both tables in rowid order, so the two fixtures can be
    // compared whole.
    const auto rows = [](tests::VisitorFixture &f) {
        QStringList all;
        for (const QString &table : {u"WbTalker"_s, u"WbFkChats"_s})
            all << f.column(u"SELECT json_array(*) FROM (SELECT * FROM "_s + table + u" ORDER BY rowid)"_s);
        return all;
    };

    tests::VisitorFixture synced;
    fill(synced);
    // The visitor table gets a fetch callback that ignores the request and returns the prepared
    // answer, so TBFK runs without a service.
    core::CWbFk visitorTable(*synced.db, [&answer](const core::JsonObject &) { return core::JsonObject(answer); },
                             synced.locks);
    QVERIFY(visitorTable.Actions(u"TBFK"_s, core::JsonObject(request), QString()));

    // The same steps, one entry at a time.
    tests::VisitorFixture single;
    fill(single);
    const core::JsonObject ownerRequest(request);
    // Reads the same answer into its talker, chat and visitor lists, as the sync does.
    const auto info = core::TalkerInfo::read(core::JsonObject(answer), false);
    QVERIFY(info);
    core::CWbTalker talkerTable(*single.db, {}, single.locks);
    // The owner's talkers are removed first, which clears the old talker.
    QVERIFY(talkerTable.DelWbTalker(ownerRequest));
    // Each talker is added on its own with the request's owner; results are ignored since the bad
    // entries are meant to fail.
    for (int i = 0; i < info->talkers.length(); ++i) {
        (void)talkerTable.AddWbTalker(core::listEntry(info->talkers, i, core::members::talker(), ownerRequest,
                                                      core::members::syncOwner()));
    }
    core::CWbFkChats chatTable(*single.db);
    // The chat records are replayed the same way, each through InTb.
    for (int i = 0; i < info->chats.length(); ++i) {
        (void)chatTable.InTb(core::listEntry(info->chats, i, core::members::chat(), ownerRequest,
                                             core::members::syncOwner()));
    }
    // Each listed visitor is linked to its talkers by q, a and d under owner u1 and number 7.
    for (int i = 0; i < info->visitors.length(); ++i) {
        const core::JsonObject listed = info->visitors.entry(i);
        QVERIFY(talkerTable.WbTalkerFkTb(listed.textOr(u"q"), listed.textOr(u"a"), listed.textOr(u"d"), u"7"_s,
                                         u"u1"_s));
    }
    QVERIFY(talkerTable.delTalkerFkTb(u"u1"_s, u"7"_s));

    // The two stores must match row for row and column for column.
    QCOMPARE(rows(synced), rows(single));
    // What the cases above must have done.
    QCOMPARE(synced.column(u"SELECT ifnull(a, '-') || ' ' || c FROM WbTalker WHERE MI=7 ORDER BY rowid"_s),
             (QStringList{u"1 v1"_s, u"- v2"_s, u"2 v3"_s}));
    // The pre-filled v4 row comes first and keeps its time but takes the text of the same-day
    // record; v1 holds chat 2's text at chat 1's time; the loose v2 time is in stored form; the
    // bad time and bad number are absent.
    QCOMPARE(synced.column(u"SELECT FCc || ' ' || FCg || ' ' || FCh FROM WbFkChats WHERE MI=7 ORDER BY rowid"_s),
             (QStringList{u"v4 replaced 2026-12-09 08:00:00"_s, u"v1 second 2026-12-12 10:00:00"_s,
                          u"v2 loose 2026-12-11 09:05:00"_s, u"v3 upper 2026-12-10 08:00:00"_s}));
}

void TestVisitorTables::unknownActionsAnswerEmpty()
{
    tests::VisitorFixture f;
    f.call(u"VBWbFk"_s, u"add"_s, visitor(1, u"q1"_s));
    // Action names are matched as given: SEL differs from sel, and neither table answers the other
    // names.
    for (const QString &act : {u"OnlineWbFk"_s, u"SEL"_s, u"drop"_s}) {
        QCOMPARE(f.call(u"VBWbFk"_s, act, owner({{u"tm"_s, 600}, {u"num"_s, 5}})), QString());
        QCOMPARE(f.call(u"VBWbTalker"_s, act, owner({{u"num"_s, 5}, {u"pgsize"_s, 1}})), QString());
    }
    // None of these actions removed the stored visitor.
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFk"_s), QStringList{u"1"_s});
}

QTEST_GUILESS_MAIN(TestVisitorTables)
#include "tst_visitortables.moc"
