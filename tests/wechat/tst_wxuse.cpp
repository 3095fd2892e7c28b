// The WeChat fans table: adding, listing, paging, searching and updating
// fans through the bridge, and the profile refresh from the stand-in
// platform.

#include "wechat/wxuse.h"
#include "wechatfixture.h"

#include <QHostAddress>
#include <QTcpServer>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// A profile record as "add" takes it.
QJsonObject profile(const QString &openid, const QJsonObject &extra = {})
{
    // Defaults every field the add action reads; the openid also goes into the nickname and
    // headimgurl, so each fan's row differs from the others.
    QJsonObject record{ { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, openid },
        { u"nickname"_s, QString(u"昵称"_s + openid) }, { u"sex"_s, u"1"_s }, { u"city"_s, u"深圳"_s },
        { u"province"_s, u"广东"_s }, { u"country"_s, u"中国"_s }, { u"headimgurl"_s, QString(u"http://img/"_s + openid) },
        { u"subscribe_time"_s, u"1500000000"_s }, { u"unionid"_s, QString() }, { u"remark"_s, QString() },
        { u"groupid"_s, u"0"_s }, { u"Iid"_s, u"1"_s } };
    // QJsonObject::insert replaces a key that is already there, so a test overrides only the
    // defaults it names, such as the remark or Iid.
    for (auto it = extra.begin(); it != extra.end(); ++it)
        record.insert(it.key(), it.value());
    return record;
}

// Collects one string field from each record in answer order, so a comparison also checks the
// order; a record without the field adds an empty string.
QStringList field(const QJsonArray &records, const QString &name)
{
    QStringList values;
    for (const QJsonValue &record : records)
        values.append(record.toObject().value(name).toString());
    return values;
}

} // namespace

// Each test builds its own WechatFixture, while the platform service and its control stay up for
// the whole run.
class TestWxUse : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void addOnce();
    void listRecordFormat();
    void pages_data();
    void pages();
    void searchMatchesLiterally();
    void searchByAccount();
    void shortRecords();
    void newOpenids();
    void updates();
    void remarkFromThePage();
    void deleteAndExists();
    void refreshStoresWeChatsProfile();
    void refreshRenewsRejectedToken();
    void refreshPlaceholders_data();
    void refreshPlaceholders();
    void failedRefreshKeepsStoredFan_data();
    void failedRefreshKeepsStoredFan();
    void refreshWithoutAnswerStoresNothing_data();
    void refreshWithoutAnswerStoresNothing();
    void profileTextsAreCapped();
    void hugeProfileAnswerIsRefused();
    void refreshWithoutUnionid();
    void badRequests_data();
    void badRequests();

private:
    // Started once in initTestCase and shared by every test; m_control reads and sets the
    // service's wechat state.
    std::unique_ptr<tests::StandIn> m_standIn;
    std::unique_ptr<tests::StandInControl> m_control;
};

void TestWxUse::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    // QVERIFY2 returns on failure, so the control is only built over a service that is running.
    m_control = std::make_unique<tests::StandInControl>(*m_standIn);
}

void TestWxUse::init()
{
    // Clears the faults, tokens and request counts left by the previous test; checks such as
    // tokens_issued being exactly 1 depend on this reset.
    m_control->wechat({ { u"reset"_s, true } });
}

void TestWxUse::addOnce()
{
    tests::WechatFixture f(*m_standIn);
    // add answers "1" for a new fan and "0" for a duplicate, and the duplicate's other nickname
    // does not overwrite the stored one.
    QCOMPARE(f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s)), u"1"_s);
    QCOMPARE(f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s, { { u"nickname"_s, u"另一个"_s } })), u"0"_s);
    QCOMPARE(f.column(u"SELECT FSnickname || '|' || FSqdkf || '|' || FStypes || '|' || FSLMsgState FROM WxMyFenSi"_s),
        QStringList{ u"昵称o1|1|0|0"_s });
    // Another owner number is another fan.
    QCOMPARE(f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s, { { u"Iid"_s, u"2"_s } })), u"1"_s);
    // The same openid under Iid 1 and Iid 2 makes two rows.
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi"_s), 2);
}

void TestWxUse::listRecordFormat()
{
    tests::WechatFixture f(*m_standIn);
    // Accounts are synchronised first, so the listed record carries an account name in fgname.
    f.syncAccounts();
    // The double quote in the remark checks the JSON escaping: it must come out as \" in the
    // answer text.
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s, { { u"remark"_s, u"备\"注"_s } }));
    const QString answer = f.call(u"VBWxUse"_s, u"sel"_s, f.owned({ { u"num"_s, 20 }, { u"pgsize"_s, 1 } }));
    // 1500000000 seconds and 8 hours: 2017-07-14 10:40.
    QCOMPARE(answer,
        u"{\"headimgurl\":\"http://img/o1\",\"nickname\":\"昵称o1\",\"fgname\":\"gh_quindo_demo\",\"kfname\":\"1\","
        u"\"province\":\"广东\",\"city\":\"深圳\",\"WxDhTime\":\"\",\"lktime\":\"2017-7-14\",\"dlktime\":\"\","
        u"\"OpenId\":\"o1\",\"n\":\"1\",\"khtype\":1,\"MsgState\":\"0\",\"Remark\":\"备\\\"注\",\"Sex\":\"1\"}"_s);
}

void TestWxUse::pages_data()
{
    // num is the page size, page the requested page, first the number of the first expected openid
    // and count how many fans come back.
    QTest::addColumn<int>("num");
    QTest::addColumn<int>("page");
    QTest::addColumn<int>("first");
    QTest::addColumn<int>("count");
    QTest::newRow("first page") << 20 << 1 << 1 << 20;
    // Page 0 is served as page 1.
    QTest::newRow("page 0") << 20 << 0 << 1 << 20;
    QTest::newRow("third page") << 20 << 3 << 41 << 20;
    // 70 fans in pages of 20: page 4 holds o61 to o70, only 10, and page 5 is empty.
    QTest::newRow("last page") << 20 << 4 << 61 << 10;
    QTest::newRow("beyond") << 20 << 5 << 0 << 0;
}

void TestWxUse::pages()
{
    QFETCH(int, num);
    QFETCH(int, page);
    QFETCH(int, first);
    QFETCH(int, count);
    tests::WechatFixture f(*m_standIn);
    (void)f.db->open();
    // Uses CWxUse directly after opening the database, bypassing the bridge, to add the 70 fans
    // quickly.
    wechat::CWxUse table(f.services());
    for (int i = 1; i <= 70; ++i)
        QCOMPARE(table.AddWxUse(tests::object(profile(u"o%1"_s.arg(i)))).value(), u"1"_s);
    // Newest conversation first.
    f.exec(u"UPDATE WxMyFenSi SET FSdhtime=strftime('%Y-%m-%d %H:%M:%S', '2026-01-01 12:00:00', "
           u"'-' || substr(FSopenid, 2) || ' minutes')"_s);
    // Each fan's time is a fixed moment minus its number in minutes (substr drops the leading
    // "o"), so o1 is newest; page 3 then starts at (3-1)*20+1 = o41.
    const QJsonArray fans
        = f.records(f.call(u"VBWxUse"_s, u"sel"_s, f.owned({ { u"num"_s, num }, { u"pgsize"_s, page } })));
    QCOMPARE(fans.size(), count);
    if (count > 0) {
        // Only the ends are checked; with the count right and the order strict, the fans between
        // follow.
        QCOMPARE(fans.first().toObject().value(u"OpenId"_s).toString(), u"o%1"_s.arg(first));
        QCOMPARE(fans.last().toObject().value(u"OpenId"_s).toString(), u"o%1"_s.arg(first + count - 1));
    }
}

void TestWxUse::searchMatchesLiterally()
{
    tests::WechatFixture f(*m_standIn);
    // The nicknames trap LIKE wildcards: as a pattern "0%" would also match "1000满意", and "a_b"
    // would also match "axb".
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s, { { u"nickname"_s, u"100%满意"_s } }));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o2"_s, { { u"nickname"_s, u"1000满意"_s } }));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o3"_s, { { u"nickname"_s, u"a_b"_s } }));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o4"_s, { { u"nickname"_s, u"axb"_s }, { u"remark"_s, u"VIP'客户"_s } }));
    // Runs LimitSel with the given keys and returns the OpenIds in answer order.
    const auto search = [&](const QString &keys) {
        return field(f.records(f.call(u"VBWxUse"_s, u"LimitSel"_s, f.owned({ { u"keys"_s, keys } }))), u"OpenId"_s);
    };
    QCOMPARE(search(u"0%"_s), QStringList{ u"o1"_s });
    QCOMPARE(search(u"a_b"_s), QStringList{ u"o3"_s });
    QCOMPARE(search(u"满意"_s).size(), 2);
    // The remark is searched too, and a quote is an ordinary character.
    QCOMPARE(search(u"P'客"_s), QStringList{ u"o4"_s });
    // A lone backslash matches no fan.
    QCOMPARE(search(u"\\"_s), QStringList());
    // Empty keys list every fan.
    QCOMPARE(search(QString()).size(), 4);
}

void TestWxUse::searchByAccount()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s));
    // The n field puts o2 and o3 under account 2, which keysType "2" selects.
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o2"_s, { { u"n"_s, u"2"_s } }));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o3"_s, { { u"n"_s, u"2"_s }, { u"nickname"_s, u"老王"_s } }));
    QCOMPARE(field(f.records(f.call(u"VBWxUse"_s, u"LimitSel"_s, f.owned({ { u"keysType"_s, u"2"_s } }))), u"OpenId"_s),
        (QStringList{ u"o2"_s, u"o3"_s }));
    QCOMPARE(field(f.records(f.call(u"VBWxUse"_s, u"LimitSel"_s,
                       f.owned({ { u"keysType"_s, u"2"_s }, { u"keys"_s, u"老王"_s } }))),
                 u"OpenId"_s),
        QStringList{ u"o3"_s });
    // Fans that left are not listed.
    f.call(u"VBWxUse"_s, u"UpdateTypes"_s, f.owned({ { u"Wxn"_s, u"2"_s }, { u"Wxopenid"_s, u"o3"_s } }));
    // UpdateTypes sets o3's FStypes to 1, and the listing then leaves it out.
    QCOMPARE(field(f.records(f.call(u"VBWxUse"_s, u"LimitSel"_s, f.owned({ { u"keysType"_s, u"2"_s } }))), u"OpenId"_s),
        QStringList{ u"o2"_s });
}

void TestWxUse::shortRecords()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s, { { u"remark"_s, u"r1"_s } }));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o2"_s));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o3"_s, { { u"Iid"_s, u"5"_s } }));
    // Only fans of Iid 1 match, so o3 (Iid 5) and the unknown o9 drop out; the single match comes
    // back as one object holding nickname, openid and remark.
    QCOMPARE(f.call(u"VBWxUse"_s, u"GetFsInfo"_s, { { u"opidlist"_s, u"o1,o3,o9"_s }, { u"Iid"_s, 1 } }),
        uR"({"nickname":"昵称o1","openid":"o1","remark":"r1"})"_s);
    // No match answers an empty string, not an empty object.
    QCOMPARE(f.call(u"VBWxUse"_s, u"GetFsInfo"_s, { { u"opidlist"_s, u"o9"_s }, { u"Iid"_s, 1 } }), QString());
    // An item carrying quotes matches nothing; it does not widen the lookup to o1 and o2.
    QCOMPARE(f.call(u"VBWxUse"_s, u"GetFsInfo"_s, { { u"opidlist"_s, u"o1','o2"_s }, { u"Iid"_s, 1 } }), QString());
}

void TestWxUse::newOpenids()
{
    tests::WechatFixture f(*m_standIn);
    // Stores b, d and e, then marks e as left.
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"b"_s));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"d"_s));
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"e"_s));
    f.call(u"VBWxUse"_s, u"UpdateTypes"_s, f.owned({ { u"Wxn"_s, u"1"_s }, { u"Wxopenid"_s, u"e"_s } }));
    (void)f.db->open();
    wechat::CWxUse fans(f.services());
    // Returns the listed openids that have no row, each once in first-seen order: a,c; stored fans
    // in the list (b, e) get FStypes 0 and the stored fan missing from it (d) gets 1.
    QCOMPARE(fans.GetNewOpenid(tests::Owner, u"1"_s, u"a,b,c,a,e"_s, u"1"_s).value(), u"a,c"_s);
    // d left, e came back.
    QCOMPARE(f.column(u"SELECT FSopenid || FStypes FROM WxMyFenSi ORDER BY FSopenid"_s),
        (QStringList{ u"b0"_s, u"d1"_s, u"e0"_s }));
    // A list shorter than the rows: e left, d stays gone.
    QCOMPARE(fans.GetNewOpenid(tests::Owner, u"1"_s, u"b,,x,x"_s, u"1"_s).value(), u"x"_s);
    QCOMPARE(f.column(u"SELECT FSopenid || FStypes FROM WxMyFenSi ORDER BY FSopenid"_s),
        (QStringList{ u"b0"_s, u"d1"_s, u"e1"_s }));
    // An empty list returns nothing and marks no one as left: only d and e have FStypes 1.
    QCOMPARE(fans.GetNewOpenid(tests::Owner, u"1"_s, QString(), u"1"_s).value(), QString());
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FStypes=1"_s), 2);
}

void TestWxUse::updates()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s));
    const QJsonObject fan = f.owned({ { u"Wxn"_s, u"1"_s }, { u"Wxopenid"_s, u"o1"_s } });
    QJsonObject agent = fan;
    agent.insert(u"Wxkd"_s, 1007);
    // UpdateKf answers "0" and stores Wxkd in FSqdkf.
    QCOMPARE(f.call(u"VBWxUse"_s, u"UpdateKf"_s, agent), u"0"_s);
    QCOMPARE(f.column(u"SELECT FSqdkf FROM WxMyFenSi"_s), QStringList{ u"1007"_s });
    // An agent number that is not one changes nothing, as a skipped
    // statement would.
    agent.insert(u"Wxkd"_s, u"1; DROP TABLE WxMyFenSi"_s);
    QCOMPARE(f.call(u"VBWxUse"_s, u"UpdateKf"_s, agent), u"0"_s);
    QCOMPARE(f.column(u"SELECT FSqdkf FROM WxMyFenSi"_s), QStringList{ u"1007"_s });
    // UpdateTypes with no other field marks the fan as left.
    QCOMPARE(f.call(u"VBWxUse"_s, u"UpdateTypes"_s, fan), u"0"_s);
    QCOMPARE(f.column(u"SELECT FStypes FROM WxMyFenSi"_s), QStringList{ u"1"_s });

    (void)f.db->open();
    wechat::CWxUse fans(f.services());
    QJsonObject activity = fan;
    // The time text is stored as sent, without reformatting.
    activity.insert(u"Wxaddtime"_s, u"2026-3-7 9:05:00"_s);
    // UpdateDhtimeState stores the time and sets the message state to 1, leaving FStypes at 1.
    QVERIFY(fans.UpdateDhtimeState(tests::object(activity)));
    QCOMPARE(f.column(u"SELECT FSdhtime || '|' || FSLMsgState || '|' || FStypes FROM WxMyFenSi"_s),
        QStringList{ u"2026-3-7 9:05:00|1|1"_s });
    // Between them these two calls clear the message state and the left flag, while the stored
    // time stays.
    QVERIFY(fans.UpdateLMsgState(tests::object(f.owned({ { u"Wxn"_s, u"1"_s } }))));
    QVERIFY(fans.UpdateDhtime(tests::object(activity)));
    QCOMPARE(f.column(u"SELECT FSdhtime || '|' || FSLMsgState || '|' || FStypes FROM WxMyFenSi"_s),
        QStringList{ u"2026-3-7 9:05:00|0|0"_s });
}

void TestWxUse::remarkFromThePage()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s));
    // Quotes, a backslash, a newline, a script end tag and LIKE wildcards must all pass unchanged
    // through storage and the sel listing.
    const QString remark = u"他说:\"你好\" \\ 'ok'\n第二行 </script> %_"_s;
    // The remark travels as the extra argument of the call, apart from the JSON data.
    QCOMPARE(f.call(u"VBWxUse"_s, u"UpdateBk"_s, f.owned({ { u"Wxn"_s, u"1"_s }, { u"Wxopenid"_s, u"o1"_s } }), remark),
        u"0"_s);
    QCOMPARE(f.column(u"SELECT FSremark FROM WxMyFenSi"_s), QStringList{ remark });
    const QJsonArray fans = f.records(f.call(u"VBWxUse"_s, u"sel"_s, f.owned({ { u"num"_s, 5 } })));
    QCOMPARE(fans.first().toObject().value(u"Remark"_s).toString(), remark);
    // The page sends MyData only for this action.
    QVERIFY(f.bridge.readsContext(tests::json({ { u"Tname"_s, u"VBWxUse"_s }, { u"Act"_s, u"UpdateBk"_s } })));
    QVERIFY(!f.bridge.readsContext(tests::json({ { u"Tname"_s, u"VBWxUse"_s }, { u"Act"_s, u"sel"_s } })));
}

void TestWxUse::deleteAndExists()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s));
    (void)f.db->open();
    wechat::CWxUse fans(f.services());
    // Looks a fan up by owner, account and openid; MyWxUse answers "{}" when the row exists and an
    // empty string when it does not.
    const auto key = tests::object({ { u"Wxuserid"_s, tests::Owner }, { u"WxBgFg"_s, u"1"_s }, { u"Wxopenid"_s, u"o1"_s } });
    QCOMPARE(fans.MyWxUse(key), u"{}"_s);
    // del answers an empty string.
    QCOMPARE(f.call(u"VBWxUse"_s, u"del"_s, f.owned({ { u"WxBgFg"_s, u"1"_s }, { u"Wxopenid"_s, u"o1"_s } })), QString());
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi"_s), qint64(0));
    (void)f.db->open();
    // A fresh instance over a reopened database checks the row after the delete.
    wechat::CWxUse again(f.services());
    QCOMPARE(again.MyWxUse(key), QString());
}

void TestWxUse::refreshStoresWeChatsProfile()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    // Follower 3 of account 1, with a stale nickname stored.
    f.syncFans();
    // The fourth row of account 1 by FSid (OFFSET 3).
    const QString third = f.column(u"SELECT FSopenid FROM WxMyFenSi WHERE FSBgFg='1' ORDER BY FSid LIMIT 1 OFFSET 3"_s)
                              .value(0);
    // Both the nickname and the left flag are made stale, so the refresh has to rewrite both.
    f.exec(u"UPDATE WxMyFenSi SET FSnickname='旧', FStypes=1 WHERE FSopenid='"_s + third + u"'"_s);
    const QString answer = f.call(u"VBWxUse"_s, u"Gedit"_s,
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, third }, { u"Iid"_s, u"1"_s },
            { u"isload"_s, u"1"_s }, { u"Wxuserid"_s, tests::Owner } });
    const QJsonObject fan = QJsonDocument::fromJson(answer.toUtf8()).object();
    // The stored fan's single record: fgname is the account's display
    // name, and there is no MsgState.
    QCOMPARE(fan.value(u"nickname"_s).toString(), u"\"刘总\" \\ 的店"_s);
    QCOMPARE(fan.value(u"fgname"_s).toString(), u"QUINDO 演示号"_s);
    QVERIFY(!fan.contains(u"MsgState"_s));
    // Checked in the raw text because it fixes the order of khtype and Remark.
    QVERIFY(answer.contains(u"\"khtype\":1,\"Remark\":\""_s));
    QCOMPARE(f.column(u"SELECT FSnickname || '|' || FStypes FROM WxMyFenSi WHERE FSopenid='"_s + third + u"'"_s),
        QStringList{ u"\"刘总\" \\ 的店|0"_s });
    const QJsonObject last = m_control->wechat().value(u"last"_s).toObject().value(u"info"_s).toObject();
    // Only the prefix is compared, so the rd value is not fixed by the test.
    QVERIFY(last.value(u"target"_s).toString().startsWith(
        u"/cgi-bin/user/info?access_token=tok-1-0&openid="_s + third + u"&lang=zh_CN&rd="_s));

    // Not loading: stored, nothing answered.
    f.exec(u"UPDATE WxMyFenSi SET FSnickname='旧' WHERE FSopenid='"_s + third + u"'"_s);
    // With isload "0" the answer is empty and the stored row keeps the stale nickname.
    QCOMPARE(f.call(u"VBWxUse"_s, u"Gedit"_s,
                 { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, third }, { u"Iid"_s, u"1"_s },
                     { u"isload"_s, u"0"_s } }),
        QString());
    QCOMPARE(f.column(u"SELECT FSnickname FROM WxMyFenSi WHERE FSopenid='"_s + third + u"'"_s), QStringList{ u"旧"_s });
}

void TestWxUse::refreshRenewsRejectedToken()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    QCOMPARE(f.syncFans(u"2"_s), u"0"_s);
    const QString first = f.column(u"SELECT FSopenid FROM WxMyFenSi WHERE FSBgFg='2' ORDER BY FSid LIMIT 1"_s).value(0);
    // The fan is deleted so Gedit must fetch it, and the account's token is replaced with one the
    // platform rejects.
    f.exec(u"DELETE FROM WxMyFenSi WHERE FSopenid='"_s + first + u"'"_s);
    f.exec(u"UPDATE WxMyFg SET FWxCode='tok-2-stale' WHERE Fn='2'"_s);
    const QString answer = f.call(u"VBWxUse"_s, u"Gedit"_s,
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"2"_s }, { u"openid"_s, first }, { u"Iid"_s, u"1"_s },
            { u"Wxuserid"_s, tests::Owner } });
    QVERIFY2(QJsonDocument::fromJson(answer.toUtf8()).object().contains(u"nickname"_s), qPrintable(answer));
    const QJsonObject state = m_control->wechat();
    // One new token is issued and the info request is made twice, rejected and then retried; the
    // new token tok-2-1 is written back and the fan's row is restored.
    QCOMPARE(state.value(u"tokens_issued"_s).toInt(), 1);
    QCOMPARE(state.value(u"counts"_s).toObject().value(u"info"_s).toInt(), 2);
    QCOMPARE(f.column(u"SELECT FWxCode FROM WxMyFg WHERE Fn='2'"_s), QStringList{ u"tok-2-1"_s });
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSopenid='"_s + first + u"'"_s), 1);
}

void TestWxUse::refreshPlaceholders_data()
{
    // code is the errcode the info request returns, nickname the placeholder expected in the table
    // (empty: no row), and answered whether Gedit answers at all.
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("isload");
    QTest::addColumn<QString>("nickname");
    QTest::addColumn<bool>("answered");
    // For openid o-abcxyz, 48001 stores "未知粉丝xyz", but without isload the page gets no answer.
    QTest::newRow("48001, not loading") << 48001 << u"0"_s << u"未知粉丝xyz"_s << false;
    QTest::newRow("48001, loading") << 48001 << u"1"_s << u"未知粉丝xyz"_s << true;
    // 40003 stores the openid with a marker, while 45009 and -1 store the error code as the
    // nickname.
    QTest::newRow("40003") << 40003 << u"1"_s << u"o-abcxyz[无效openid]"_s << true;
    QTest::newRow("45009") << 45009 << u"1"_s << u"errcode:45009"_s << true;
    QTest::newRow("-1") << -1 << u"1"_s << u"errcode:-1"_s << true;
    // 45009 without loading neither stores nor answers, unlike 48001.
    QTest::newRow("45009, not loading") << 45009 << u"0"_s << QString() << false;
}

void TestWxUse::refreshPlaceholders()
{
    QFETCH(int, code);
    QFETCH(QString, isload);
    QFETCH(QString, nickname);
    QFETCH(bool, answered);
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    // The fault applies only to the info endpoint.
    m_control->wechat({ { u"faults"_s,
        QJsonArray{ QJsonObject{ { u"endpoint"_s, u"info"_s }, { u"errcode"_s, code } } } } });
    const QString answer = f.call(u"VBWxUse"_s, u"Gedit"_s,
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, u"o-abcxyz"_s }, { u"Iid"_s, u"1"_s },
            { u"isload"_s, isload } });
    // No row at all is expected where the nickname column is empty.
    QCOMPARE(f.column(u"SELECT FSnickname FROM WxMyFenSi"_s), nickname.isEmpty() ? QStringList() : QStringList{ nickname });
    QCOMPARE(!answer.isEmpty(), answered);
    if (answered)
        QCOMPARE(QJsonDocument::fromJson(answer.toUtf8()).object().value(u"nickname"_s).toString(), nickname);
}

void TestWxUse::failedRefreshKeepsStoredFan_data()
{
    QTest::addColumn<QJsonObject>("what");
    QTest::newRow("48001") << QJsonObject{ { u"errcode"_s, 48001 } };
    QTest::newRow("40003") << QJsonObject{ { u"errcode"_s, 40003 } };
    QTest::newRow("45009") << QJsonObject{ { u"errcode"_s, 45009 } };
    QTest::newRow("error page") << QJsonObject{ { u"mode"_s, u"error"_s } };
    QTest::newRow("broken JSON") << QJsonObject{ { u"mode"_s, u"broken"_s } };
    QTest::newRow("time-out") << QJsonObject{ { u"delay_ms"_s, 2500 } };
}

void TestWxUse::failedRefreshKeepsStoredFan()
{
    QFETCH(QJsonObject, what);
    tests::WechatFixture f(*m_standIn, 1000);
    f.syncAccounts();
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s, { { u"remark"_s, u"重要客户"_s } }));
    // The snapshot taken before the fault must match afterwards, so a failed refresh leaves the
    // stored remark and every other field as they were.
    const QString before = f.snapshot();
    // Every row targets the info endpoint, so account and token requests still succeed.
    what.insert(u"endpoint"_s, u"info"_s);
    m_control->wechat({ { u"faults"_s, QJsonArray{ what } } });
    const QString answer = f.call(u"VBWxUse"_s, u"Gedit"_s,
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, u"o1"_s }, { u"Iid"_s, u"1"_s } });
    QCOMPARE(f.snapshot(), before);
    // The page gets the stored fan.
    QCOMPARE(QJsonDocument::fromJson(answer.toUtf8()).object().value(u"nickname"_s).toString(), u"昵称o1"_s);
}

void TestWxUse::refreshWithoutAnswerStoresNothing_data()
{
    QTest::addColumn<QJsonObject>("what"); // a fault of the profile request; none: WeChat unreachable
    QTest::newRow("unreachable") << QJsonObject();
    QTest::newRow("error page") << QJsonObject{ { u"mode"_s, u"error"_s } };
    QTest::newRow("broken JSON") << QJsonObject{ { u"mode"_s, u"broken"_s } };
    QTest::newRow("empty body") << QJsonObject{ { u"mode"_s, u"empty"_s } };
    QTest::newRow("time-out") << QJsonObject{ { u"delay_ms"_s, 2500 } };
}

// A fan without a row gets no placeholder ("errcode:-1") from a refresh
// that had no answer at all.
void TestWxUse::refreshWithoutAnswerStoresNothing()
{
    QFETCH(QJsonObject, what);
    tests::WechatFixture f(*m_standIn, 1000);
    f.syncAccounts();
    // With no fault given, the API host is pointed at a closed port instead.
    if (what.isEmpty()) {
        // A port of this machine that nothing listens on.
        QTcpServer closed;
        // The system picks a free local port, which is closed right away, so connecting to it is
        // refused and no fixed port can collide.
        QVERIFY(closed.listen(QHostAddress::LocalHost));
        QUrl nowhere = f.base;
        nowhere.setPort(closed.serverPort());
        closed.close();
        f.settings.hosts.wechatApiHost = nowhere;
    } else {
        what.insert(u"endpoint"_s, u"info"_s);
        m_control->wechat({ { u"faults"_s, QJsonArray{ what } } });
    }
    const QString before = f.snapshot();
    // Runs once with isload "1" and once without the field; both must answer empty and leave the
    // snapshot unchanged.
    for (const QString &isload : { u"1"_s, QString() }) {
        QJsonObject request{ { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, u"o-new"_s },
            { u"Iid"_s, u"1"_s } };
        if (!isload.isEmpty())
            request.insert(u"isload"_s, isload);
        QCOMPARE(f.call(u"VBWxUse"_s, u"Gedit"_s, request), QString());
        QCOMPARE(f.snapshot(), before);
    }
}

// A profile text longer than any the platform sends is stored cut short,
// whether it comes from the page, a refresh or the synchronisation.
void TestWxUse::profileTextsAreCapped()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    // 100000 characters, far past the 512 each of nickname and remark is cut to.
    const QString huge(100000, u'长');
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s, { { u"nickname"_s, huge }, { u"remark"_s, huge } }));
    QCOMPARE(f.column(u"SELECT length(FSnickname) || ',' || length(FSremark) FROM WxMyFenSi WHERE FSopenid='o1'"_s),
             QStringList{ u"512,512"_s });

    // From WeChat: the platform's nicknames grown past the cap, small
    // enough an answer to be read.
    m_control->wechat({ { u"nickname_chars"_s, 20000 } });
    QCOMPARE(f.syncFans(), u"0"_s);
    QVERIFY(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1' AND FSopenid<>'o1'"_s) > 0);
    // The longest stored nickname is exactly 512.
    QCOMPARE(f.count(u"SELECT max(length(FSnickname)) FROM WxMyFenSi"_s), qint64(512));
    const QString first = f.column(u"SELECT FSopenid FROM WxMyFenSi WHERE FSBgFg='1' AND FSopenid<>'o1' ORDER BY FSid LIMIT 1"_s)
                              .value(0);
    // One fan's nickname is shortened so the refresh must write the platform's long one; both the
    // answer and the row hold 512 characters.
    f.exec(u"UPDATE WxMyFenSi SET FSnickname='x' WHERE FSopenid='"_s + first + u"'"_s);
    const QString answer = f.call(u"VBWxUse"_s, u"Gedit"_s,
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, first }, { u"Iid"_s, u"1"_s } });
    QCOMPARE(QJsonDocument::fromJson(answer.toUtf8()).object().value(u"nickname"_s).toString().size(), qsizetype(512));
    QCOMPARE(f.count(u"SELECT length(FSnickname) FROM WxMyFenSi WHERE FSopenid='"_s + first + u"'"_s), qint64(512));
}

// Nicknames of megabytes make an answer longer than any the client reads:
// the synchronisation reports the batch as failed and stores no profile.
void TestWxUse::hugeProfileAnswerIsRefused()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    // Account 1 gets 2 followers with nicknames of 10 million characters each.
    m_control->wechat({ { u"accounts"_s, QJsonObject{ { u"1"_s, QJsonObject{ { u"followers"_s, 2 } } } } },
        { u"nickname_chars"_s, 10 * 1000 * 1000 } });
    // The failed batch is reported as WxKhlistinfo|-1 and no fan is stored.
    QCOMPARE(f.syncFans(), u"WxKhlistinfo|-1"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi"_s), qint64(0));
}

void TestWxUse::refreshWithoutUnionid()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    f.syncFans();
    // Follower 1 has no unionid at the platform.
    const QString second = f.column(u"SELECT FSopenid FROM WxMyFenSi WHERE FSBgFg='1' ORDER BY FSid LIMIT 1 OFFSET 1"_s)
                               .value(0);
    // Deleting the row makes Gedit store the fan anew, with an empty unionid.
    f.exec(u"DELETE FROM WxMyFenSi WHERE FSopenid='"_s + second + u"'"_s);
    const QString answer = f.call(u"VBWxUse"_s, u"Gedit"_s,
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, second }, { u"Iid"_s, u"1"_s } });
    QVERIFY(!answer.isEmpty());
    QCOMPARE(f.column(u"SELECT FSunionid FROM WxMyFenSi WHERE FSopenid='"_s + second + u"'"_s), QStringList{ QString() });
}

void TestWxUse::badRequests_data()
{
    // act and data go into the request as Act and JData; answer is the text expected inside the
    // brackets of VbData.
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("answer");
    QTest::newRow("add without openid") << u"add"_s << uR"({"userid":"demo","n":"1","Iid":"1"})"_s << QString();
    QTest::newRow("add Iid not a number") << u"add"_s << uR"({"userid":"demo","n":"1","openid":"o","Iid":"x"})"_s
                                          << QString();
    QTest::newRow("sel without owner") << u"sel"_s << uR"({"num":20})"_s << QString();
    QTest::newRow("sel num too large") << u"sel"_s << uR"({"Wxuserid":"demo","Iid":1,"num":99999})"_s << QString();
    QTest::newRow("sel num not a number") << u"sel"_s << uR"({"Wxuserid":"demo","Iid":1,"num":"x"})"_s << QString();
    QTest::newRow("LimitSel keys an array") << u"LimitSel"_s << uR"({"Wxuserid":"demo","Iid":1,"keys":[1]})"_s
                                            << QString();
    QTest::newRow("Gedit without openid") << u"Gedit"_s << uR"({"userid":"demo","n":"1","Iid":"1"})"_s << QString();
    // UpdateTypes without Wxn still answers "0", but the snapshot check shows nothing changed.
    QTest::newRow("UpdateTypes without Wxn") << u"UpdateTypes"_s << uR"({"Wxuserid":"demo","Iid":1})"_s << u"0"_s;
    QTest::newRow("GetFsInfo without list") << u"GetFsInfo"_s << uR"({"Iid":1})"_s << QString();
    // "{" is not valid JSON.
    QTest::newRow("data not JSON") << u"sel"_s << u"{"_s << QString();
    // Action names are case-sensitive: "Sel" is not "sel".
    QTest::newRow("unknown action") << u"Sel"_s << uR"({"Wxuserid":"demo","Iid":1})"_s << QString();
}

void TestWxUse::badRequests()
{
    QFETCH(QString, act);
    QFETCH(QString, data);
    QFETCH(QString, answer);
    tests::WechatFixture f(*m_standIn);
    // One stored fan, so a bad request that wrote or deleted anything would show in the snapshot.
    f.call(u"VBWxUse"_s, u"add"_s, profile(u"o1"_s));
    const QString before = f.snapshot();
    // Calls the bridge's VBMache directly so the raw JData text, even invalid JSON, reaches it
    // unchanged.
    f.bridge.VBMache(tests::json({ { u"Tname"_s, u"VBWxUse"_s }, { u"Act"_s, act }, { u"JData"_s, data },
                         { u"WbData"_s, u"1"_s }, { u"WbEle"_s, QString() } }),
        f.page);
    // The answer lands in the page element VbData wrapped in brackets, so an empty answer reads
    // "[]".
    QCOMPARE(f.page.elements.value(u"VbData"_s), u'[' + answer + u']');
    QCOMPARE(f.snapshot(), before);
}

// Runs the tests without a GUI application.
QTEST_GUILESS_MAIN(TestWxUse)
#include "tst_wxuse.moc"
