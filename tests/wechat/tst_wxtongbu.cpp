// The WeChat synchronisation against the stand-in platform and service
// host: accounts, followers over pages and batches, tokens, activity, and
// nothing lost or half done when either party fails.

#include "wechat/wxtongbu.h"
#include "wechatfixture.h"

#include <QTest>
#include <QTimer>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Wraps one account's settings in the shape m_control->wechat() takes: account "1" with followers
// 300 gives an accounts object holding "1" mapped to that change.
QJsonObject accountSettings(const QString &account, const QJsonObject &change)
{
    return QJsonObject{ { u"accounts"_s, QJsonObject{ { account, change } } } };
}

// Adds the endpoint name to a fault description. Tests pass such entries in a faults array, and a
// later faults array replaces the earlier one, which is how failuresKeepTheRows clears them.
QJsonObject fault(const QString &endpoint, const QJsonObject &what)
{
    QJsonObject entry = what;
    entry.insert(u"endpoint"_s, endpoint);
    return entry;
}

} // namespace

// Each slot uses its own WechatFixture on the shared service. init resets the service's WeChat
// state first, so accounts, followers, faults and counters start out the same for every slot.
class TestWxTongBu : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void accountsFromTheServiceHost();
    void keepListRemovesAccountsWithTheirFans();
    void accountFailuresKeepTheAccounts_data();
    void accountFailuresKeepTheAccounts();
    void accountListWithoutTokens();
    void followersOverThreePages();
    void newFollowersInBatchesOfAHundred();
    void batchBodyBytes();
    void tokenExpiresInTheMiddle_data();
    void tokenExpiresInTheMiddle();
    void tokenRenewedOnlyOnce();
    void quotaErrorIsReportedNotRetried_data();
    void quotaErrorIsReportedNotRetried();
    void failuresKeepTheRows_data();
    void failuresKeepTheRows();
    void hostileNicknamesStoredExactly();
    void surrogatesAndMissingMembers();
    void duplicatesAndPartialPages();
    void followerListThatDoesNotEnd_data();
    void followerListThatDoesNotEnd();
    void onlyAskedProfilesAreStored();
    void storeFailureIsNamed();
    void progressNoteWhileSynchronising();
    void batchesRunSideBySide();
    void followersLeaveAndComeBack();
    void unreadMarksAndDayRecords();
    void activityFailureKeepsUnreadMarks_data();
    void activityFailureKeepsUnreadMarks();
    void unauthorisedFollowerListSkipsToActivity();
    void statusTexts();
    void unreadCounts();
    void badRequests_data();
    void badRequests();
    void oneSynchronisationOfAnAccountAtATime();

private:
    std::unique_ptr<tests::StandIn> m_standIn;
    std::unique_ptr<tests::StandInControl> m_control;
};

void TestWxTongBu::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    m_control = std::make_unique<tests::StandInControl>(*m_standIn);
}

void TestWxTongBu::init()
{
    m_control->wechat({ { u"reset"_s, true } });
}

// The service host lists two accounts, stored as Fid 11 and 12 with tokens tok-1-0 and tok-2-0,
// the server set to the fixture's host, and owner number 1.
void TestWxTongBu::accountsFromTheServiceHost()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    QCOMPARE(f.column(u"SELECT Fid || '|' || Fn || '|' || Fstyle_name || '|' || FWxCode || '|' || FQDServer || '|' "
                      u"|| FWxZh || '|' || MI FROM WxMyFg ORDER BY Fid"_s),
        (QStringList{ u"11|1|QUINDO 演示号|tok-1-0|"_s + f.host() + u"|gh_quindo_demo|1"_s,
            u"12|2|售后服务号|tok-2-0|"_s + f.host() + u"|gh_quindo_help|1"_s }));
    // The app ID and secret that the service host sends are not kept.
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFg WHERE FWxAppId<>'' OR FWxAppSecret<>''"_s), 0);
    // The TongBu action itself answers "0" once the account list is taken in.
    QCOMPARE(f.call(u"VBTongBu"_s, u"TongBu"_s, f.owned({ { u"Surl"_s, f.host() } })), u"0"_s);

    // Again: the same two rows, updated.
    f.syncAccounts();
    // A second synchronisation updates the two rows rather than adding two more.
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFg"_s), 2);
}

// The keep list names Fids. Once account 2 has fans, synchronising with keep list "11", while the
// host no longer lists account 2, leaves only account 1 and removes account 2's fans and day
// records. Account 1's day records stay.
void TestWxTongBu::keepListRemovesAccountsWithTheirFans()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    QCOMPARE(f.syncFans(u"2"_s), u"0"_s);
    QVERIFY(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='2'"_s) > 0);
    // The service host no longer lists account 2, nor does the page.
    m_control->wechat({ { u"accounts"_s, QJsonObject{ { u"2"_s, QJsonValue::Null } } } });
    f.syncAccounts(u"11"_s);
    QCOMPARE(f.column(u"SELECT Fn FROM WxMyFg"_s), QStringList{ u"1"_s });
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='2'"_s), 0);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyChats WHERE BgFg='2'"_s), 0);
    QVERIFY(f.count(u"SELECT count(*) FROM WxMyChats WHERE BgFg='1'"_s) > 0);
    // An empty keep list removes nothing, not even an account the service
    // host does not list; the listed ones are added.
    f.exec(u"INSERT INTO WxMyFg (Fid, Fuserid, Fn, FWxCode, MI) VALUES (99, 'demo', '9', 't', 1)"_s);
    // Fid 99 is unknown to the host yet survives an empty keep list, while the listed account 1 is
    // written again.
    f.syncAccounts(QString());
    QCOMPARE(f.column(u"SELECT Fn FROM WxMyFg ORDER BY Fn"_s), (QStringList{ u"1"_s, u"9"_s }));
}

void TestWxTongBu::accountFailuresKeepTheAccounts_data()
{
    QTest::addColumn<QJsonObject>("what");
    QTest::newRow("error page") << QJsonObject{ { u"mode"_s, u"error"_s } };
    QTest::newRow("broken JSON") << QJsonObject{ { u"mode"_s, u"broken"_s } };
    QTest::newRow("empty answer") << QJsonObject{ { u"mode"_s, u"empty"_s } };
    QTest::newRow("other shape") << QJsonObject{ { u"mode"_s, u"othershape"_s } };
    QTest::newRow("time-out") << QJsonObject{ { u"delay_ms"_s, 2500 } };
}

// However the account-list request fails, the store matches its earlier snapshot, although keep
// list "99" would otherwise remove both synchronised accounts. The fixture is built with 1000 so
// that the 2500 ms delay row counts as a time-out.
void TestWxTongBu::accountFailuresKeepTheAccounts()
{
    QFETCH(QJsonObject, what);
    tests::WechatFixture f(*m_standIn, 1000);
    f.syncAccounts();
    const QString before = f.snapshot();
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(u"MyFg"_s, what) } } });
    // Even a keep list that would remove both accounts removes nothing.
    f.call(u"VBTongBu"_s, u"TongBu"_s, f.owned({ { u"Surl"_s, f.host() }, { u"SFglist"_s, u"99"_s } }));
    QCOMPARE(f.snapshot(), before);
}

// TBuWxUse lists only accounts that have a token, so emptying account 2's token leaves one entry.
// That entry has exactly seven members. OpId is the openid of account 1's fan with the highest
// FSid, and pId and pSe are empty because the app ID and secret are not kept.
void TestWxTongBu::accountListWithoutTokens()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    QCOMPARE(f.syncFans(u"1"_s), u"0"_s);
    f.exec(u"UPDATE WxMyFg SET FWxCode='' WHERE Fn='2'"_s);
    const QJsonArray accounts = f.records(f.call(u"VBTongBu"_s, u"TBuWxUse"_s, f.owned()));
    QCOMPARE(accounts.size(), 1);
    const QJsonObject account = accounts.first().toObject();
    QCOMPARE(account.keys().size(), 7);
    const QString latest = f.column(u"SELECT FSopenid FROM WxMyFenSi WHERE FSBgFg='1' ORDER BY FSid DESC LIMIT 1"_s)
                               .value(0);
    QCOMPARE(account, (QJsonObject{ { u"OpId"_s, latest }, { u"Sname"_s, u"QUINDO 演示号"_s }, { u"Wxn"_s, u"1"_s },
                          { u"pId"_s, QString() }, { u"pSe"_s, QString() }, { u"FWxZh"_s, u"gh_quindo_demo"_s },
                          { u"num"_s, 1 } }));
    // The members in the Part's order.
    QVERIFY(f.call(u"VBTongBu"_s, u"TBuWxUse"_s, f.owned()).startsWith(u"{\"OpId\":\""_s));
    QVERIFY(f.call(u"VBTongBu"_s, u"TBuWxUse"_s, f.owned()).endsWith(u"\"FWxZh\":\"gh_quindo_demo\",\"num\":1}"_s));
}

// 25000 followers take three follower-list requests and 250 profile batches of exactly 100 each.
// The third list request carries the next_openid that came with the second page, and exactly the
// keys access_token, next_openid and rd.
void TestWxTongBu::followersOverThreePages()
{
    tests::WechatFixture f(*m_standIn);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 25000 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1' AND FStypes=0"_s), 25000);
    QCOMPARE(f.count(u"SELECT count(DISTINCT FSopenid) FROM WxMyFenSi"_s), 25000);
    const QJsonObject state = m_control->wechat();
    QCOMPARE(state.value(u"counts"_s).toObject().value(u"user/get"_s).toInt(), 3);
    const QJsonArray batches = state.value(u"batch_sizes"_s).toArray();
    QCOMPARE(batches.size(), 250);
    for (const QJsonValue &size : batches)
        QCOMPARE(size.toInt(), 100);
    // The last page was asked for after the second one's last openid.
    const QJsonObject lastPage = state.value(u"last"_s).toObject().value(u"user/get"_s).toObject();
    QVERIFY(!lastPage.value(u"next_openid"_s).toString().isEmpty());
    QCOMPARE(lastPage.value(u"keys"_s).toArray(),
        (QJsonArray{ u"access_token"_s, u"next_openid"_s, u"rd"_s }));
}

// The first run stores 300 fans in three batches of 100. At 550, only the 250 new openids are
// asked for, in batches of 100, 100 and 50, making six batches in all. A third run finds no new
// openid and sends no batch.
void TestWxTongBu::newFollowersInBatchesOfAHundred()
{
    tests::WechatFixture f(*m_standIn);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 300 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 550 } }));
    QCOMPARE(f.syncFans(), u"0"_s);
    // Batches run side by side and may arrive in any order.
    QList<int> batches;
    for (const QJsonValue &size : m_control->wechat().value(u"batch_sizes"_s).toArray())
        batches.append(size.toInt());
    std::sort(batches.begin(), batches.end());
    QCOMPARE(batches, (QList<int>{ 50, 100, 100, 100, 100, 100 }));
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 550);
    // Synchronising again asks for no profile.
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(m_control->wechat().value(u"batch_sizes"_s).toArray().size(), 6);
}

// Three followers fit one batch, whose body must match byte for byte: a user_list array holding
// each openid with lang zh_CN in FSid order, with a space after the colon of user_list and none
// elsewhere. It goes to batchget with a form-urlencoded content type, the stored token and an rd
// parameter after it.
void TestWxTongBu::batchBodyBytes()
{
    tests::WechatFixture f(*m_standIn);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 3 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    const QJsonObject last
        = m_control->wechat().value(u"last"_s).toObject().value(u"batchget"_s).toObject();
    const QStringList openids
        = f.column(u"SELECT FSopenid FROM WxMyFenSi WHERE FSBgFg='1' ORDER BY FSid"_s);
    QCOMPARE(openids.size(), 3);
    QCOMPARE(last.value(u"body"_s).toString(),
        u"{\"user_list\": [{\"openid\":\""_s + openids[0] + u"\",\"lang\":\"zh_CN\"},{\"openid\":\""_s + openids[1]
            + u"\",\"lang\":\"zh_CN\"},{\"openid\":\""_s + openids[2] + u"\",\"lang\":\"zh_CN\"}]}"_s);
    QCOMPARE(last.value(u"content_type"_s).toString(), u"application/x-www-form-urlencoded"_s);
    QVERIFY(last.value(u"target"_s).toString().startsWith(u"/cgi-bin/user/info/batchget?access_token=tok-1-0&rd="_s));
}

// Each row makes the platform refuse the token after that many requests.
void TestWxTongBu::tokenExpiresInTheMiddle_data()
{
    QTest::addColumn<int>("requests");
    // The token dies after the second page, or among the batches.
    QTest::newRow("follower list") << 2;
    QTest::newRow("profile batches") << 120;
}

// The token dies partway, yet all 25000 fans arrive. Exactly one new token is fetched, the run
// continues with it, and tok-1-1 replaces tok-1-0 in WxMyFg.
void TestWxTongBu::tokenExpiresInTheMiddle()
{
    QFETCH(int, requests);
    tests::WechatFixture f(*m_standIn);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 25000 }, { u"expire_after"_s, requests } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 25000);
    const QJsonObject state = m_control->wechat();
    QCOMPARE(state.value(u"tokens_issued"_s).toInt(), 1);
    // The fresh token is stored for the other classes.
    QCOMPARE(f.column(u"SELECT FWxCode FROM WxMyFg WHERE Fn='1'"_s), QStringList{ u"tok-1-1"_s });
}

// Every follower-list request is refused with code 42001. The first refusal fetches one new token
// and the request is tried once more; the second refusal ends the run. The answer names the
// endpoint with that code, there are two list requests in all, and no fan is stored.
void TestWxTongBu::tokenRenewedOnlyOnce()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    // Every request is refused as expired, the new token's too.
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(u"user/get"_s, { { u"errcode"_s, 42001 } }) } } });
    QCOMPARE(f.syncFans(), u"WxOpenidList|42001"_s);
    const QJsonObject state = m_control->wechat();
    QCOMPARE(state.value(u"tokens_issued"_s).toInt(), 1);
    QCOMPARE(state.value(u"counts"_s).toObject().value(u"user/get"_s).toInt(), 2);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi"_s), 0);
}

void TestWxTongBu::quotaErrorIsReportedNotRetried_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<int>("after");
    QTest::addColumn<QString>("answer");
    QTest::newRow("follower list") << u"user/get"_s << 0 << u"WxOpenidList|45009"_s;
    QTest::newRow("second page") << u"user/get"_s << 1 << u"WxOpenidList|45009"_s;
    QTest::newRow("third batch") << u"batchget"_s << 2 << u"WxKhlistinfo|45009"_s;
}

// Each row lets code 45009 arrive at a chosen request: the first or second follower-list page, or
// the third profile batch. No token is fetched, the request is not repeated, and the answer names
// the list step or the profile step with that code.
void TestWxTongBu::quotaErrorIsReportedNotRetried()
{
    QFETCH(QString, endpoint);
    QFETCH(int, after);
    QFETCH(QString, answer);
    tests::WechatFixture f(*m_standIn);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 100 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 10500 } }));
    const QString before = f.snapshot();
    // Requests already made to this endpoint, so that the fault's after and the checks below count
    // from this run only.
    const int requests = m_control->wechat().value(u"counts"_s).toObject().value(endpoint).toInt();
    m_control->wechat(
        { { u"faults"_s, QJsonArray{ fault(endpoint, { { u"errcode"_s, 45009 }, { u"after"_s, requests + after } }) } } });
    QCOMPARE(f.syncFans(), answer);
    const QJsonObject state = m_control->wechat();
    QCOMPARE(state.value(u"tokens_issued"_s).toInt(), 0);
    // Not asked again; batches already under way beside the refused one
    // still arrive.
    const int made = state.value(u"counts"_s).toObject().value(endpoint).toInt();
    // The refused request accounts for one. Up to 15 batches sent beside it may still be counted,
    // matching the most that batchesRunSideBySide accepts at once, 16.
    QVERIFY2(made >= requests + after + 1 && made <= requests + after + 16, qPrintable(QString::number(made)));
    // Nothing half done: no new fan, no mark.
    QCOMPARE(f.snapshot(), before);
}

// Every failure kind is tried at both the follower list and the profile batches. Whatever the
// kind, including a real errcode of -1, the answer names the step with -1.
void TestWxTongBu::failuresKeepTheRows_data()
{
    QTest::addColumn<QString>("endpoint");
    QTest::addColumn<QJsonObject>("what");
    QTest::addColumn<QString>("answer");
    const QList<std::pair<QString, QJsonObject>> kinds{ { u"error page"_s, { { u"mode"_s, u"error"_s } } },
        { u"broken JSON"_s, { { u"mode"_s, u"broken"_s } } }, { u"empty answer"_s, { { u"mode"_s, u"empty"_s } } },
        { u"other shape"_s, { { u"mode"_s, u"othershape"_s } } }, { u"time-out"_s, { { u"delay_ms"_s, 2500 } } },
        { u"system error"_s, { { u"errcode"_s, -1 } } } };
    for (const auto &[name, what] : kinds) {
        QTest::newRow(qPrintable(u"follower list, "_s + name)) << u"user/get"_s << what << u"WxOpenidList|-1"_s;
        QTest::newRow(qPrintable(u"profiles, "_s + name)) << u"batchget"_s << what << u"WxKhlistinfo|-1"_s;
    }
}

// A 30-fan account grows to 260 with follower 4 gone, so a finished run would both add rows and
// mark one. A failure at either step must leave the snapshot untouched. Once faults are cleared,
// the next run gives 260 minus 1, that is 259 fans with FStypes 0.
void TestWxTongBu::failuresKeepTheRows()
{
    QFETCH(QString, endpoint);
    QFETCH(QJsonObject, what);
    QFETCH(QString, answer);
    tests::WechatFixture f(*m_standIn, 1000);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 30 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    // New followers and one that left: both would change rows.
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 260 }, { u"removed"_s, QJsonArray{ 4 } } }));
    const QString before = f.snapshot();
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(endpoint, what) } } });
    QCOMPARE(f.syncFans(), answer);
    QCOMPARE(f.snapshot(), before);

    // Once the platform answers again, everything arrives.
    m_control->wechat({ { u"faults"_s, QJsonArray() } });
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1' AND FStypes=0"_s), 259);
}

// Ten of the twelve followers get nicknames with quotes, backslashes, emoji, a newline and tab,
// markup, SQL wildcards and 512 characters. They must be stored unchanged in FSid order and come
// back through VBWxUse LimitSel as JSON that parses.
void TestWxTongBu::hostileNicknamesStoredExactly()
{
    tests::WechatFixture f(*m_standIn);
    const QStringList nicknames{ u"他说\"你好\""_s, u"C:\\路径\\名"_s, u"反斜杠结尾\\"_s, u"\"\\\"\\\\"_s,
        u"emoji 🐟🎉👍🏽"_s, u"行一\n行二\t制表"_s, u"</script><script>alert(1)</script>"_s, u"it's 'quoted'"_s,
        u"100%_done"_s, QString(512, u'长') }; // the longest profile text stored
    QJsonObject overrides;
    for (int i = 0; i < nicknames.size(); ++i)
        overrides.insert(QString::number(i), nicknames[i]);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 12 }, { u"nicknames"_s, overrides } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 12);
    const QStringList stored
        = f.column(u"SELECT FSnickname FROM WxMyFenSi WHERE FSBgFg='1' ORDER BY FSid LIMIT 10"_s);
    QCOMPARE(stored, nicknames);

    // And back to the page, as JSON it can read.
    QStringList listed;
    const QJsonArray fans = f.records(f.call(u"VBWxUse"_s, u"LimitSel"_s, f.owned({ { u"keysType"_s, u"1"_s } })));
    for (const QJsonValue &fan : fans)
        listed.append(fan.toObject().value(u"nickname"_s).toString());
    for (const QString &nickname : nicknames)
        QVERIFY2(listed.contains(nickname), qPrintable(nickname.left(40)));
    // Stored once: a second synchronisation asks for none of them again.
    const int batches = m_control->wechat().value(u"batch_sizes"_s).toArray().size();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(m_control->wechat().value(u"batch_sizes"_s).toArray().size(), batches);
}

// A nickname holding a lone surrogate, sent escaped in ascii mode, must not stop the six fans from
// being stored or the listing from parsing. Profiles without nickname, picture and sex are stored
// as empty text, empty text and 0.
void TestWxTongBu::surrogatesAndMissingMembers()
{
    tests::WechatFixture f(*m_standIn);
    // A lone surrogate, escaped by one sender and sent raw by another; and
    // profiles without nickname, picture or sex.
    m_control->wechat(accountSettings(u"1"_s,
        { { u"followers"_s, 6 }, { u"nicknames"_s, QJsonObject{ { u"0"_s, QString(u"a"_s + QChar(0xD800) + u"b"_s) }, { u"1"_s, QString(QChar(0xDC00)) } } } }));
    m_control->wechat({ { u"ascii"_s, true } });
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 6);
    QVERIFY(!f.records(f.call(u"VBWxUse"_s, u"sel"_s, f.owned({ { u"num"_s, 10 }, { u"pgsize"_s, 1 } }))).isEmpty());

    m_control->wechat({ { u"ascii"_s, false }, { u"omit"_s, QJsonArray{ u"nickname"_s, u"headimgurl"_s, u"sex"_s } } });
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 9 } }));
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 9);
    QCOMPARE(f.column(u"SELECT FSnickname || '|' || FSheadimgurl || '|' || FSsex FROM WxMyFenSi ORDER BY FSid DESC LIMIT 1"_s),
        QStringList{ u"||0"_s });
}

// Pages of seven that repeat openids still give 40 rows, and the batch sizes add up to 40, so each
// openid's profile is asked for once.
void TestWxTongBu::duplicatesAndPartialPages()
{
    tests::WechatFixture f(*m_standIn);
    // Pages of 7 that repeat openids.
    m_control->wechat({ { u"page_size"_s, 7 }, { u"duplicates"_s, true } });
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 40 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 40);
    int asked = 0;
    for (const QJsonValue &size : m_control->wechat().value(u"batch_sizes"_s).toArray())
        asked += size.toInt();
    QCOMPARE(asked, 40);
}

void TestWxTongBu::followerListThatDoesNotEnd_data()
{
    QTest::addColumn<QString>("paging");
    QTest::addColumn<int>("pageSize");
    QTest::addColumn<int>("mostRequests");
    // A -> B -> A: the list's end points back at its second page.
    QTest::newRow("cycle") << u"cycle"_s << 10 << 3;
    // New openids on every page and no total: cut at the largest account.
    QTest::newRow("endless") << u"endless"_s << 10000
                             << int(wechat::CWxTongBu::MaxFollowers / 10000);
}

// A follower list that never ends must stop with WxOpenidList|-1 and store nothing. In the cycle
// row the next link points back to an earlier page, and the run gives up within three requests.
// The endless row keeps sending new openids and may take no more than MaxFollowers / 10000 pages
// of 10000.
void TestWxTongBu::followerListThatDoesNotEnd()
{
    QFETCH(QString, paging);
    QFETCH(int, pageSize);
    QFETCH(int, mostRequests);
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 30 } }));
    const QString before = f.snapshot();
    // Follower-list requests made before this run, subtracted below.
    const int asked = m_control->wechat().value(u"counts"_s).toObject().value(u"user/get"_s).toInt();
    m_control->wechat({ { u"paging"_s, paging }, { u"page_size"_s, pageSize } });
    QCOMPARE(f.syncFans(), u"WxOpenidList|-1"_s);
    const int made = m_control->wechat().value(u"counts"_s).toObject().value(u"user/get"_s).toInt() - asked;
    QVERIFY2(made <= mostRequests, qPrintable(QString::number(made)));
    QCOMPARE(f.snapshot(), before);
}

// Each batch answer carries three extra profiles whose openids start with oStranger; only the 250
// followers that were asked for are stored.
void TestWxTongBu::onlyAskedProfilesAreStored()
{
    tests::WechatFixture f(*m_standIn);
    // Every batch answer holds three profiles nobody asked for.
    m_control->wechat({ { u"strangers"_s, 3 } });
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 250 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 250);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSopenid LIKE 'oStranger%'"_s), 0);
}

// A trigger makes every insert into WxMyFenSi abort. The answer names that table with -1 and the
// snapshot stays as before; once the trigger is dropped, the next run stores all 40.
void TestWxTongBu::storeFailureIsNamed()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 40 } }));
    f.exec(u"CREATE TRIGGER refuse BEFORE INSERT ON WxMyFenSi BEGIN SELECT RAISE(ABORT, 'full'); END"_s);
    const QString before = f.snapshot();
    QCOMPARE(f.syncFans(), u"WxMyFenSi|-1"_s);
    QCOMPARE(f.snapshot(), before);
    f.exec(u"DROP TRIGGER refuse"_s);
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 40);
}

// Batches slowed to 150 ms give the waiter time to show notes: at least two, one of them a
// progress text at 0, 100 or 200 of 300 fans, and an empty note last. The run is built from its
// own WechatServices so that the ShowingWaiter can collect what it shows.
void TestWxTongBu::progressNoteWhileSynchronising()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 300 } }));
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(u"batchget"_s, { { u"delay_ms"_s, 150 } }) } } });
    QStringList shown;
    core::ShowingWaiter waiter(f.waiter, [&shown](const QString &note) { shown.append(note); }, 10);
    wechat::WechatServices services{ *f.db, f.settings, f.network, waiter, f.locks };
    // TBNOpenid is called directly with the owner and account 1, without the page bridge.
    QCOMPARE(wechat::CWxTongBu(services).TBNOpenid(
                 core::JsonObject(tests::WechatFixture::owned({ { u"Wxn"_s, u"1"_s } }))),
        u"0"_s);
    QVERIFY2(shown.size() >= 2, qPrintable(shown.join(u" | ")));
    QVERIFY2(shown.contains(u"正在同步微信粉丝 0/300"_s) || shown.contains(u"正在同步微信粉丝 100/300"_s)
            || shown.contains(u"正在同步微信粉丝 200/300"_s),
        qPrintable(shown.join(u" | ")));
    QCOMPARE(shown.constLast(), QString());
}

// With 4000 followers in 40 batches, each answered after 100 ms, the service must see more than
// one batch at once and never more than 16.
void TestWxTongBu::batchesRunSideBySide()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    // 40 batches, each answered after 100 ms.
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 4000 } }));
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(u"batchget"_s, { { u"delay_ms"_s, 100 } }) } } });
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 4000);
    const int atOnce = m_control->wechat().value(u"batches_at_once"_s).toInt();
    QVERIFY2(atOnce > 1 && atOnce <= 16, qPrintable(QString::number(atOnce)));
}

// Of 20 followers, 3 and 7 leave. Two rows get FStypes 1, and the VBWxUse listing shows 18 for
// account 1 plus every fan of other accounts. When only 7 is still gone, 3 returns and one row
// stays marked.
void TestWxTongBu::followersLeaveAndComeBack()
{
    tests::WechatFixture f(*m_standIn);
    m_control->wechat(accountSettings(u"1"_s, { { u"followers"_s, 20 } }));
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    m_control->wechat(accountSettings(u"1"_s, { { u"removed"_s, QJsonArray{ 3, 7 } } }));
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FStypes=1"_s), 2);
    QCOMPARE(f.records(f.call(u"VBWxUse"_s, u"sel"_s, f.owned({ { u"num"_s, 100 }, { u"pgsize"_s, 1 } }))).size(),
        18 + int(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg<>'1'"_s)));
    m_control->wechat(accountSettings(u"1"_s, { { u"removed"_s, QJsonArray{ 7 } } }));
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FStypes=1"_s), 1);
}

// After synchronising, three fans of account 1 carry FSLMsgState 1 and account 1 has three day
// records, one holding the exact markup and quoted text the service sent. LimitSel reports the
// same three with MsgState "1", and an unread fan comes first.
void TestWxTongBu::unreadMarksAndDayRecords()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    // The stand-in reports unread messages of followers 0, 2 and 5 of
    // each account; the marks of account 1 are applied.
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSLMsgState=1 AND FSBgFg='1'"_s), 3);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyChats WHERE BgFg='1'"_s), 3);
    QVERIFY(f.column(u"SELECT content FROM WxMyChats"_s).contains(u"<p class='kh'>发票抬头写\"深圳市某某公司\"可以吗</p>"_s));
    const QJsonArray fans = f.records(f.call(u"VBWxUse"_s, u"LimitSel"_s, f.owned({ { u"keysType"_s, u"1"_s } })));
    int unread = 0;
    for (const QJsonValue &fan : fans)
        unread += fan.toObject().value(u"MsgState"_s).toString() == u"1" ? 1 : 0;
    QCOMPARE(unread, 3);
    // Conversation first: the unread fans lead the list.
    QCOMPARE(fans.first().toObject().value(u"MsgState"_s).toString(), u"1"_s);

    // The service host no longer reports them: the marks go.
    m_control->wechat({ { u"activity"_s, QJsonObject{ { u"1"_s, QJsonArray() } } } });
    // An empty activity list for account 1 clears every mark but keeps the day records.
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSLMsgState=1"_s), 0);
    // The day records stay.
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyChats WHERE BgFg='1'"_s), 3);
}

void TestWxTongBu::activityFailureKeepsUnreadMarks_data()
{
    QTest::addColumn<QJsonObject>("what");
    QTest::newRow("error page") << QJsonObject{ { u"mode"_s, u"error"_s } };
    QTest::newRow("broken JSON") << QJsonObject{ { u"mode"_s, u"broken"_s } };
    QTest::newRow("empty answer") << QJsonObject{ { u"mode"_s, u"empty"_s } };
    QTest::newRow("other shape") << QJsonObject{ { u"mode"_s, u"othershape"_s } };
    QTest::newRow("time-out") << QJsonObject{ { u"delay_ms"_s, 2500 } };
}

// If the GetPcWxFs activity request fails in any way, the run answers GetPcWxFs|-1, the three
// unread marks stay, and the whole store is unchanged.
void TestWxTongBu::activityFailureKeepsUnreadMarks()
{
    QFETCH(QJsonObject, what);
    tests::WechatFixture f(*m_standIn, 1000);
    f.syncAccounts();
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSLMsgState=1"_s), 3);
    const QString before = f.snapshot();
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(u"GetPcWxFs"_s, what) } } });
    // The service host did not answer: a refusal that names it, not "0".
    QCOMPARE(f.syncFans(), u"GetPcWxFs|-1"_s);
    QCOMPARE(f.snapshot(), before);
}

// A follower list refused with 48001 does not fail the run. No fan is stored and no token is
// fetched, yet activity is still read, giving account 1 three day records and the answer "0".
void TestWxTongBu::unauthorisedFollowerListSkipsToActivity()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(u"user/get"_s, { { u"errcode"_s, 48001 } }) } } });
    QCOMPARE(f.syncFans(), u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi"_s), 0);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyChats WHERE BgFg='1'"_s), 3);
    QCOMPARE(m_control->wechat().value(u"tokens_issued"_s).toInt(), 0);
}

// Status texts in turn: no account at all, or an unknown one, answers MyFg|0. An account with an
// empty token answers token|0. A token the platform no longer knows is renewed once and the run
// succeeds. An empty WeChat API host fails at the follower list with -1.
void TestWxTongBu::statusTexts()
{
    tests::WechatFixture f(*m_standIn);
    QCOMPARE(f.syncFans(), u"MyFg|0"_s);
    f.syncAccounts();
    QCOMPARE(f.syncFans(u"9"_s), u"MyFg|0"_s);
    f.exec(u"UPDATE WxMyFg SET FWxCode='' WHERE Fn='2'"_s);
    QCOMPARE(f.syncFans(u"2"_s), u"token|0"_s);
    // A token the platform no longer knows: renewed once, then done.
    f.exec(u"UPDATE WxMyFg SET FWxCode='tok-1-stale' WHERE Fn='1'"_s);
    QCOMPARE(f.syncFans(u"1"_s), u"0"_s);
    QCOMPARE(m_control->wechat().value(u"tokens_issued"_s).toInt(), 1);
    // No WeChat API host at all: WeChat cannot answer.
    f.settings.hosts.wechatApiHost = QUrl();
    QCOMPARE(f.syncFans(u"1"_s), u"WxOpenidList|-1"_s);
}

// GetWdWxChats answers each account's unread count, 3 for both here, as text numbers. The request
// to the host carries the owner as a and the account as b, with the keys a, b, c and rd. An
// unknown account or action answers empty text.
void TestWxTongBu::unreadCounts()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    const QString answer = f.call(u"VBTongBu"_s, u"GetWdWxChats"_s, f.owned({ { u"Wxn"_s, u"1"_s } }));
    QCOMPARE(answer, u"{\"Wdlist\":[{\"n\":\"1\",\"num\":\"3\"},{\"n\":\"2\",\"num\":\"3\"}]}"_s);
    const QJsonObject last
        = m_control->wechat().value(u"last"_s).toObject().value(u"GetWdWxChats"_s).toObject();
    QCOMPARE(last.value(u"a"_s).toString(), tests::Owner);
    QCOMPARE(last.value(u"b"_s).toString(), u"1"_s);
    QCOMPARE(last.value(u"keys"_s).toArray(), (QJsonArray{ u"a"_s, u"b"_s, u"c"_s, u"rd"_s }));
    QCOMPARE(f.call(u"VBTongBu"_s, u"GetWdWxChats"_s, f.owned({ { u"Wxn"_s, u"7"_s } })), QString());
    QCOMPARE(f.call(u"VBTongBu"_s, u"NoSuchAction"_s, f.owned()), QString());
}

void TestWxTongBu::badRequests_data()
{
    QTest::addColumn<QString>("act");
    QTest::addColumn<QString>("data");
    QTest::addColumn<QString>("answer");
    QTest::newRow("TBNOpenid without Wxn") << u"TBNOpenid"_s << uR"({"Wxuserid":"demo","Iid":1})"_s << u"MyFg|0"_s;
    QTest::newRow("TBNOpenid Iid not a number") << u"TBNOpenid"_s << uR"({"Wxuserid":"demo","Iid":"x","Wxn":"1"})"_s
                                                << u"MyFg|0"_s;
    QTest::newRow("TBNOpenid wrong types") << u"TBNOpenid"_s << uR"({"Wxuserid":["demo"],"Iid":{},"Wxn":true})"_s
                                           << u"MyFg|0"_s;
    QTest::newRow("TBNOpenid JData not JSON") << u"TBNOpenid"_s << u"{not json"_s << u"MyFg|0"_s;
    QTest::newRow("TongBu without Surl") << u"TongBu"_s << uR"({"Wxuserid":"demo","Iid":1,"SFglist":"1"})"_s << u"0"_s;
    QTest::newRow("TongBu Surl not web") << u"TongBu"_s << uR"({"Wxuserid":"demo","Iid":1,"Surl":"file:///etc"})"_s
                                         << u"0"_s;
    QTest::newRow("TBuWxUse without owner") << u"TBuWxUse"_s << u"{}"_s << QString();
}

// Malformed TBNOpenid data answers MyFg|0, a TongBu without a usable Surl answers 0 and changes
// nothing, and TBuWxUse without an owner answers empty. Each answer lands in VbData in square
// brackets, and the snapshot stays as it was.
void TestWxTongBu::badRequests()
{
    QFETCH(QString, act);
    QFETCH(QString, data);
    QFETCH(QString, answer);
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    const QString before = f.snapshot();
    f.page.elements[u"VbData"_s] = QString();
    f.bridge.VBMache(tests::json({ { u"Tname"_s, u"VBTongBu"_s }, { u"Act"_s, act }, { u"JData"_s, data },
                         { u"WbData"_s, u"1"_s }, { u"WbEle"_s, QString() } }),
        f.page);
    QCOMPARE(f.page.elements.value(u"VbData"_s), u'[' + answer + u']');
    QCOMPARE(f.snapshot(), before);
}

// The first run's follower list is held back for one second, once. The timer fires 200 ms in,
// while the first run is waiting, so the second run starts inside it and is turned away with
// TBNOpenid|busy. The first run then finishes with 0 and stores account 1's 24 fans.
void TestWxTongBu::oneSynchronisationOfAnAccountAtATime()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    m_control->wechat({ { u"faults"_s, QJsonArray{ fault(u"user/get"_s, { { u"delay_ms"_s, 1000 }, { u"times"_s, 1 } }) } } });
    std::optional<QString> second;
    QTimer::singleShot(200, [&] { second = f.syncFans(); });
    const QString first = f.syncFans();
    QVERIFY(second.has_value());
    QCOMPARE(*second, u"TBNOpenid|busy"_s);
    QCOMPARE(first, u"0"_s);
    QCOMPARE(f.count(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1'"_s), 24);
}

QTEST_GUILESS_MAIN(TestWxTongBu)
#include "tst_wxtongbu.moc"
