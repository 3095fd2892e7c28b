// The WeChat API client against the stand-in: the requests' paths, query
// keys and their order, the encodings and bodies, and the bridge targets
// "VBIsWx" and "VBWxFileUp" with the upload's token renewal.

#include "core/text/textcodec.h"
#include "wechat/wxapi.h"
#include "wechatfixture.h"

#include <QCryptographicHash>
#include <QFile>
#include <QTcpServer>
#include <QTest>
#include <QUrlQuery>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// The explicit length 12 keeps the bytes after the embedded zero byte. The carriage return, line
// feed and dashes must reach the multipart body unchanged, because uploadRequestBytes compares
// that body byte for byte.
const QByteArray Picture("\xFF\xD8\xFF\xE0\r\n\x00--\xFF\xD9", 12);

// The StandIn's state maps each endpoint name under "last" to the last request it saw there. An
// endpoint never called gives an empty object, so its values read as empty strings.
QJsonObject lastOf(const QJsonObject &state, const QString &endpoint)
{
    return state.value(u"last"_s).toObject().value(endpoint).toObject();
}

} // namespace

class TestWxApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void tokenRequest();
    void tokenRequestWithoutAccountSendsNothing();
    void serviceHostCommands();
    void readMarkSendsOpenidAndNumberPlain();
    void platformAddresses();
    void batchBody_data();
    void batchBody();
    void isWx();
    void uploadNeedsAChosenFile();
    void uploadsPictureWithItsPath();
    void uploadRenewsRejectedTokenOnce();
    void uploadRequestBytes();
    void actionsAnswerEmpty();

private:
    // The default name holds a space and double quotes, which the upload's answer must escape;
    // uploadRequestBytes uses a non-Latin name to test the file name's encoding.
    QString picture(const QString &name = u"截图 \"1\".jpg"_s);

    std::unique_ptr<tests::StandIn> m_standIn;
    std::unique_ptr<tests::StandInControl> m_control;
    // Shared by every test; picture() overwrites a file of the same name each time.
    QTemporaryDir m_dir;
};

void TestWxApi::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    m_control = std::make_unique<tests::StandInControl>(*m_standIn);
    QVERIFY(m_dir.isValid());
}

void TestWxApi::init()
{
    // Clears the WeChat and media records before each test, so every count and "last" entry below
    // belongs to that test alone.
    m_control->wechat({ { u"reset"_s, true } });
    m_control->post(u"/__standin/media"_s, {});
}

QString TestWxApi::picture(const QString &name)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Picture) != Picture.size())
        qFatal("cannot write the test picture");
    return path;
}

void TestWxApi::tokenRequest()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    wechat::CWxApi api(f.services());
    // Account 1 of the owner after syncAccounts; the StandIn's token comes back inside the raw
    // JSON answer.
    const QString answer = api.Wxtoken(u"1"_s, tests::Owner, u"1"_s);
    QCOMPARE(QJsonDocument::fromJson(answer.toUtf8()).object().value(u"access_token"_s).toString(), u"tok-1-1"_s);
    const QJsonObject last = lastOf(m_control->wechat(), u"GetToken"_s);
    // The query keys are checked in the order they were sent, with the cache-busting rd last.
    QCOMPARE(last.value(u"keys"_s).toArray(), (QJsonArray{ u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"rd"_s }));
    QVERIFY(last.value(u"target"_s).toString().startsWith(u"/Wx_info.ashx?a=demo&b=73052&c=GetToken&d=1&rd="_s));
    QVERIFY(!last.value(u"rd"_s).toString().isEmpty());
}

void TestWxApi::tokenRequestWithoutAccountSendsNothing()
{
    // Each call below changes one argument from tokenRequest and gets an empty answer. The
    // GetToken count of 0 shows that none of them reached the service host.
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    wechat::CWxApi api(f.services());
    QCOMPARE(api.Wxtoken(u"9"_s, tests::Owner, u"1"_s), QString());
    QCOMPARE(api.Wxtoken(u"1"_s, u"other"_s, u"1"_s), QString());
    QCOMPARE(api.Wxtoken(u"1"_s, tests::Owner, u"x"_s), QString());
    QCOMPARE(m_control->wechat().value(u"counts"_s).toObject().value(u"GetToken"_s).toInt(), 0);
}

void TestWxApi::serviceHostCommands()
{
    tests::WechatFixture f(*m_standIn);
    wechat::CWxApi api(f.services());
    // The account list from the host the page names.
    const QString accounts = api.GetWxFg(tests::object(f.owned({ { u"Surl"_s, f.host() } })));
    QCOMPARE(QJsonDocument::fromJson(accounts.toUtf8()).object().value(u"datalist"_s).toArray().size(), 2);
    QJsonObject last = lastOf(m_control->wechat(), u"MyFg"_s);
    QCOMPARE(last.value(u"keys"_s).toArray(), (QJsonArray{ u"a"_s, u"b"_s, u"c"_s, u"rd"_s }));
    // a, b and c in the query-value encoding.
    const core::AnsiCodec gbk;
    // The prefix is rebuilt with the same EncodeQueryValue arguments, so the check holds whatever
    // that encoding does to these values. The next check shows that a decodes back to the owner.
    QVERIFY(last.value(u"target"_s).toString().startsWith(u"/m/WxJk.ashx?a="_s
        + core::EncodeQueryValue(tests::Owner, 0x00B7, gbk) + u"&b="_s + core::EncodeQueryValue(u"1", 0x00B7, gbk)
        + u"&c="_s + core::EncodeQueryValue(u"MyFg", 0x00B7, gbk) + u"&rd="_s));
    QCOMPARE(last.value(u"a"_s).toString(), tests::Owner);

    // The others go to the account's own host.
    f.syncAccounts();
    const auto account = tests::object(f.owned({ { u"Wxn"_s, u"1"_s } }));
    // GetWxFs and GetWd reach the account's own host, and each is recorded under its command name
    // c.
    QVERIFY(api.GetWxFs(account).contains(u"Wxdatalist"_s));
    QCOMPARE(lastOf(m_control->wechat(), u"GetPcWxFs"_s).value(u"c"_s).toString(), u"GetPcWxFs"_s);
    QVERIFY(api.GetWd(account).contains(u"Wdlist"_s));
    QCOMPARE(lastOf(m_control->wechat(), u"GetWdWxChats"_s).value(u"c"_s).toString(), u"GetWdWxChats"_s);
    // No account row: nothing is asked.
    QCOMPARE(api.GetWxFs(tests::object(f.owned({ { u"Wxn"_s, u"9"_s } }))), QString());
    QCOMPARE(api.GetWd(tests::object(f.owned())), QString());
    QCOMPARE(api.GetWxFg(tests::object(f.owned({ { u"Surl"_s, u"file:///etc/passwd"_s } }))), QString());
    QCOMPARE(m_control->wechat().value(u"counts"_s).toObject().value(u"GetPcWxFs"_s).toInt(), 1);
}

void TestWxApi::readMarkSendsOpenidAndNumberPlain()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    wechat::CWxApi api(f.services());
    // An openid of letters, digits, a dash and an underscore appears in the target exactly as
    // given, followed by the account number as e.
    api.YdWx(tests::object(f.owned({ { u"Wxn"_s, u"1"_s }, { u"Wxopenid"_s, u"oAbC-1_x"_s } })));
    const QJsonObject last = lastOf(m_control->wechat(), u"GYdWx"_s);
    QCOMPARE(last.value(u"keys"_s).toArray(), (QJsonArray{ u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"rd"_s }));
    QVERIFY2(last.value(u"target"_s).toString().contains(u"&d=oAbC-1_x&e=1&rd="_s),
        qPrintable(last.value(u"target"_s).toString()));
    QCOMPARE(last.value(u"c"_s).toString(), u"GYdWx"_s);
    // A value with "&" in it stays one value.
    api.YdWx(tests::object(f.owned({ { u"Wxn"_s, u"1"_s }, { u"Wxopenid"_s, u"o&e=2"_s } })));
    // d keeps all of "o&e=2" while e stays 1, so the & was encoded and added no key.
    QCOMPARE(lastOf(m_control->wechat(), u"GYdWx"_s).value(u"d"_s).toString(), u"o&e=2"_s);
    QCOMPARE(lastOf(m_control->wechat(), u"GYdWx"_s).value(u"e"_s).toString(), u"1"_s);
}

void TestWxApi::platformAddresses()
{
    tests::WechatFixture f(*m_standIn);
    wechat::CWxApi api(f.services());
    const QString base = f.host();
    // With no next openid, the key is still sent, with an empty value.
    QCOMPARE(api.followerListUrl(u"T"_s, QString())->toString(),
        base + u"/cgi-bin/user/get?access_token=T&next_openid="_s);
    QCOMPARE(api.followerListUrl(u"T"_s, u"oN"_s)->toString(), base + u"/cgi-bin/user/get?access_token=T&next_openid=oN"_s);
    QCOMPARE(api.bareFollowerListUrl()->toString(), base + u"/cgi-bin/user/get?access_token="_s);
    QCOMPARE(api.profileBatchUrl(u"T"_s)->toString(), base + u"/cgi-bin/user/info/batchget?access_token=T"_s);
    QCOMPARE(api.profileUrl(u"T"_s, u"oX"_s)->toString(),
        base + u"/cgi-bin/user/info?access_token=T&openid=oX&lang=zh_CN"_s);
    // A token cannot add keys of its own.
    QCOMPARE(api.followerListUrl(u"T&next_openid=x"_s, QString())->query(QUrl::FullyEncoded),
        u"access_token=T%26next_openid%3Dx&next_openid="_s);
    // The operation adds the cache-busting value last.
    api.WxOpenidList(*api.followerListUrl(u"tok-1-0"_s, QString()));
    const QJsonObject last = lastOf(m_control->wechat(), u"user/get"_s);
    QCOMPARE(last.value(u"keys"_s).toArray(), (QJsonArray{ u"access_token"_s, u"next_openid"_s, u"rd"_s }));

    // With the WeChat host cleared, a newly built client gives no URL at all, not an address
    // without a host.
    f.settings.hosts.wechatApiHost = QUrl();
    wechat::CWxApi unconfigured(f.services());
    QVERIFY(!unconfigured.followerListUrl(u"T"_s, QString()));
}

void TestWxApi::batchBody_data()
{
    QTest::addColumn<QString>("openids");
    QTest::addColumn<QString>("body");
    QTest::newRow("one") << u"o1"_s << uR"({"user_list": [{"openid":"o1","lang":"zh_CN"}]})"_s;
    QTest::newRow("three") << u"o1,o2,o3"_s
                           << uR"({"user_list": [{"openid":"o1","lang":"zh_CN"},{"openid":"o2","lang":"zh_CN"},{"openid":"o3","lang":"zh_CN"}]})"_s;
    QTest::newRow("escaped") << u"o\"1\\"_s << u"{\"user_list\": [{\"openid\":\"o\\\"1\\\\\",\"lang\":\"zh_CN\"}]}"_s;
    // An empty list still yields one entry, with an empty openid.
    QTest::newRow("empty") << QString() << uR"({"user_list": [{"openid":"","lang":"zh_CN"}]})"_s;
}

void TestWxApi::batchBody()
{
    QFETCH(QString, openids);
    QFETCH(QString, body);
    QCOMPARE(wechat::CWxApi::batchBody(openids), body);
    // Every expected body must itself parse as JSON, so the table rows cannot drift into invalid
    // text.
    QVERIFY(!QJsonDocument::fromJson(body.toUtf8()).isNull());
}

void TestWxApi::isWx()
{
    tests::WechatFixture f(*m_standIn);
    // With the StandIn reachable, VBIsWx answers "0", and the user/get request it makes carries an
    // empty access_token.
    QCOMPARE(f.call(u"VBIsWx"_s, QString(), {}), u"0"_s);
    QCOMPARE(lastOf(m_control->wechat(), u"user/get"_s).value(u"access_token"_s).toString(), QString());
    // Nobody answers there.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    f.settings.hosts.wechatApiHost = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
    QCOMPARE(f.call(u"VBIsWx"_s, QString(), {}), u"1"_s);
}

void TestWxApi::uploadNeedsAChosenFile()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    const QJsonObject request{ { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"Iid"_s, u"1"_s } };
    // No file has been chosen yet, so the call answers empty.
    QCOMPARE(f.call(u"VBWxFileUp"_s, QString(), request), QString());
    // A file, but an account without a token, or no such file.
    f.chosenFile = picture();
    QCOMPARE(f.call(u"VBWxFileUp"_s, QString(), QJsonObject{ { u"userid"_s, tests::Owner }, { u"n"_s, u"9"_s },
                                                   { u"Iid"_s, u"1"_s } }),
        QString());
    f.chosenFile = m_dir.filePath(u"missing.jpg"_s);
    QCOMPARE(f.call(u"VBWxFileUp"_s, QString(), request), QString());
    // None of the three failed calls reached the media endpoint.
    QCOMPARE(m_control->get(u"/__standin/media"_s).value(u"uploads"_s).toInt(), 0);
}

void TestWxApi::uploadsPictureWithItsPath()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    f.chosenFile = picture();
    const QString answer = f.call(u"VBWxFileUp"_s, QString(),
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"Iid"_s, u"1"_s } });
    const QJsonObject object = QJsonDocument::fromJson(answer.toUtf8()).object();
    QVERIFY2(object.contains(u"media_id"_s), qPrintable(answer));
    // WeChat's answer with one more member: the path, escaped.
    QCOMPARE(object.value(u"ImgUrl"_s).toString(), f.chosenFile);
    QVERIFY(answer.endsWith(u",\"ImgUrl\":\"" + QString(f.chosenFile).replace(u"\""_s, u"\\\""_s) + u"\"}"));
    const QJsonObject last = m_control->get(u"/__standin/media"_s).value(u"last"_s).toObject();
    // A fresh sync stores tok-1-0 for account 1, and the upload uses that stored token.
    QCOMPARE(last.value(u"token"_s).toString(), u"tok-1-0"_s);
    QCOMPARE(last.value(u"type"_s).toString(), u"image"_s);
}

void TestWxApi::uploadRenewsRejectedTokenOnce()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    // The StandIn rejects the stored token "expired". The call then gets tok-1-1 from the service
    // host, stores it and uploads again: two uploads in all.
    f.exec(u"UPDATE WxMyFg SET FWxCode='expired' WHERE Fn='1'"_s);
    f.chosenFile = picture(u"a.jpg"_s);
    // The page's request names the owner userid; the renewal asks the
    // service host for the account's token and stores it.
    const QString answer = f.call(u"VBWxFileUp"_s, QString(),
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"Iid"_s, u"1"_s } });
    QVERIFY2(answer.contains(u"media_id"_s), qPrintable(answer));
    const QJsonObject media = m_control->get(u"/__standin/media"_s);
    QCOMPARE(media.value(u"uploads"_s).toInt(), 2);
    QCOMPARE(media.value(u"last"_s).toObject().value(u"token"_s).toString(), u"tok-1-1"_s);
    QCOMPARE(f.column(u"SELECT FWxCode FROM WxMyFg WHERE Fn='1'"_s), QStringList{ u"tok-1-1"_s });

    // The service host gives no token: one upload, WeChat's refusal back.
    f.exec(u"UPDATE WxMyFg SET FWxCode='expired' WHERE Fn='1'"_s);
    m_control->post(u"/__standin/media"_s, {});
    // With GetToken failing there is no new token, so only the first upload is made and its
    // refusal, carrying 40001, is returned as the answer.
    m_control->wechat({ { u"faults"_s, QJsonArray{ QJsonObject{ { u"endpoint"_s, u"GetToken"_s }, { u"mode"_s, u"error"_s } } } } });
    const QString refused = f.call(u"VBWxFileUp"_s, QString(),
        { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"Iid"_s, u"1"_s } });
    QVERIFY2(refused.contains(u"40001"_s), qPrintable(refused));
    QCOMPARE(m_control->get(u"/__standin/media"_s).value(u"uploads"_s).toInt(), 1);
}

void TestWxApi::uploadRequestBytes()
{
    tests::WechatFixture f(*m_standIn);
    f.syncAccounts();
    f.chosenFile = picture(u"图片.jpg"_s);
    f.call(u"VBWxFileUp"_s, QString(), { { u"userid"_s, tests::Owner }, { u"n"_s, u"1"_s }, { u"Iid"_s, u"1"_s } });
    const QJsonObject last = m_control->get(u"/__standin/media"_s).value(u"last"_s).toObject();
    const QString contentType = last.value(u"content_type"_s).toString();
    QVERIFY(contentType.startsWith(u"multipart/form-data; boundary="_s));
    // "multipart/form-data; boundary=" is 30 characters, so mid(30) leaves only the boundary.
    const QByteArray header = contentType.mid(30).toLatin1();
    // 27 dashes, "7da" and ten characters in the header; the body's
    // delimiters have two dashes more.
    QCOMPARE(header.size(), 40);
    QVERIFY(header.startsWith(QByteArray(QByteArray(27, '-') + "7da")));
    const QByteArray delimiter = "--" + header;
    // The body holds a Test field with 123456, then the file part with its path encoded by
    // AnsiCodec and the Picture bytes, then the closing delimiter with two trailing dashes.
    QByteArray expected = delimiter + "\r\nContent-Disposition: form-data; name=\"Test\"\r\n\r\n123456\r\n";
    expected += delimiter + "\r\nContent-Disposition: form-data; name=\"filename\"; filename=\""
        + core::AnsiCodec().encode(f.chosenFile) + "\"\r\nContent-Type: image/pjpeg\r\n\r\n" + Picture;
    expected += "\r\n" + delimiter + "--\r\n";
    QCOMPARE(QByteArray::fromBase64(last.value(u"body_base64"_s).toString().toLatin1()), expected);
}

void TestWxApi::actionsAnswerEmpty()
{
    tests::WechatFixture f(*m_standIn);
    wechat::CWxApi api(f.services());
    // Every action, including an unknown one, answers with an empty value when given a url, and so
    // does WxOpenidList given no request at all.
    for (const QString &act : { u"WxOpenidList"_s, u"WxKhinfo"_s, u"WxKhlistinfo"_s, u"other"_s })
        QCOMPARE(api.Actions(act, tests::object({ { u"url"_s, f.host() } })).value(), QString());
    QCOMPARE(api.Actions(u"WxOpenidList"_s, std::nullopt).value(), QString());
}

QTEST_GUILESS_MAIN(TestWxApi)
#include "tst_wxapi.moc"
