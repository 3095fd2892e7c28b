// The WeChat chat records: day records written by the page and the
// synchronisation, the HTML rows of the listing, deletion, and the list
// form of the bridge with its page call.

#include "wechat/wxchats.h"
#include "wechatfixture.h"

#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Builds one chat message as the page sends it for "add": the time, the owner, account number Wxn,
// fan openid and owner number Iid. The defaults, fan o1 and account 1, let a test change only the
// member it is about.
QJsonObject message(const QString &time, const QString &openid = u"o1"_s, const QString &account = u"1"_s)
{
    return QJsonObject{ { u"Wxaddtime"_s, time }, { u"Wxuserid"_s, tests::Owner }, { u"Wxn"_s, account },
        { u"Wxopenid"_s, openid }, { u"Iid"_s, tests::OwnerNumber } };
}

} // namespace

// Each slot builds its own WechatFixture on the shared service, whose WeChat state init resets
// first.
class TestWxChats : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void oneRecordPerDay();
    void replaceTheDaysText();
    void minuteSixtyIsRepaired();
    void hostileTextsRoundTrip();
    void latestTextThroughTheListForm();
    void listFormWithoutRecord();
    void loadedConversationMarksTheFan();
    void deleteByRecordNumbers();
    void htmlRows();
    void listingFilters();
    void badRequests_data();
    void badRequests();

private:
    std::unique_ptr<tests::StandIn> m_standIn;
    // Built on m_standIn, so it can only be created after it; it changes the service's WeChat
    // settings and reads back its state.
    std::unique_ptr<tests::StandInControl> m_control;
};

void TestWxChats::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    m_control = std::make_unique<tests::StandInControl>(*m_standIn);
}

// Resetting before each slot clears faults, read marks and counters left by the previous one, so
// counts such as the single read mark in loadedConversationMarksTheFan start from nothing.
void TestWxChats::init()
{
    m_control->wechat({ { u"reset"_s, true } });
}

// Texts for one fan, account and owner number on the same day join into one row: "A" then "B" give
// "AB". The row keeps the first message's time with zero-padded fields, so 9:05:00 is stored as
// 09:05:00. A slash-separated time on the same day still joins that row, and a message just after
// midnight starts a new one.
void TestWxChats::oneRecordPerDay()
{
    tests::WechatFixture f(*m_standIn);
    // An add that is stored answers the empty string.
    QCOMPARE(f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 9:05:00"_s), u"A"_s), QString());
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026/03/07 18:30"_s), u"B"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-8 0:00:01"_s), u"C"_s);
    QCOMPARE(f.column(u"SELECT content || '|' || addtime FROM WxMyChats ORDER BY cid"_s),
        (QStringList{ u"AB|2026-03-07 09:05:00"_s, u"C|2026-03-08 00:00:01"_s }));
    // Another fan, account or owner number has records of its own.
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 10:00"_s, u"o2"_s), u"D"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 10:00"_s, u"o1"_s, u"2"_s), u"E"_s);
    // The two rows from before, plus one for fan o2 and one for account 2, make four.
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyChats"_s), 4);
}

// TB takes its time from weidutime instead of Wxaddtime and replaces the day's text rather than
// appending to it: after "first" and then "second", only "second" remains.
void TestWxChats::replaceTheDaysText()
{
    tests::WechatFixture f(*m_standIn);
    QJsonObject day = message(QString());
    day.remove(u"Wxaddtime"_s);
    day.insert(u"weidutime"_s, u"2026-3-7 11:00:00"_s);
    f.call(u"VBWxChats"_s, u"TB"_s, day, u"first"_s);
    f.call(u"VBWxChats"_s, u"TB"_s, day, u"second"_s);
    QCOMPARE(f.column(u"SELECT content FROM WxMyChats"_s), QStringList{ u"second"_s });
    // The page sends MyData for "add" and "TB".
    QVERIFY(f.bridge.readsContext(tests::json({ { u"Tname"_s, u"VBWxChats"_s }, { u"Act"_s, u"TB"_s } })));
    QVERIFY(!f.bridge.readsContext(tests::json({ { u"Tname"_s, u"VBWxChats"_s }, { u"Act"_s, u"sel"_s } })));
}

// Both times repair to the same day, so the two texts join one row "AB". The row's time, taken
// from the first message, shows the minute 60 stored as 59.
void TestWxChats::minuteSixtyIsRepaired()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 9:60:00"_s), u"A"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 9:60:60"_s), u"B"_s);
    QCOMPARE(f.column(u"SELECT content || '|' || addtime FROM WxMyChats"_s), QStringList{ u"AB|2026-03-07 09:59:00"_s });
}

// Each text goes in as a different fan on a different day and is read back alone through the list
// form. Quotes, backslashes, a newline, markup, SQL text, an emoji with a modifier, U+2028 and
// 10240 characters must all come back unchanged.
void TestWxChats::hostileTextsRoundTrip()
{
    tests::WechatFixture f(*m_standIn);
    const QStringList texts{ u"他说:\"你好\" \\ 'ok'\n第二行"_s, u"</script><script>alert('x')</script>"_s,
        u"',''); DROP TABLE WxMyChats; --"_s, u"emoji 👍🏽 \u2028 line"_s, QString(10240, u'字') };
    for (int i = 0; i < texts.size(); ++i) {
        f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-%1 10:00"_s.arg(i + 1), u"o%1"_s.arg(i)), texts[i]);
        // Cleared before each list-form call so that only this call's page scripts remain.
        f.page.scripts.clear();
        f.bridge.VBMache(u"-VBWxChats,,demo,1,1,o%1"_s.arg(i), f.page);
        QCOMPARE(f.page.elements.value(u"VbData"_s), texts[i]);
    }
}

// Days are added out of order, so returning the last inserted text would give "middle". The list
// form instead returns the text with the latest time.
void TestWxChats::latestTextThroughTheListForm()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 10:00"_s), u"older"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-9 10:00"_s), u"newest"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-8 10:00"_s), u"middle"_s);
    f.page.scripts.clear();
    // Fields: target, unused, owner user ID, owner number, account, openid.
    f.bridge.VBMache(u"-VBWxChats,,demo,1,1,o1"_s, f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), u"newest"_s);
    QCOMPARE(f.page.scripts, QStringList{ u"AddLastChats()"_s });
    // The list form leaves the store open.
    QVERIFY(f.db->isOpen());
}

// A list form that finds no record still overwrites VbData, preset here to "x", with the empty
// string, and still calls AddLastChats().
void TestWxChats::listFormWithoutRecord()
{
    tests::WechatFixture f(*m_standIn);
    f.page.elements[u"VbData"_s] = u"x"_s;
    f.bridge.VBMache(u"-VBWxChats,,demo,1,1,nobody"_s, f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), QString());
    QCOMPARE(f.page.scripts, QStringList{ u"AddLastChats()"_s });
    // Too few fields, an owner number that is none: empty, no crash.
    f.bridge.VBMache(u"-VBWxChats"_s, f.page);
    // "x" in the owner-number field is not a number. VbData is checked once after both malformed
    // calls and stays empty.
    f.bridge.VBMache(u"-VBWxChats,,demo,x,1,o1"_s, f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), QString());
}

// A record sent with isload "1" lists the fan again: FStypes goes back to 0, and FSdhtime takes
// the time exactly as the page sent it, unpadded, unlike the record's own addtime. The service
// also receives one read mark naming the fan's openid and account.
void TestWxChats::loadedConversationMarksTheFan()
{
    tests::WechatFixture f(*m_standIn);
    // Accounts are synchronised and the fan is registered through VBWxUse first, so that a
    // WxMyFenSi row exists for the record to change.
    f.syncAccounts();
    f.call(u"VBWxUse"_s, u"add"_s,
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"openid"_s, u"o1"_s }, { u"Iid"_s, u"1"_s } });
    // Setting FStypes to 1 beforehand makes the reset to 0 visible.
    f.exec(u"UPDATE WxMyFenSi SET FStypes=1"_s);
    QJsonObject loaded = message(u"2026-3-7 9:05:00"_s);
    loaded.insert(u"isload"_s, u"1"_s);
    f.call(u"VBWxChats"_s, u"add"_s, loaded, u"A"_s);
    // The fan is listed again with the time as the page sent it, and the
    // service host hears that the messages were read.
    QCOMPARE(f.column(u"SELECT FSdhtime || '|' || FStypes FROM WxMyFenSi"_s), QStringList{ u"2026-3-7 9:05:00|0"_s });
    const QJsonArray marks = m_control->wechat().value(u"read_marks"_s).toArray();
    QCOMPARE(marks, (QJsonArray{ QJsonObject{ { u"openid"_s, u"o1"_s }, { u"n"_s, u"1"_s } } }));

    // Without isload neither happens.
    f.exec(u"UPDATE WxMyFenSi SET FStypes=1"_s);
    // This add has no isload: FStypes stays 1 and the service still holds only the earlier mark.
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 9:06:00"_s), u"B"_s);
    QCOMPARE(f.column(u"SELECT FStypes FROM WxMyFenSi"_s), QStringList{ u"1"_s });
    QCOMPARE(m_control->wechat().value(u"read_marks"_s).toArray().size(), 1);
}

// Four days give records with cid 1 to 4. Deleting "1,3" answers "0" and leaves 2 and 4. An empty
// cid or userid answers the error text. A cid list holding other text answers empty and deletes
// nothing. Another owner's userid answers "0" yet deletes nothing, so the count stays 2.
void TestWxChats::deleteByRecordNumbers()
{
    tests::WechatFixture f(*m_standIn);
    for (int day = 1; day <= 4; ++day)
        f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-%1 10:00"_s.arg(day)), u"t"_s);
    QCOMPARE(f.call(u"VBWxChats"_s, u"del"_s, { { u"userid"_s, tests::Owner }, { u"cid"_s, u"1,3"_s } }), u"0"_s);
    QCOMPARE(f.column(u"SELECT cid FROM WxMyChats ORDER BY cid"_s), (QStringList{ u"2"_s, u"4"_s }));
    QCOMPARE(f.call(u"VBWxChats"_s, u"del"_s, { { u"userid"_s, tests::Owner }, { u"cid"_s, QString() } }),
        u"1|参数错误useri或cid为空"_s);
    QCOMPARE(f.call(u"VBWxChats"_s, u"del"_s, { { u"userid"_s, QString() }, { u"cid"_s, u"2"_s } }),
        u"1|参数错误useri或cid为空"_s);
    // A list that is not one of record numbers deletes nothing.
    QCOMPARE(f.call(u"VBWxChats"_s, u"del"_s, { { u"userid"_s, tests::Owner }, { u"cid"_s, u"2) OR (1=1"_s } }),
        QString());
    // Another owner's records stay.
    QCOMPARE(f.call(u"VBWxChats"_s, u"del"_s, { { u"userid"_s, u"other"_s }, { u"cid"_s, u"2,4"_s } }), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyChats"_s), 2);
}

// Each row is a checkbox named Wxc carrying the cid, followed by the content exactly as stored, so
// the markup in the first text is not escaped. Each row ends in "</tr> " with a trailing space. An
// empty userid answers the error text, and an unknown owner answers empty.
void TestWxChats::htmlRows()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 10:00"_s), u"<b>你好</b>"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-8 10:00"_s, u"o2"_s, u"2"_s), u"再见"_s);
    QCOMPARE(f.call(u"VBWxChats"_s, u"sel"_s, { { u"userid"_s, tests::Owner }, { u"Iid"_s, 1 }, { u"num"_s, 10 } }),
        u"<tr><td valign='middle' class='yl0'><input type='checkbox' name='Wxc'  value='1' /></td>"
        u"<td valign='top' class='yl1'><b>你好</b></td></tr> "
        u"<tr><td valign='middle' class='yl0'><input type='checkbox' name='Wxc'  value='2' /></td>"
        u"<td valign='top' class='yl1'>再见</td></tr> "_s);
    QCOMPARE(f.call(u"VBWxChats"_s, u"sel"_s, { { u"userid"_s, QString() }, { u"Iid"_s, 1 }, { u"num"_s, 10 } }),
        u"1|参数错误useri为空"_s);
    QCOMPARE(f.call(u"VBWxChats"_s, u"sel"_s, { { u"userid"_s, u"other"_s }, { u"Iid"_s, 1 }, { u"num"_s, 10 } }),
        QString());
}

// Three records fall on days 1, 5 and 9 of one month, the last for fan o2 on account 2. num caps
// the rows and n picks an account. A start on day 2 keeps days 5 and 9. An end at day 5's exact
// time keeps days 1 and 5, so the end is inclusive. Both bounds, one written with slashes, keep
// day 5 alone.
void TestWxChats::listingFilters()
{
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-1 10:00"_s), u"付款100%完成"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-5 10:00"_s), u"付款1000完成"_s);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-9 10:00"_s, u"o2"_s, u"2"_s), u"a_b"_s);
    // Lays a filter over the base request (owner, Iid 1, num 10), where a filter member replaces a
    // base one, and counts the answer's rows by their "<tr>" openings.
    const auto rows = [&](const QJsonObject &filter) {
        QJsonObject request{ { u"userid"_s, tests::Owner }, { u"Iid"_s, 1 }, { u"num"_s, 10 } };
        for (auto it = filter.begin(); it != filter.end(); ++it)
            request.insert(it.key(), it.value());
        return f.call(u"VBWxChats"_s, u"sel"_s, request).count(u"<tr>"_s);
    };
    QCOMPARE(rows({}), 3);
    QCOMPARE(rows({ { u"num"_s, 2 } }), 2);
    QCOMPARE(rows({ { u"n"_s, u"2"_s } }), 1);
    QCOMPARE(rows({ { u"stime"_s, u"2026-3-2"_s } }), 2);
    QCOMPARE(rows({ { u"eTime"_s, u"2026-3-5 10:00"_s } }), 2);
    QCOMPARE(rows({ { u"stime"_s, u"2026-3-2"_s }, { u"eTime"_s, u"2026/3/6"_s } }), 1);
    // % and _ in content match only themselves: "0%" finds the text holding "100%" but not the one
    // holding "1000", and "_" finds only "a_b". Empty filter members are ignored.
    QCOMPARE(rows({ { u"content"_s, u"0%"_s } }), 1);
    QCOMPARE(rows({ { u"content"_s, u"a_b"_s } }), 1);
    QCOMPARE(rows({ { u"content"_s, u"_"_s } }), 1);
    QCOMPARE(rows({ { u"n"_s, QString() }, { u"content"_s, QString() } }), 3);
}

// Each row is a request that must fail: a time that is no date, a missing member, a member of the
// wrong type, a negative or missing num, a bad start, an action name that is not an action, and
// data that is a JSON array. Every expected answer is empty.
void TestWxChats::badRequests_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("answer");
    QTest::newRow("add time not a date") << u"add"_s
                                         << uR"({"Wxaddtime":"gestern","Wxuserid":"demo","Wxn":"1","Wxopenid":"o1","Iid":1})"_s
                                         << QString();
    QTest::newRow("add without openid") << u"add"_s << uR"({"Wxaddtime":"2026-3-7","Wxuserid":"demo","Wxn":"1","Iid":1})"_s
                                        << QString();
    QTest::newRow("add Iid an object") << u"add"_s
                                       << uR"({"Wxaddtime":"2026-3-7","Wxuserid":"demo","Wxn":"1","Wxopenid":"o1","Iid":{}})"_s
                                       << QString();
    QTest::newRow("sel without num") << u"sel"_s << uR"({"userid":"demo","Iid":1})"_s << QString();
    QTest::newRow("sel num negative") << u"sel"_s << uR"({"userid":"demo","Iid":1,"num":-1})"_s << QString();
    QTest::newRow("sel bad start") << u"sel"_s << uR"({"userid":"demo","Iid":1,"num":5,"stime":"x"})"_s << QString();
    QTest::newRow("sel without userid") << u"sel"_s << uR"({"Iid":1,"num":5})"_s << QString();
    QTest::newRow("del without cid") << u"del"_s << uR"({"userid":"demo"})"_s << QString();
    QTest::newRow("lastchats is no action") << u"lastchats"_s << uR"({"userid":"demo"})"_s << QString();
    QTest::newRow("data not JSON") << u"add"_s << u"[1,2]"_s << QString();
}

// The request goes through the bridge as the page sends it, and the answer lands in VbData wrapped
// in square brackets, so an empty answer reads "[]". MyData is set to text so that an add that got
// through would write a row, which the unchanged snapshot rules out.
void TestWxChats::badRequests()
{
    QFETCH(QString, act);
    QFETCH(QString, data);
    QFETCH(QString, answer);
    tests::WechatFixture f(*m_standIn);
    f.call(u"VBWxChats"_s, u"add"_s, message(u"2026-3-7 10:00"_s), u"kept"_s);
    const QString before = f.snapshot();
    f.page.elements[u"MyData"_s] = u"text"_s;
    f.bridge.VBMache(tests::json({ { u"Tname"_s, u"VBWxChats"_s }, { u"Act"_s, act }, { u"JData"_s, data },
                         { u"WbData"_s, u"1"_s }, { u"WbEle"_s, QString() } }),
        f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), u'[' + answer + u']');
    QCOMPARE(f.snapshot(), before);
}

QTEST_GUILESS_MAIN(TestWxChats)
#include "tst_wxchats.moc"
