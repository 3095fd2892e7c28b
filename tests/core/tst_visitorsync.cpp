// The synchronisations against the stand-in service: what the service
// sends replaces the owner's rows, and nothing is lost when the service
// fails in any way.

#include "core/store/sqlvalue.h"
#include "core/visitors/wbfkchats.h"
#include "wechat/wxmyfg.h"
#include "support/standin.h"
#include "visitorfixture.h"

#include <QJsonArray>
#include <QNetworkReply>
#include <QTest>
#include <QTimer>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// The stand-in's demo owner.
QJsonObject owner(QJsonObject object = {})
{
    // The owner fields are written over whatever the caller passed, so every call names the same
    // demo owner and paging values.
    object.insert(u"Wxuserid"_s, u"demo"_s);
    object.insert(u"Iid"_s, 1);
    object.insert(u"tm"_s, 86400);
    object.insert(u"num"_s, 1000);
    object.insert(u"pgsize"_s, 1);
    return object;
}

} // namespace

class TestVisitorSync : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void replacesTheOwnersRows();
    void failuresKeepTheRows_data();
    void failuresKeepTheRows();
    void ownerWithoutAccountAsksNobody();
    void oneSynchronisationOfAnOwnerAtATime();
    void storedTextsAreCapped_data();
    void storedTextsAreCapped();

private:
    void setMode(const QJsonObject &settings);
    QString snapshot(tests::VisitorFixture &f);
    void addAccount(tests::VisitorFixture &f);

    std::unique_ptr<tests::StandIn> m_standIn;
};

void TestVisitorSync::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
}

void TestVisitorSync::init()
{
    setMode({{u"reset"_s, true}});
}

void TestVisitorSync::setMode(const QJsonObject &settings)
{
    QNetworkAccessManager network;
    QNetworkRequest request(m_standIn->url(u"/__standin/fkinfo"_s));
    request.setHeader(QNetworkRequest::ContentTypeHeader, u"application/json"_s);
    QNetworkReply *reply = network.post(request, QJsonDocument(settings).toJson());
    core::EventLoopWaiter waiter;
    QVERIFY(waiter.waitUntil([reply] { return reply->isFinished(); }, 10000));
    QCOMPARE(reply->error(), QNetworkReply::NoError);
    delete reply;
}

void TestVisitorSync::addAccount(tests::VisitorFixture &f)
{
    QString base = m_standIn->base().toString();
    if (base.endsWith(u'/'))
        base.chop(1);
    const auto added = wechat::CWxMyFg(*f.db).AddWxMyFg(core::JsonObject(QJsonObject{
        {u"Wxid"_s, 3}, {u"Wxuserid"_s, u"demo"_s}, {u"Wxn"_s, u"1"_s}, {u"Wxstyle_name"_s, u"演示"_s},
        {u"WxCode"_s, QString()}, {u"WxServer"_s, base}, {u"WxZh"_s, u"demo"_s}, {u"MI"_s, 1}}));
    QVERIFY2(added, added ? "" : qPrintable(added.error().message));
}

// Every row of the owner's visitor-side tables, as text.
QString TestVisitorSync::snapshot(tests::VisitorFixture &f)
{
    QStringList rows;
    for (const QString &table : {u"WbFk"_s, u"WbTalker"_s, u"WbFkChats"_s, u"WbTel"_s}) {
        // Each row is rendered by SQLite's json_array in rowid order, so any changed value, added
        // or removed row, or new order alters the snapshot.
        const QStringList lines = f.column(u"SELECT json_array(*) FROM (SELECT * FROM "_s + table
                                           + u" ORDER BY rowid)"_s);
        rows.append(table + u": "_s + lines.join(u'\n'));
    }
    return rows.join(u"\n\n"_s);
}

void TestVisitorSync::replacesTheOwnersRows()
{
    tests::VisitorFixture f;
    addAccount(f);
    // A visitor of the owner that the service no longer lists goes away.
    f.call(u"VBWbFk"_s, u"add"_s, owner({{u"a"_s, u"1"_s}, {u"d"_s, u"gone"_s}, {u"p"_s, u"2026-12-12 10:00"_s},
                                        {u"b"_s, u""_s}, {u"c"_s, u"0"_s}, {u"e"_s, u""_s}, {u"f"_s, u""_s},
                                        {u"g"_s, u""_s}, {u"h"_s, u""_s}, {u"j"_s, u""_s}, {u"k"_s, u""_s},
                                        {u"o"_s, u""_s}, {u"q"_s, u""_s}, {u"r"_s, u"0"_s}, {u"s"_s, u"0"_s},
                                        {u"t"_s, u""_s}}));

    const QJsonArray visitors = f.records(f.call(u"VBWbFk"_s, u"TBFK"_s, owner()));
    QCOMPARE(visitors.size(), 20);
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFk WHERE d='gone'"_s), QStringList{u"0"_s});
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFkChats"_s), QStringList{u"20"_s});
    // Every talker links to its visitor.
    QCOMPARE(f.column(u"SELECT count(*) FROM WbTalker WHERE WbFk_a<>0"_s), QStringList{u"20"_s});

    // The talker sync returns 25 records: the first carries shebei, and the last has exactly the
    // keys a to e, so the list mixes two record shapes.
    const QJsonArray talkersAndCalls = f.records(f.call(u"VBWbTalker"_s, u"TBFK"_s, owner()));
    QCOMPARE(talkersAndCalls.size(), 25);
    QVERIFY(talkersAndCalls.first().toObject().contains(u"shebei"_s));
    QCOMPARE(talkersAndCalls.last().toObject().keys(), (QStringList{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s}));

    // Synchronising again gives the same rows, not doubles.
    f.call(u"VBWbFk"_s, u"TBFK"_s, owner());
    // Each table still counts 20 rows after the second run.
    for (const QString &table : {u"WbFk"_s, u"WbFkChats"_s, u"WbTalker"_s})
        QCOMPARE(f.column(u"SELECT count(*) FROM "_s + table), QStringList{u"20"_s});
}

void TestVisitorSync::failuresKeepTheRows_data()
{
    QTest::addColumn<QJsonObject>("mode");
    QTest::newRow("error page") << QJsonObject{{u"mode"_s, u"error"_s}};
    QTest::newRow("broken JSON") << QJsonObject{{u"mode"_s, u"broken"_s}};
    QTest::newRow("empty answer") << QJsonObject{{u"mode"_s, u"empty"_s}};
    QTest::newRow("other shape") << QJsonObject{{u"mode"_s, u"othershape"_s}};
    QTest::newRow("too slow") << QJsonObject{{u"mode"_s, u"slow"_s}, {u"delay_ms"_s, 3000}};
}

void TestVisitorSync::failuresKeepTheRows()
{
    QFETCH(QJsonObject, mode);
    tests::VisitorFixture f;
    // The request timeout is cut to 1000 ms so that the slow row, delayed 3000 ms, times out
    // instead of being answered.
    f.settings.requestTimeoutMs = 1000;
    addAccount(f);
    // A first sync without failures fills the tables, so each failure has rows it could lose.
    QVERIFY(!f.records(f.call(u"VBWbFk"_s, u"TBFK"_s, owner())).isEmpty());
    QVERIFY(!f.records(f.call(u"VBWbTalker"_s, u"TBFK"_s, owner())).isEmpty());
    const QString before = snapshot(f);

    setMode(mode);
    // Under each failure both syncs return an empty string, and the snapshot must equal the one
    // taken before, value for value.
    QCOMPARE(f.call(u"VBWbFk"_s, u"TBFK"_s, owner()), QString());
    QCOMPARE(f.call(u"VBWbTalker"_s, u"TBFK"_s, owner()), QString());
    QCOMPARE(snapshot(f), before);
}

void TestVisitorSync::ownerWithoutAccountAsksNobody()
{
    tests::VisitorFixture f;
    // With no account row, the sync returns empty and writes no visitor.
    QCOMPARE(f.call(u"VBWbFk"_s, u"TBFK"_s, owner()), QString());
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFk"_s), QStringList{u"0"_s});
}

void TestVisitorSync::oneSynchronisationOfAnOwnerAtATime()
{
    tests::VisitorFixture f;
    addAccount(f);
    // The 1000 ms delay keeps the first call waiting when the 200 ms timer fires.
    setMode({{u"delay_ms"_s, 1000}});
    // While the first waits for the service, the program's events go on; a
    // second request for the same owner comes in then (and closes the
    // store's connection behind the first one's back).
    std::optional<QString> second;
    QTimer::singleShot(200, [&] { second = f.call(u"VBWbFk"_s, u"TBFK"_s, owner()); });
    const QString first = f.call(u"VBWbFk"_s, u"TBFK"_s, owner());
    // A value in second proves the timer ran during the first call. It is refused with an empty
    // answer, while the first completes with 20 records and leaves 20 rows, not 40.
    QVERIFY(second.has_value());
    QCOMPARE(*second, QString());
    QCOMPARE(f.records(first).size(), 20);
    QCOMPARE(f.column(u"SELECT count(*) FROM WbFk"_s), QStringList{u"20"_s});
}

namespace {

// Selects which write path a capping row goes through, and is passed as int in the data column.
enum class Writer { VisitorLoad, Talker, ChatRecordText, ChatRecordField, Account, WechatChatText };

} // namespace

void TestVisitorSync::storedTextsAreCapped_data()
{
    QTest::addColumn<int>("writer");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<int>("characters");
    // field holds 2*MaxFieldChars+1 units and chat holds MaxChatChars+10, so both are over their
    // limits.
    const QString field(2 * core::MaxFieldChars + 1, u'字');
    const QString chat(core::MaxChatChars + 10, u'话');
    // A character outside the basic plane is two halves: never cut between.
    QString pairs;
    // pairs holds MaxFieldChars emoji, that is, 2*MaxFieldChars UTF-16 units. Cut to the limit
    // without splitting a pair, it keeps MaxFieldChars/2 characters, which is what SQLite's length
    // counts.
    for (int i = 0; i < core::MaxFieldChars; ++i)
        pairs += u"\U0001F600"_s;
    QTest::newRow("visitor") << int(Writer::VisitorLoad) << field << u"SELECT length(b) FROM WbFk"_s
                             << int(core::MaxFieldChars);
    QTest::newRow("visitor, pairs") << int(Writer::VisitorLoad) << pairs << u"SELECT length(b) FROM WbFk"_s
                                    << int(core::MaxFieldChars / 2);
    QTest::newRow("talker") << int(Writer::Talker) << field << u"SELECT length(f) FROM WbTalker"_s
                            << int(core::MaxFieldChars);
    QTest::newRow("chat record text") << int(Writer::ChatRecordText) << chat << u"SELECT length(FCg) FROM WbFkChats"_s
                                      << int(core::MaxChatChars);
    QTest::newRow("chat record field") << int(Writer::ChatRecordField) << field
                                       << u"SELECT length(FCb) FROM WbFkChats"_s << int(core::MaxFieldChars);
    QTest::newRow("account") << int(Writer::Account) << field << u"SELECT length(Fstyle_name) FROM WxMyFg"_s
                             << int(core::MaxFieldChars);
    QTest::newRow("WeChat chat text") << int(Writer::WechatChatText) << chat
                                      << u"SELECT length(content) FROM WxMyChats"_s << int(core::MaxChatChars);
    // What the page and the service use in earnest is kept whole.
    QTest::newRow("long chat kept") << int(Writer::ChatRecordText) << QString(200000, u'话')
                                    << u"SELECT length(FCg) FROM WbFkChats"_s << 200000;
    // Since 200000 chat characters and 4000 field characters come back whole, the two limits lie
    // at or above those lengths.
    QTest::newRow("page address kept") << int(Writer::VisitorLoad) << QString(4000, u'u')
                                       << u"SELECT length(b) FROM WbFk"_s << 4000;
}

// A broken or hostile answer cannot fill the store with one huge value:
// each stored text is cut at its length, the rest of the row kept.
void TestVisitorSync::storedTextsAreCapped()
{
    QFETCH(int, writer);
    QFETCH(QString, value);
    QFETCH(QString, stored);
    QFETCH(int, characters);
    tests::VisitorFixture f;
    // A complete chat record: the text row replaces g with the long value, and the field row
    // replaces b.
    const QJsonObject chatRecord{{u"Wxuserid"_s, u"demo"_s}, {u"Iid"_s, 1}, {u"a"_s, u"1"_s}, {u"b"_s, u"b"_s},
                                 {u"c"_s, u"1001"_s}, {u"d"_s, u"d"_s}, {u"e"_s, u"e"_s}, {u"f"_s, u"f"_s},
                                 {u"g"_s, u"text"_s}, {u"h"_s, u"2026-12-12 10:00:00"_s}};
    switch (Writer(writer)) {
    case Writer::VisitorLoad: {
        // Every other key of the visitor entry is filled with its own name or a fixed value, so
        // only b is long. The entry is loaded through QPFK in a one-entry datalist.
        QJsonObject entry;
        for (const QString &key : {u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s, u"j"_s, u"k"_s, u"o"_s, u"q"_s, u"t"_s})
            entry.insert(key, key);
        entry.insert(u"a"_s, u"1"_s);
        entry.insert(u"c"_s, u"0"_s);
        entry.insert(u"b"_s, value);
        entry.insert(u"p"_s, u"2026-12-12 10:00:00"_s);
        entry.insert(u"r"_s, u"0"_s);
        entry.insert(u"s"_s, u"0"_s);
        f.call(u"VBWbFk"_s, u"QPFK"_s, owner(), tests::VisitorFixture::json({{u"datalist"_s, QJsonArray{entry}}}));
        break;
    }
    case Writer::Talker:
        // add answers "1" once the talker row is written, and f carries the long value.
        QCOMPARE(f.call(u"VBWbTalker"_s, u"add"_s,
                        owner({{u"a"_s, u"1"_s}, {u"b"_s, u"2"_s}, {u"c"_s, u"1001"_s}, {u"d"_s, u"zj"_s},
                               {u"e"_s, u"2"_s}, {u"f"_s, value}, {u"g"_s, u"2026-12-12 10:00:00"_s}})),
                 u"1"_s);
        break;
    case Writer::ChatRecordText: {
        QJsonObject record = chatRecord;
        record.insert(u"g"_s, value);
        QVERIFY(core::CWbFkChats(*f.db).InTb(core::JsonObject(record)));
        break;
    }
    case Writer::ChatRecordField: {
        QJsonObject record = chatRecord;
        record.insert(u"b"_s, value);
        QVERIFY(core::CWbFkChats(*f.db).InTb(core::JsonObject(record)));
        break;
    }
    case Writer::Account:
        QVERIFY(wechat::CWxMyFg(*f.db).AddWxMyFg(core::JsonObject(QJsonObject{
            {u"Wxid"_s, 3}, {u"Wxuserid"_s, u"demo"_s}, {u"Wxn"_s, u"1"_s}, {u"Wxstyle_name"_s, value},
            {u"WxCode"_s, u"t"_s}, {u"WxServer"_s, u"s"_s}, {u"WxZh"_s, u"demo"_s}, {u"MI"_s, 1}})));
        break;
    case Writer::WechatChatText:
        // The long text is passed as the call's extra argument, outside the JSON object.
        f.call(u"VBWxChats"_s, u"TB"_s,
               {{u"Wxuserid"_s, u"demo"_s}, {u"Wxn"_s, u"1"_s}, {u"Wxopenid"_s, u"o1"_s}, {u"Iid"_s, 1},
                {u"weidutime"_s, u"2026-3-7 11:00:00"_s}},
               value);
        break;
    }
    // Each case stores exactly one row, so the query returns one length to compare with the
    // expected count.
    QCOMPARE(f.column(stored), QStringList{QString::number(characters)});
}

QTEST_GUILESS_MAIN(TestVisitorSync)
#include "tst_visitorsync.moc"
