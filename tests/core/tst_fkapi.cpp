/*
 * Tests CFkApi against a local HTTP StandIn process started once per run. Each test builds a
 * StoreFixture database holding account rows, then creates a client whose settings point the media
 * host at the StandIn. It calls one API method and checks the answer. It then reads the StandIn's
 * two control routes, which report request counts, the last request's fields and upload details.
 * `init` resets both routes before every test, so each count starts at zero. The `control` helper
 * blocks on the event loop until a control route answers.
 */
#include "core/settings/clientsettings.h"
#include "core/visitors/fkapi.h"
#include "core/text/textcodec.h"
#include "core/waiter.h"
#include "storefixture.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QTcpServer>
#include <QTest>

#include <memory>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Non-ASCII owner name, so the query encoding has real work to do. `init` sets the StandIn to
// answer for this user with number "7".
const QString Owner = u"客服u1"_s;
// The length is passed explicitly so QByteArray does not stop at a zero byte. The upload test
// compares a hash of all 12 bytes.
const QByteArray Picture("\xFF\xD8\xFF\xE0\r\n\x00--\xFF\xD9", 12);

// A fixture that does not parse is a mistake in the test, so the whole run stops instead of
// reporting a misleading failure.
core::JsonObject json(const QString &text)
{
    const auto parsed = core::JsonObject::parse(text);
    if (!parsed)
        qFatal("test JSON does not parse");
    return *parsed;
}

// Inserts one account row. The columns are Fid (id), Fuserid (owner), Fn (number), FWxCode
// (token), FQDServer (host) and MI (ownerNumber). Values are bound in placeholder order. A failed
// QVERIFY here returns only from this helper, but it still marks the running test failed.
void addAccount(tests::StoreFixture &store, int id, const QString &owner, int ownerNumber, const QString &host,
    const QString &token = u"t1"_s, const QString &number = u"1"_s)
{
    QSqlQuery query(store.db->database());
    query.prepare(u"INSERT INTO WxMyFg (Fid, Fuserid, Fn, FWxCode, FQDServer, MI) VALUES (?, ?, ?, ?, ?, ?)"_s);
    for (const QVariant &value :
        { QVariant(id), QVariant(owner), QVariant(number), QVariant(token), QVariant(host), QVariant(ownerNumber) })
        query.addBindValue(value);
    QVERIFY(query.exec());
}

// Turns a byte answer into a marker, so comparing it with text fails visibly instead of throwing
// from std::get.
QString text(const core::CFkApi::Answer &answer)
{
    return std::holds_alternative<QString>(answer) ? std::get<QString>(answer) : u"<bytes>"_s;
}

} // namespace

class TestFkApi : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();

    void talkerInfoEndToEnd();
    void largeDataSetArrivesWhole();
    void noAccountContactsNoHost_data();
    void noAccountContactsNoHost();
    void failuresAnswerEmpty_data();
    void failuresAnswerEmpty();
    void unreachableHostAnswersEmpty();
    void answerKinds_data();
    void answerKinds();
    void onlyWebAddresses();
    void postData();
    void uploadsPicture();
    void rejectedTokenRenewedOnce_data();
    void rejectedTokenRenewedOnce();
    void noTokenSendsNothing();
    void bytesToStr_data();
    void bytesToStr();
    void randomAlphaNumString_data();
    void randomAlphaNumString();
    void noBridgeActions();

private:
    // POSTs the settings as JSON, or GETs when post is false, and returns the JSON object the
    // StandIn replies with.
    QJsonObject control(const QString &path, const QJsonObject &settings, bool post = true);
    // The fkinfo route's reply holds "requests", a count, and "last", the decoded fields of the
    // latest request.
    QJsonObject lastRequest() { return control(u"/__standin/fkinfo"_s, {}, false); }
    QJsonObject uploads() { return control(u"/__standin/media"_s, {}, false); }
    // The media host is set to the StandIn; a short timeout is passed only by the time-out row.
    core::ClientSettings settings(int timeoutMs = 30000) const;
    std::unique_ptr<core::CFkApi> client(
        tests::StoreFixture &store, const core::ClientSettings &settings, core::CFkApi::TokenRefresh refresh = {});
    // Writes Picture to a non-ASCII file name in the temporary directory. Any short write stops
    // the run.
    QString picturePath();

    std::unique_ptr<tests::StandIn> m_standIn;
    QNetworkAccessManager m_network;
    core::EventLoopWaiter m_waiter;
    QTemporaryDir m_dir;
};

QJsonObject TestFkApi::control(const QString &path, const QJsonObject &settings, bool post)
{
    QNetworkRequest request(m_standIn->url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // unique_ptr deletes the reply when the function returns.
    std::unique_ptr<QNetworkReply> reply(
        post ? m_network.post(request, QJsonDocument(settings).toJson()) : m_network.get(request));
    // qWaitFor keeps the event loop running while waiting, up to 10 s. A control route that fails
    // would make every later assertion meaningless, so the run stops.
    if (!QTest::qWaitFor([&] { return reply->isFinished(); }, 10000) || reply->error() != QNetworkReply::NoError)
        qFatal("the stand-in's control route did not answer");
    return QJsonDocument::fromJson(reply->readAll()).object();
}

core::ClientSettings TestFkApi::settings(int timeoutMs) const
{
    core::ClientSettings settings;
    settings.requestTimeoutMs = timeoutMs;
    settings.hosts.wechatMediaHost = m_standIn->base();
    return settings;
}

std::unique_ptr<core::CFkApi> TestFkApi::client(
    tests::StoreFixture &store, const core::ClientSettings &settings, core::CFkApi::TokenRefresh refresh)
{
    return std::make_unique<core::CFkApi>(*store.db, settings, m_network, m_waiter, std::move(refresh));
}

QString TestFkApi::picturePath()
{
    const QString path = m_dir.filePath(u"截图.jpg"_s);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(Picture) != Picture.size())
        qFatal("cannot write the test picture");
    return path;
}

void TestFkApi::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY(m_standIn->isRunning());
    QVERIFY(m_dir.isValid());
}

void TestFkApi::init()
{
    // "reset" clears the request count and the last request. The number "7" matches the Iid used
    // in the requests.
    control(u"/__standin/fkinfo"_s, { { u"reset"_s, true }, { u"user"_s, Owner }, { u"number"_s, u"7"_s } });
    // An empty POST to the media route; the tests rely on it leaving the upload count at zero.
    control(u"/__standin/media"_s, {});
}

void TestFkApi::talkerInfoEndToEnd()
{
    tests::StoreFixture store;
    addAccount(store, 3, Owner, 7, m_standIn->base().toString());
    // Only the first row's host is asked.
    addAccount(store, 5, Owner, 7, u"http://127.0.0.1:1"_s);
    // The rows with id 8 (another owner) and id 9 (MI 8) must not be picked; only ids 3 and 5
    // match on both owner and number.
    addAccount(store, 8, u"u2"_s, 7, u"http://127.0.0.1:1"_s);
    addAccount(store, 9, Owner, 8, u"http://127.0.0.1:1"_s);

    const auto answer = client(store, settings())->GetTalkerInfo(json(uR"({"Wxuserid":"客服u1","Iid":"7"})"_s));
    QVERIFY(answer);
    const QJsonObject data = QJsonDocument::fromJson(answer->toUtf8()).object();
    // 20, 20, 20 and 5 are the sizes of the StandIn's default data set.
    QCOMPARE(data.value(u"datalist").toArray().size(), 20);
    QCOMPARE(data.value(u"TalkerList").toArray().size(), 20);
    QCOMPARE(data.value(u"Chatslist").toArray().size(), 20);
    QCOMPARE(data.value(u"Tellist").toArray().size(), 5);
    // Cross-linked entries keep their values, so the lists arrive unchanged and in order.
    QCOMPARE(data.value(u"TalkerList").toArray().at(0).toObject().value(u"c"),
        data.value(u"datalist").toArray().at(0).toObject().value(u"d"));

    const QJsonObject last = lastRequest().value(u"last").toObject();
    QCOMPARE(last.value(u"a").toString(), Owner);
    QCOMPARE(last.value(u"b").toString(), u"7"_s);
    QCOMPARE(last.value(u"c").toString(), u"GetTalkerInfo"_s);
    // d lists the ids of all matching rows, joined by commas.
    QCOMPARE(last.value(u"d").toString(), u"3,5"_s);
    // rd carries the local time, whose blank goes percent-encoded.
    const QString target = last.value(u"target").toString();
    QVERIFY(target.startsWith(u"/FkInfo.ashx?a="));
    QVERIFY(!target.contains(u' '));
    QVERIFY(last.value(u"rd").toString().contains(u' '));
    const core::AnsiCodec gbk;
    // a, b and c are encoded by EncodeQueryValue with the GBK codec. d follows as plain digits and
    // commas, and rd comes last.
    QVERIFY(target.contains(u"?a=" + core::EncodeQueryValue(Owner, 0x00B7, gbk) + u"&b="
        + core::EncodeQueryValue(u"7", 0x00B7, gbk) + u"&c=" + core::EncodeQueryValue(u"GetTalkerInfo", 0x00B7, gbk)
        + u"&d=3,5&rd="));

    // The service lists nothing for an owner it does not know; that is data too.
    control(u"/__standin/fkinfo"_s, { { u"user"_s, u"someone else"_s } });
    const auto none = client(store, settings())->GetTalkerInfo(json(uR"({"Wxuserid":"客服u1","Iid":7})"_s));
    QCOMPARE(none.value(), uR"({"TalkerList":[],"Chatslist":[],"datalist":[],"Tellist":[]})"_s);
}

void TestFkApi::largeDataSetArrivesWhole()
{
    tests::StoreFixture store;
    addAccount(store, 3, Owner, 7, m_standIn->base().toString());
    // The large set has 10000 datalist entries and 1000 Tellist entries; the check is that none
    // are cut off.
    control(u"/__standin/fkinfo"_s, { { u"size"_s, u"large"_s } });
    const auto answer = client(store, settings())->GetTalkerInfo(json(uR"({"Wxuserid":"客服u1","Iid":"7"})"_s));
    // value() throws if there is no answer, which fails the test.
    const QJsonObject data = QJsonDocument::fromJson(answer.value().toUtf8()).object();
    QCOMPARE(data.value(u"datalist").toArray().size(), 10000);
    QCOMPARE(data.value(u"Tellist").toArray().size(), 1000);
}

void TestFkApi::noAccountContactsNoHost_data()
{
    QTest::addColumn<QString>("host");
    // A null host means no account row is added.
    QTest::newRow("no row") << QString();
    QTest::newRow("not a web address") << u"file:///etc"_s;
    QTest::newRow("no scheme") << u"127.0.0.1"_s;
}

void TestFkApi::noAccountContactsNoHost()
{
    QFETCH(QString, host);
    tests::StoreFixture store;
    if (!host.isNull())
        addAccount(store, 3, Owner, 7, host);
    const auto answer = client(store, settings())->GetTalkerInfo(json(uR"({"Wxuserid":"客服u1","Iid":"7"})"_s));
    QCOMPARE(answer.value(), QString());
    // Zero requests: a missing or non-http host is rejected before anything is sent, and the
    // answer is an empty string, not nullopt.
    QCOMPARE(lastRequest().value(u"requests").toInt(), 0);
}

void TestFkApi::failuresAnswerEmpty_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("timeoutMs");
    QTest::newRow("error status") << u"error"_s << 0 << 30000;
    QTest::newRow("broken body") << u"broken"_s << 0 << 30000;
    QTest::newRow("empty body") << u"empty"_s << 0 << 30000;
    QTest::newRow("other shape") << u"othershape"_s << 0 << 30000;
    // 5000 ms of delay against a 300 ms time-out, so the client gives up. The request count of 1
    // shows there is no retry.
    QTest::newRow("slower than the time-out") << u"slow"_s << 5000 << 300;
}

void TestFkApi::failuresAnswerEmpty()
{
    QFETCH(QString, mode);
    QFETCH(int, delayMs);
    QFETCH(int, timeoutMs);
    tests::StoreFixture store;
    addAccount(store, 3, Owner, 7, m_standIn->base().toString());
    control(u"/__standin/fkinfo"_s, { { u"mode"_s, mode }, { u"delay_ms"_s, delayMs } });
    auto api = client(store, settings(timeoutMs));
    QCOMPARE(api->GetTalkerInfo(json(uR"({"Wxuserid":"客服u1","Iid":"7"})"_s)).value(), QString());
    QCOMPARE(lastRequest().value(u"requests").toInt(), 1);
}

void TestFkApi::unreachableHostAnswersEmpty()
{
    // Listening on a port the system chooses and then closing it gives a local port where, in the
    // normal case, a connection is refused.
    QTcpServer closed;
    QVERIFY(closed.listen(QHostAddress::LocalHost));
    const quint16 port = closed.serverPort();
    closed.close();
    tests::StoreFixture store;
    addAccount(store, 3, Owner, 7, u"http://127.0.0.1:%1"_s.arg(port));
    QCOMPARE(
        client(store, settings())->GetTalkerInfo(json(uR"({"Wxuserid":"客服u1","Iid":"7"})"_s)).value(), QString());
}

void TestFkApi::answerKinds_data()
{
    QTest::addColumn<QString>("kind");
    QTest::newRow("text") << u"0"_s;
    QTest::newRow("bytes") << u"1"_s;
    QTest::newRow("double-byte text") << u"2"_s;
    QTest::newRow("unknown kind") << u"3"_s;
}

void TestFkApi::answerKinds()
{
    QFETCH(QString, kind);
    tests::StoreFixture store;
    // The service's own code page, so that the byte-wise decoding applies.
    control(u"/__standin/fkinfo"_s, { { u"charset"_s, u"gbk"_s } });
    const core::AnsiCodec gbk;
    // The URL is built by hand, so GetData is tested without any account row.
    QUrl url = m_standIn->url(u"/FkInfo.ashx"_s);
    url.setQuery(u"a="_s + core::EncodeQueryValue(Owner, 0x00B7, gbk) + u"&b="
        + core::EncodeQueryValue(u"7", 0x00B7, gbk) + u"&c=" + core::EncodeQueryValue(u"GetTalkerInfo", 0x00B7, gbk));
    const auto answer = client(store, settings())->GetData(url, kind);
    QCOMPARE(lastRequest().value(u"requests").toInt(), 1);

    if (kind == u"1") {
        // Kind "1" returns the raw bytes undecoded. Decoding them with GBK must give a JSON
        // object.
        const QByteArray bytes = std::get<QByteArray>(answer);
        QVERIFY(bytes.contains(gbk.encode(u"对话中")));
        QVERIFY(QJsonDocument::fromJson(gbk.decode(bytes).toUtf8()).isObject());
    } else if (kind == u"3") {
        // An unknown kind gives empty text, even though the request was made.
        QCOMPARE(text(answer), QString());
    } else {
        // Both decodings of the service's code page give the same text.
        const QString decoded = text(answer);
        QVERIFY(decoded.contains(u"对话中"));
        QCOMPARE(QJsonDocument::fromJson(decoded.toUtf8()).object().value(u"datalist").toArray().size(), 20);
    }
}

void TestFkApi::onlyWebAddresses()
{
    tests::StoreFixture store;
    auto api = client(store, settings());
    const QString hostFile = u"file:///etc/hostname"_s;
    QCOMPARE(text(api->GetData(QUrl(hostFile), u"0")), QString());
    // Refusing a non-web URL still keeps the variant type of the kind: bytes come back as an empty
    // QByteArray.
    QCOMPARE(std::get<QByteArray>(api->GetData(QUrl(hostFile), u"1")), QByteArray());
    QCOMPARE(text(api->GetData(QUrl(), u"0")), QString());
    QCOMPARE(api->PostData(QUrl(hostFile), u"a=1"_s, u"0"), QString());
    // A missing page is an error status, not an answer.
    QCOMPARE(text(api->GetData(m_standIn->url(u"/no-such-page.html"_s), u"0")), QString());
    // The StandIn's health route answers "ok", which shows that a plain page passes through
    // unchanged.
    QCOMPARE(text(api->GetData(m_standIn->url(u"/health"_s), u"0")), u"ok"_s);
}

void TestFkApi::postData()
{
    tests::StoreFixture store;
    const core::AnsiCodec gbk;
    // The body uses the same encoded a/b/c fields as the GET query, plus d.
    const QString body = u"a="_s + core::EncodeQueryValue(Owner, 0x00B7, gbk) + u"&b="
        + core::EncodeQueryValue(u"7", 0x00B7, gbk) + u"&c=" + core::EncodeQueryValue(u"GetTalkerInfo", 0x00B7, gbk)
        + u"&d=3";
    // The kind does not change what PostData answers.
    const QString answer = client(store, settings())->PostData(m_standIn->url(u"/FkInfo.ashx"_s), body, u"1");
    QCOMPARE(QJsonDocument::fromJson(answer.toUtf8()).object().value(u"datalist").toArray().size(), 20);
    const QJsonObject last = lastRequest().value(u"last").toObject();
    QCOMPARE(last.value(u"method").toString(), u"POST"_s);
    QCOMPARE(last.value(u"a").toString(), Owner);
    QCOMPARE(last.value(u"d").toString(), u"3"_s);
}

void TestFkApi::uploadsPicture()
{
    tests::StoreFixture store;
    addAccount(store, 3, Owner, 7, m_standIn->base().toString(), u"t1"_s);
    const QString path = picturePath();
    // n selects the account row with Fn "1", whose token t1 must reach the upload.
    const auto answer
        = client(store, settings())->ImgPostData(json(uR"({"userid":"客服u1","n":"1","Iid":"7"})"_s), path);
    QVERIFY(answer);
    QVERIFY(answer->contains(u"\"media_id\""));

    const QJsonObject record = uploads();
    QCOMPARE(record.value(u"uploads").toInt(), 1);
    const QJsonObject last = record.value(u"last").toObject();
    QCOMPARE(last.value(u"token").toString(), u"t1"_s);
    QCOMPARE(last.value(u"type").toString(), u"image"_s);
    QVERIFY(last.value(u"well_formed").toBool());
    // The only extra form field sent with the file is Test=123456.
    QCOMPARE(last.value(u"fields").toObject(), (QJsonObject{ { u"Test"_s, u"123456"_s } }));
    // The recorded file name is the full local path, not just the base name.
    QCOMPARE(last.value(u"filename").toString(), path);
    QCOMPARE(last.value(u"file_type").toString(), u"image/pjpeg"_s);
    QCOMPARE(last.value(u"file_sha256").toString(),
        QString::fromLatin1(QCryptographicHash::hash(Picture, QCryptographicHash::Sha256).toHex()));
}

void TestFkApi::rejectedTokenRenewedOnce_data()
{
    QTest::addColumn<bool>("canRenew");
    QTest::addColumn<QString>("fresh");
    QTest::addColumn<int>("uploadCount");
    QTest::addColumn<QString>("answerHolds");
    // Columns: whether a renewal callback exists, the token it returns, how many uploads the
    // StandIn sees, and the text the final answer must contain. A renewed token is tried exactly
    // once. If the retry is also rejected, no third attempt follows, and an empty renewal means no
    // retry at all.
    QTest::newRow("renewed") << true << u"t2"_s << 2 << u"media_id"_s;
    QTest::newRow("renewed token rejected too") << true << u"expired"_s << 2 << u"40001"_s;
    QTest::newRow("no fresh token") << true << QString() << 1 << u"40001"_s;
    QTest::newRow("no renewal") << false << QString() << 1 << u"40001"_s;
}

void TestFkApi::rejectedTokenRenewedOnce()
{
    QFETCH(bool, canRenew);
    QFETCH(QString, fresh);
    QFETCH(int, uploadCount);
    QFETCH(QString, answerHolds);
    tests::StoreFixture store;
    // The token "expired" makes the first upload answer hold 40001.
    addAccount(store, 3, Owner, 7, m_standIn->base().toString(), u"expired"_s);
    int renewals = 0;
    core::CFkApi::TokenRefresh refresh;
    if (canRenew) {
        // Captures renewals and fresh by reference; both outlive the client, which is destroyed at
        // the end of the statement.
        refresh = [&](const core::JsonObject &request) {
            ++renewals;
            // The request reaches the renewal as the page sent it.
            return request.textOr(u"userid") == Owner ? fresh : QString();
        };
    }
    const auto answer = client(store, settings(), refresh)
                            ->ImgPostData(json(uR"({"userid":"客服u1","n":"1","Iid":"7"})"_s), picturePath());
    QVERIFY(answer->contains(answerHolds));
    QCOMPARE(renewals, canRenew ? 1 : 0);
    const QJsonObject record = uploads();
    QCOMPARE(record.value(u"uploads").toInt(), uploadCount);
    QVERIFY(record.value(u"last").toObject().value(u"well_formed").toBool());
    // After a retry, the last upload carries the renewed token; otherwise it carries the original.
    QCOMPARE(record.value(u"last").toObject().value(u"token").toString(), uploadCount == 2 ? fresh : u"expired"_s);
}

void TestFkApi::noTokenSendsNothing()
{
    tests::StoreFixture store;
    // Row 3 (number 1) has no token and row 4 (number 2) has t1. n=1 finds no token and n=9 finds
    // no row; both give an empty string, not nullopt.
    addAccount(store, 3, Owner, 7, m_standIn->base().toString(), QString());
    addAccount(store, 4, Owner, 7, m_standIn->base().toString(), u"t1"_s, u"2"_s);
    auto api = client(store, settings());
    const QString missing = m_dir.filePath(u"none.jpg"_s);
    // No token: the file is not even read.
    QCOMPARE(api->ImgPostData(json(uR"({"userid":"客服u1","n":"1","Iid":"7"})"_s), missing).value(), QString());
    QCOMPARE(api->ImgPostData(json(uR"({"userid":"客服u1","n":"9","Iid":"7"})"_s), missing).value(), QString());
    // A token but no file, or no media host: the upload fails before sending.
    QVERIFY(!api->ImgPostData(json(uR"({"userid":"客服u1","n":"2","Iid":"7"})"_s), missing));
    auto noHost = settings();
    noHost.hosts.wechatMediaHost = QUrl();
    QVERIFY(!client(store, noHost)->ImgPostData(json(uR"({"userid":"客服u1","n":"2","Iid":"7"})"_s), picturePath()));
    QVERIFY(!api->ImgPostData(json(uR"({"userid":"客服u1","Iid":"7"})"_s), picturePath()));
    QCOMPARE(uploads().value(u"uploads").toInt(), 0);
}

void TestFkApi::bytesToStr_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QString>("expected");
    // The expected text shows that an ASCII byte decodes alone while a GBK lead byte joins the
    // next byte into one character.
    QTest::newRow("single and double bytes") << "\x41\xC4\xE3\x42"_ba << true << u"A你B"_s;
    QTest::newRow("empty") << QByteArray() << true << QString();
    QTest::newRow("control characters") << "a\r\n\tb"_ba << true << u"a\r\n\tb"_s;
    // A lead byte with no byte after it makes the decoding fail, so only ok() is checked.
    QTest::newRow("trailing lead byte") << "\x41\xC4"_ba << false << QString();
    QTest::newRow("lead byte only") << "\xC4"_ba << false << QString();
}

void TestFkApi::bytesToStr()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ok);
    QFETCH(QString, expected);
    tests::StoreFixture store;
    const auto decoded = client(store, settings())->BytesToStr(bytes);
    QCOMPARE(decoded.ok(), ok);
    if (ok)
        QCOMPARE(decoded.value(), expected);
}

void TestFkApi::randomAlphaNumString_data()
{
    QTest::addColumn<int>("length");
    QTest::newRow("eight") << 8;
    QTest::newRow("one") << 1;
    QTest::newRow("long") << 2000;
    QTest::newRow("zero") << 0;
    QTest::newRow("negative") << -5;
}

void TestFkApi::randomAlphaNumString()
{
    QFETCH(int, length);
    // The length passes through qint16. Zero and negative lengths give an empty string, and every
    // character must be an ASCII letter or digit.
    const QString random = core::CFkApi::RandomAlphaNumString(qint16(length));
    QCOMPARE(random.size(), qMax(length, 0));
    for (const QChar ch : random)
        QVERIFY2(ch.unicode() < 0x80 && ch.isLetterOrNumber(), qPrintable(random));
}

void TestFkApi::noBridgeActions()
{
    tests::StoreFixture store;
    auto api = client(store, settings());
    QCOMPARE(api->Actions(u"GetTalkerInfo"_s, json(uR"({"Wxuserid":"客服u1","Iid":"7"})"_s)).value(), QString());
    // Actions gives an empty answer for GetTalkerInfo without sending any request.
    QCOMPARE(lastRequest().value(u"requests").toInt(), 0);
}

QTEST_GUILESS_MAIN(TestFkApi)
#include "tst_fkapi.moc"
