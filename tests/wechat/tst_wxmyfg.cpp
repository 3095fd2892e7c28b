/*
 * Tests CWxMyFg, the WeChat account table class, directly on a StoreFixture database with no
 * service in between. An add inserts an account or, for the same owner, number and MI, updates
 * that row in place; in both cases shown it leaves the app ID and secret empty. A del keeps the
 * listed Fids of one owner and MI and removes that owner's other accounts there, together with
 * their WxMyFenSi and WxMyChats rows. The listings and GetToken read rows back. Actions routes
 * exact action names, answering with text or with an empty optional on failure.
 */
#include "core/store/jsonread.h"
#include "wechat/wxmyfg.h"
#include "core/storefixture.h"

#include <QJsonDocument>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Parses test JSON or stops the whole run with qFatal, so a mistyped literal cannot pass as an
// empty object.
core::JsonObject json(const QString &text)
{
    const auto parsed = core::JsonObject::parse(text);
    if (!parsed)
        qFatal("test JSON does not parse");
    return *parsed;
}

// Builds an account the way add reads it, with WxZh made from the number ("1" gives "gh_1") and MI
// holding the owner number. The app ID and secret are filled in so that the tests can see them
// dropped.
core::JsonObject account(const QString &id, const QString &owner, const QString &number, const QString &ownerNumber,
    const QString &name = u"客服号"_s, const QString &token = u"tok"_s)
{
    return core::JsonObject(QJsonObject{ { u"Wxid"_s, id }, { u"Wxuserid"_s, owner }, { u"Wxn"_s, number },
        { u"Wxstyle_name"_s, name }, { u"WxCode"_s, token }, { u"WxAppId"_s, u"wx-app"_s },
        { u"WxAppSecret"_s, u"secret"_s }, { u"WxServer"_s, u"http://fk.example.cn"_s },
        { u"WxZh"_s, QString(u"gh_"_s + number) }, { u"MI"_s, ownerNumber } });
}

// Fans and chat records of an account, to see them go with it.
void addFanAndChat(tests::StoreFixture &store, const QString &number, const QString &owner, int ownerNumber)
{
    // Adds one fan and one chat, each tagged with owner, account number (FSBgFg or BgFg) and MI,
    // so that a removal can be checked by those three.
    QSqlQuery query(store.db->database());
    query.prepare(u"INSERT INTO WxMyFenSi (FSuserid, FSBgFg, FSopenid, MI) VALUES (?, ?, 'o1', ?)"_s);
    query.addBindValue(owner);
    query.addBindValue(number);
    query.addBindValue(ownerNumber);
    QVERIFY(query.exec());
    query.prepare(u"INSERT INTO WxMyChats (userid, BgFg, openid, content, MI) VALUES (?, ?, 'o1', 'hi', ?)"_s);
    query.addBindValue(owner);
    query.addBindValue(number);
    query.addBindValue(ownerNumber);
    QVERIFY(query.exec());
}

} // namespace

class TestWxMyFg : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void addInsertsThenUpdates();
    void addKeepsValuesExactly_data();
    void addKeepsValuesExactly();
    void incompleteAddWritesNothing_data();
    void incompleteAddWritesNothing();
    void delRemovesAccountsNotKept();
    void badKeepListRemovesNothing_data();
    void badKeepListRemovesNothing();
    void listsAccounts();
    void getToken_data();
    void getToken();
    void otherActions();
};

// The first add stores Fid 3 and every field except the app ID and secret, which read back as
// nothing between the pipes. A second add with the same owner, number and MI but Fid 99 changes
// the name, token, server and WxZh in that row and keeps Fid 3. Changing only the MI, or only the
// owner, adds Fid 4 and 5.
void TestWxMyFg::addInsertsThenUpdates()
{
    tests::StoreFixture store;
    wechat::CWxMyFg accounts(*store.db);
    // Actions answers a stored add with empty text.
    QCOMPARE(accounts.Actions(u"add"_s, account(u"3"_s, u"u1"_s, u"1"_s, u"7"_s)).value(), QString());
    QCOMPARE(store.column(u"SELECT Fid||'|'||Fuserid||'|'||Fn||'|'||Fstyle_name||'|'||FWxCode||'|'||FWxAppId||'|'"
                          u"||FWxAppSecret||'|'||FQDServer||'|'||FWxZh||'|'||MI FROM WxMyFg"_s),
        QStringList{ u"3|u1|1|客服号|tok|||http://fk.example.cn|gh_1|7"_s });

    // Same owner, number and MI: the row changes, Fid stays, app ID and secret stay empty.
    auto changed = account(u"99"_s, u"u1"_s, u"1"_s, u"7"_s, u"新名字"_s, u"tok2"_s).raw();
    changed.insert(u"WxServer"_s, u"https://fk2.example.cn"_s);
    changed.insert(u"WxZh"_s, u"gh_new"_s);
    QVERIFY(accounts.AddWxMyFg(core::JsonObject(changed)));
    QCOMPARE(store.column(u"SELECT Fid||'|'||Fstyle_name||'|'||FWxCode||'|'||FWxAppId||FWxAppSecret||'|'||FQDServer"
                          u"||'|'||FWxZh FROM WxMyFg"_s),
        QStringList{ u"3|新名字|tok2||https://fk2.example.cn|gh_new"_s });

    // Another MI or owner is another account.
    QVERIFY(accounts.AddWxMyFg(account(u"4"_s, u"u1"_s, u"1"_s, u"8"_s)));
    QVERIFY(accounts.AddWxMyFg(account(u"5"_s, u"u2"_s, u"1"_s, u"7"_s)));
    QCOMPARE(store.column(u"SELECT Fid FROM WxMyFg ORDER BY Fid"_s), (QStringList{ u"3"_s, u"4"_s, u"5"_s }));
}

void TestWxMyFg::addKeepsValuesExactly_data()
{
    QTest::addColumn<QString>("value");
    QTest::newRow("single quote") << u"O'Brien 的号"_s;
    QTest::newRow("double quote and backslash") << u"a\"b\\c"_s;
    QTest::newRow("statement") << u"'); DELETE FROM WxMyFg; --"_s;
}

// One value used as owner, number, name and token must survive storing, come back in a listing
// that parses as JSON, and be found again by GetToken with that owner and number.
void TestWxMyFg::addKeepsValuesExactly()
{
    QFETCH(QString, value);
    tests::StoreFixture store;
    wechat::CWxMyFg accounts(*store.db);
    QVERIFY(accounts.AddWxMyFg(account(u"3"_s, value, value, u"7"_s, value, value)));
    // SelWxMyFg finds the row by Wxuserid, n and Iid and answers a single JSON object.
    const auto listed = accounts.SelWxMyFg(
        core::JsonObject(QJsonObject{ { u"Wxuserid"_s, value }, { u"n"_s, value }, { u"Iid"_s, 7 } }));
    QVERIFY(listed);
    // The record is valid JSON that gives the values back.
    const auto record = json(*listed);
    for (const QStringView key : { u"userid", u"n", u"style_name", u"WxCode" })
        QCOMPARE(record.text(key).value(), value);
    QCOMPARE(accounts.GetToken(value, value, u"7"_s).value(), value);
}

void TestWxMyFg::incompleteAddWritesNothing_data()
{
    QTest::addColumn<QString>("member");
    QTest::addColumn<QJsonValue>("value");
    QTest::newRow("no Wxuserid") << u"Wxuserid"_s << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("no WxZh") << u"WxZh"_s << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("no Wxid") << u"Wxid"_s << QJsonValue(QJsonValue::Undefined);
    QTest::newRow("Wxid not a number") << u"Wxid"_s << QJsonValue(u"3 or 1=1"_s);
    QTest::newRow("empty MI") << u"MI"_s << QJsonValue(u""_s);
}

// Each row removes one member or replaces it with a bad value. Actions must then fail and leave
// WxMyFg empty: an empty MI is refused like a missing one, and a Wxid with more than digits is not
// written.
void TestWxMyFg::incompleteAddWritesNothing()
{
    QFETCH(QString, member);
    QFETCH(QJsonValue, value);
    tests::StoreFixture store;
    wechat::CWxMyFg accounts(*store.db);
    auto record = account(u"3"_s, u"u1"_s, u"1"_s, u"7"_s).raw();
    // Undefined in a data row means remove the member instead of setting it.
    if (value.isUndefined())
        record.remove(member);
    else
        record.insert(member, value);
    QVERIFY(!accounts.Actions(u"add"_s, core::JsonObject(record)));
    QCOMPARE(store.column(u"SELECT count(*) FROM WxMyFg"_s), QStringList{ u"0"_s });
}

// Accounts 1 to 4 belong to u1 with MI 7, each with a fan and a chat; Fid 12 repeats number n2 for
// owner u2, and Fid 22 repeats it for MI 8. Keeping "1,3" for u1 and 7 removes Fid 2 and 4 with
// the fans and chats of n2 and n4 under u1 and 7. The n2 rows of u2 and of MI 8 stay with theirs.
void TestWxMyFg::delRemovesAccountsNotKept()
{
    tests::StoreFixture store;
    wechat::CWxMyFg accounts(*store.db);
    for (int id = 1; id <= 4; ++id) {
        QVERIFY(accounts.AddWxMyFg(account(QString::number(id), u"u1"_s, u"n"_s + QString::number(id), u"7"_s)));
        addFanAndChat(store, u"n"_s + QString::number(id), u"u1"_s, 7);
    }
    // The same account numbers under another owner and another MI.
    QVERIFY(accounts.AddWxMyFg(account(u"12"_s, u"u2"_s, u"n2"_s, u"7"_s)));
    addFanAndChat(store, u"n2"_s, u"u2"_s, 7);
    QVERIFY(accounts.AddWxMyFg(account(u"22"_s, u"u1"_s, u"n2"_s, u"8"_s)));
    addFanAndChat(store, u"n2"_s, u"u1"_s, 8);

    // The page names the owner in Wxn for this action.
    QCOMPARE(accounts.Actions(u"del"_s, json(uR"({"Id":"1,3","Wxn":"u1","Iid":7})"_s)).value(), u"0"_s);
    QCOMPARE(store.column(u"SELECT Fid FROM WxMyFg ORDER BY Fid"_s), (QStringList{ u"1"_s, u"3"_s, u"12"_s, u"22"_s }));
    // The four tags whose fans and chats remain, sorted as text.
    const QStringList left{ u"u1 n1 7"_s, u"u1 n2 8"_s, u"u1 n3 7"_s, u"u2 n2 7"_s };
    QCOMPARE(store.column(u"SELECT FSuserid||' '||FSBgFg||' '||MI FROM WxMyFenSi ORDER BY 1"_s), left);
    QCOMPARE(store.column(u"SELECT userid||' '||BgFg||' '||MI FROM WxMyChats ORDER BY 1"_s), left);
}

void TestWxMyFg::badKeepListRemovesNothing_data()
{
    QTest::addColumn<QString>("keep");
    QTest::newRow("empty") << QString();
    QTest::newRow("empty item") << u"1,,3"_s;
    QTest::newRow("text") << u"1,abc"_s;
    QTest::newRow("statement") << u"1) OR (1=1"_s;
}

// A keep list that is empty, has an empty item, holds a word or holds SQL text makes DelWxMyFg
// fail, and nothing is removed: both accounts, the fan and the chat remain.
void TestWxMyFg::badKeepListRemovesNothing()
{
    QFETCH(QString, keep);
    tests::StoreFixture store;
    wechat::CWxMyFg accounts(*store.db);
    QVERIFY(accounts.AddWxMyFg(account(u"1"_s, u"u1"_s, u"n1"_s, u"7"_s)));
    QVERIFY(accounts.AddWxMyFg(account(u"2"_s, u"u1"_s, u"n2"_s, u"7"_s)));
    addFanAndChat(store, u"n2"_s, u"u1"_s, 7);
    QVERIFY(!accounts.DelWxMyFg(keep, u"u1"_s, u"7"_s));
    QCOMPARE(store.column(u"SELECT count(*) FROM WxMyFg"_s), QStringList{ u"2"_s });
    QCOMPARE(store.column(u"SELECT count(*) FROM WxMyFenSi"_s), QStringList{ u"1"_s });
    QCOMPARE(store.column(u"SELECT count(*) FROM WxMyChats"_s), QStringList{ u"1"_s });
}

// With no rows, selall answers empty text. Three rows are then written straight into the table:
// Fid 3 and 5 share owner, number and MI 7, and Fid 6 has MI 8. Only the first two are listed, as
// objects joined by a comma without enclosing brackets, and a NULL app ID comes back as an empty
// string.
void TestWxMyFg::listsAccounts()
{
    tests::StoreFixture store;
    wechat::CWxMyFg accounts(*store.db);
    const auto request = json(uR"({"Wxuserid":"u1","userid":"u1","n":"1","Iid":"7"})"_s);
    QCOMPARE(accounts.Actions(u"selall"_s, request).value(), QString());

    // Two rows of one account number only come from outside the add
    // operation, which keeps one; the list shows both in store order.
    QSqlQuery query(store.db->database());
    QVERIFY(query.exec(u"INSERT INTO WxMyFg VALUES (3, 'u1', '1', '甲', 't1', NULL, '', 'h', 'z', 7)"_s));
    QVERIFY(query.exec(u"INSERT INTO WxMyFg VALUES (5, 'u1', '1', '乙', '', '', '', 'h', 'z', 7)"_s));
    QVERIFY(query.exec(u"INSERT INTO WxMyFg VALUES (6, 'u1', '1', '丙', 't3', '', '', 'h', 'z', 8)"_s));
    const QString expected
        = uR"({"userid":"u1","n":"1","style_name":"甲","WxCode":"t1","WxAppId":"","WxAppSecret":""},)"
          uR"({"userid":"u1","n":"1","style_name":"乙","WxCode":"","WxAppId":"","WxAppSecret":""})"_s;
    // For a request holding both owner members, SelWxMyFglimt gives the same text as selall.
    QCOMPARE(accounts.Actions(u"selall"_s, request).value(), expected);
    QCOMPARE(accounts.SelWxMyFglimt(request).value(), expected);
    // Each reads its own owner member.
    QVERIFY(!accounts.SelWxMyFg(json(uR"({"userid":"u1","n":"1","Iid":"7"})"_s)));
    QVERIFY(!accounts.SelWxMyFglimt(json(uR"({"Wxuserid":"u1","n":"1","Iid":"7"})"_s)));
}

void TestWxMyFg::getToken_data()
{
    QTest::addColumn<QString>("request");
    QTest::addColumn<QString>("token");
    QTest::newRow("token") << uR"({"Wxuserid":"u1","Wxn":"1","Iid":7})"_s << u"t1"_s;
    QTest::newRow("empty token") << uR"({"Wxuserid":"u1","Wxn":"2","Iid":7})"_s << QString();
    QTest::newRow("null token") << uR"({"Wxuserid":"u1","Wxn":"3","Iid":7})"_s << QString();
    QTest::newRow("no row") << uR"({"Wxuserid":"u1","Wxn":"1","Iid":8})"_s << QString();
}

// Tokens are looked up by Wxuserid, Wxn and Iid. Row 1 answers t1, while an empty token, a NULL
// token and an MI with no row all answer empty text.
void TestWxMyFg::getToken()
{
    QFETCH(QString, request);
    QFETCH(QString, token);
    tests::StoreFixture store;
    QSqlQuery query(store.db->database());
    QVERIFY(query.exec(u"INSERT INTO WxMyFg (Fid, Fuserid, Fn, FWxCode, MI) VALUES (1, 'u1', '1', 't1', 7)"_s));
    QVERIFY(query.exec(u"INSERT INTO WxMyFg (Fid, Fuserid, Fn, FWxCode, MI) VALUES (2, 'u1', '2', '', 7)"_s));
    QVERIFY(query.exec(u"INSERT INTO WxMyFg (Fid, Fuserid, Fn, FWxCode, MI) VALUES (3, 'u1', '3', NULL, 7)"_s));
    QCOMPARE(wechat::CWxMyFg(*store.db).Actions(u"GetToken"_s, json(request)).value(), token);
}

// Names that differ only in case, a name that is no action, and an empty name all answer empty
// text with an engaged result, even with no data. selall without data and GetToken without Wxn
// fail instead.
void TestWxMyFg::otherActions()
{
    tests::StoreFixture store;
    wechat::CWxMyFg accounts(*store.db);
    const auto request = json(uR"({"Wxuserid":"u1","Wxn":"1","n":"1","Iid":7})"_s);
    // Action names match exactly.
    for (const QString &act : { u"ADD"_s, u"gettoken"_s, u"sel"_s, QString() })
        QCOMPARE(accounts.Actions(act, request).value(), QString());
    QCOMPARE(accounts.Actions(u"nothing"_s, std::nullopt).value(), QString());
    // Without data the known actions fail, and the page gets an empty answer.
    QVERIFY(!accounts.Actions(u"selall"_s, std::nullopt));
    QVERIFY(!accounts.Actions(u"GetToken"_s, json(uR"({"Wxuserid":"u1","Iid":7})"_s)));
}

QTEST_GUILESS_MAIN(TestWxMyFg)
#include "tst_wxmyfg.moc"
