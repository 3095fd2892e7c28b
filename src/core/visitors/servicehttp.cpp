/*
 * Carries out the service clients' HTTP exchanges: addresses, query texts, sending, waiting and
 * turning bodies into text. send() checks the address, issues the request and attaches the size
 * limit; exchange() waits for the reply with the waiter up to the time-out; finish() turns size
 * refusals and HTTP failures into errors; replyText() decodes the body by its charset. start() and
 * finishedText() offer the same steps to callers that wait for many replies themselves.
 * ImgPostData builds a multipart form and posts it through postBytes, renewing the token once when
 * the upload is refused.
 */
#include "core/visitors/servicehttp.h"

#include "core/logging.h"
#include "core/settings/clientsettings.h"
#include "core/store/tablesupport.h"
#include "core/text/byteconvert.h"
#include "core/text/datetext.h"
#include "core/text/multipart.h"
#include "core/visitors/boundedtransfer.h"
#include "core/waiter.h"

#include <QDateTime>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QRandomGenerator>
#include <QStringDecoder>


namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

constexpr int DefaultTimeoutMs = 30000;

// Only web addresses: a file or other address from the store or the page
// would otherwise be read by the network layer.
bool isWebAddress(const QUrl &url)
{
    // A URL without a host, such as "http:/x", is refused too.
    return url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https") && !url.host().isEmpty();
}

QByteArray charsetOf(const QByteArray &contentType)
{
    for (const QByteArray &parameter : contentType.split(';')) {
        const QByteArray trimmed = parameter.trimmed();
        // The check ignores case, and mid(8) skips the eight characters of "charset=": `text/html;
        // Charset="gbk"` gives gbk.
        if (trimmed.toLower().startsWith("charset=")) {
            QByteArray name = trimmed.mid(8).trimmed();
            if (name.size() >= 2 && name.startsWith('"') && name.endsWith('"'))
                name = name.mid(1, name.size() - 2);
            return name;
        }
    }
    return {};
}

} // namespace

ServiceHttp::ServiceHttp(const ClientSettings &settings, QNetworkAccessManager &network, Waiter &waiter)
    : m_network(network)
    , m_waiter(waiter)
    , m_codec(settings.codePage)
    , m_queryKey(settings.queryKey)
    , m_mediaHost(settings.hosts.wechatMediaHost)
    , m_timeoutMs(settings.requestTimeoutMs > 0 ? settings.requestTimeoutMs : DefaultTimeoutMs)
{ }

std::optional<QUrl> ServiceHttp::serviceAddress(const QString &base, QStringView path)
{
    QUrl url(base.trimmed(), QUrl::StrictMode);
    // A query or fragment in the base is refused, since setPath would leave it in front of the
    // service's own query.
    if (!isWebAddress(url) || url.hasQuery() || url.hasFragment())
        return std::nullopt;
    QString basePath = url.path();
    while (basePath.endsWith(u'/'))
        basePath.chop(1);
    url.setPath(basePath + path);
    return url;
}

std::optional<QUrl> ServiceHttp::serviceAddress(const QUrl &base, QStringView path)
{
    return serviceAddress(base.toString(), path);
}

QString ServiceHttp::queryText(std::initializer_list<std::pair<QStringView, QString>> items)
{
    QString out;
    for (const auto &[key, value] : items) {
        if (!out.isEmpty())
            out.append(u'&');
        // Commas and colons stay literal while every other reserved character is percent-encoded;
        // keys are appended as they are.
        out.append(key).append(u'=').append(QString::fromLatin1(QUrl::toPercentEncoding(value, ",:")));
    }
    return out;
}

QString ServiceHttp::cacheBuster()
{
    const auto fraction = float(QRandomGenerator::global()->generateDouble());
    // The local date-time text followed by a random fraction with seven significant digits, so
    // that successive addresses differ.
    return localDateTimeText(QDateTime::currentDateTime()) + QString::number(double(fraction), 'g', 7);
}

QString ServiceHttp::encode(QStringView text) const
{
    return EncodeQueryValue(text, m_queryKey, m_codec);
}

ServiceHttp::Answer ServiceHttp::GetData(const QUrl &url, QStringView kind)
{
    const auto reply = exchange(Verb::Get, url, {}, {});
    // Kind "1" answers the raw bytes, with empty bytes on failure; kinds "0" and "2" and any other
    // kind answer text, with the empty text on failure.
    if (kind == u"1")
        return reply ? reply->body : QByteArray();
    if (!reply)
        return QString();
    if (kind == u"0")
        return replyText(*reply);
    if (kind == u"2") {
        auto text = BytesToStr(reply->body);
        // A body that ends inside a double-byte character also gives the empty text.
        return text ? std::move(text).value() : QString();
    }
    return QString();
}

Result<QString> ServiceHttp::getText(const QUrl &url)
{
    const auto reply = exchange(Verb::Get, url, {}, {});
    if (!reply)
        return reply.error();
    return replyText(*reply);
}

QString ServiceHttp::PostData(const QUrl &url, const QString &body, QStringView kind)
{
    auto answer = postText(url, body);
    return answer ? std::move(answer).value() : QString();
}

Result<QString> ServiceHttp::postText(const QUrl &url, const QString &body)
{
    const auto reply = exchange(Verb::Post, url, "application/x-www-form-urlencoded", body.toUtf8());
    if (!reply)
        return reply.error();
    return replyText(*reply);
}

Result<QByteArray> ServiceHttp::postBytes(const QUrl &url, const QByteArray &contentType, const QByteArray &body)
{
    auto reply = exchange(Verb::Post, url, contentType, body);
    if (!reply)
        return reply.error();
    return std::move(reply).value().body;
}

Result<QString> ServiceHttp::ImgPostData(
    const JsonObject &request, const QString &path, const TokenLookup &lookup, const TokenRefresh &refresh)
{
    QStringList account;
    // All three members are required, in this order, since the lookup takes them as user id,
    // account and owner number.
    for (const QStringView name : { u"userid", u"n", u"Iid" }) {
        const auto value = request.text(name);
        if (!value)
            return missingMember(name);
        account.append(*value);
    }
    // With no lookup, or when the store holds an empty token, there is nothing to upload with, and
    // the answer is the empty text rather than an error.
    if (!lookup)
        return QString();
    const auto token = lookup(account[0], account[1], account[2]);
    if (!token)
        return token.error();
    if (token->isEmpty())
        return QString();

    const auto picture = GetFileBinary(path);
    if (!picture)
        return picture.error();
    CWxFileUp form;
    form.Charset(u"gbk"_s);
    if (auto added = form.AddForm(u"Test"_s, u"123456"_s); !added)
        return added.error();
    if (auto added = form.AddFile(u"filename"_s, path, u"image/pjpeg"_s, *picture); !added)
        return added.error();

    const CWxFileUp::Poster post = [this](const QUrl &url, const QByteArray &contentType, const QByteArray &body) {
        return postBytes(url, contentType, body);
    };
    const auto firstAddress = mediaUploadUrl(*token);
    if (!firstAddress)
        return firstAddress.error();
    auto answer = form.Upload(*firstAddress, post);
    if (!answer)
        return answer;

    // 40001: WeChat no longer accepts the token. One renewal, one retry.
    if (answer->contains(u"40001") && refresh) {
        const QString fresh = refresh(request);
        if (!fresh.isEmpty()) {
            const auto secondAddress = mediaUploadUrl(fresh);
            if (!secondAddress)
                return secondAddress.error();
            return form.Upload(*secondAddress, post);
        }
    }
    return answer;
}

QString ServiceHttp::RandomAlphaNumString(qint16 length)
{
    QString out;
    if (length <= 0)
        return out;
    out.reserve(length);
    auto *random = QRandomGenerator::global();
    while (out.size() < length) {
        // The draws are codes 0 to 126, and those outside 0-9, A-Z and a-z are drawn again, so the
        // loop ends only when the length is reached.
        const auto code = char16_t(random->generateDouble() * 127);
        if ((code >= u'0' && code <= u'9') || (code >= u'A' && code <= u'Z') || (code >= u'a' && code <= u'z'))
            out.append(QChar(code));
    }
    return out;
}

Result<QByteArray> ServiceHttp::GetFileBinary(const QString &path)
{
    return core::GetFileBinary(path);
}

Result<QString> ServiceHttp::BytesToStr(QByteArrayView bytes) const
{
    QString out;
    out.reserve(bytes.size());
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        const auto byte = quint8(bytes[i]);
        // Bytes below 0x80 map straight to the same code unit; a higher byte is taken with the
        // next one as one double-byte character: 0x41 0xC4 0xE3 gives 'A' and then the decoded
        // pair.
        if (byte < 0x80) {
            out.append(QChar(char16_t(byte)));
            continue;
        }
        if (i + 1 >= bytes.size())
            return Error{ u"truncated-text"_s, u"The text ends inside a double-byte character"_s };
        out.append(m_codec.decode(bytes.sliced(i, 2)));
        ++i;
    }
    return out;
}

Result<QUrl> ServiceHttp::mediaUploadUrl(const QString &token) const
{
    const auto address = serviceAddress(m_mediaHost, u"/cgi-bin/media/upload");
    if (!address)
        return Error{ u"no-media-host"_s, u"The WeChat media-upload host is not configured"_s };
    QUrl url = *address;
    url.setQuery(queryText({ { u"access_token", token }, { u"type", u"image"_s } }), QUrl::StrictMode);
    return url;
}

void ServiceHttp::ReplyDeleter::operator()(QNetworkReply *reply) const
{
    if (!reply)
        return;
    // An unfinished reply is aborted first so that it stops transferring; deleteLater is used in
    // case its signals are still being delivered.
    if (!reply->isFinished())
        reply->abort();
    reply->deleteLater();
}

Result<ServiceHttp::Pending> ServiceHttp::send(QNetworkAccessManager &network, Verb verb, const QUrl &url,
    const QByteArray &contentType, const QByteArray &body)
{
    if (!isWebAddress(url))
        return Error{ u"bad-address"_s, u"Not a web address"_s };

    QNetworkRequest request(url);
    if (verb == Verb::Post) {
        request.setHeader(QNetworkRequest::ContentTypeHeader, contentType);
        // The length is set from the body so the POST needs no chunked transfer.
        request.setHeader(QNetworkRequest::ContentLengthHeader, body.size());
    }
    Pending reply(verb == Verb::Get ? network.get(request) : network.post(request, body));
    // The limit is attached before any event loop runs, so no data can arrive unchecked.
    AnswerLimit::attach(*reply, AnswerLimit::ServiceAnswerBytes);
    return reply;
}

Result<ServiceHttp::Pending> ServiceHttp::start(
    QNetworkAccessManager &network, const QUrl &url, const std::optional<QString> &formBody)
{
    if (!formBody)
        return send(network, Verb::Get, url, {}, {});
    return send(network, Verb::Post, url, "application/x-www-form-urlencoded", formBody->toUtf8());
}

Result<QString> ServiceHttp::finishedText(QNetworkReply &reply)
{
    const auto answer = finish(reply);
    if (!answer)
        return answer.error();
    return replyText(*answer);
}

Result<ServiceHttp::Reply> ServiceHttp::exchange(
    Verb verb, const QUrl &url, const QByteArray &contentType, const QByteArray &body)
{
    auto reply = send(m_network, verb, url, contentType, body);
    if (!reply)
        return reply.error();
    QNetworkReply *const watched = reply->get();
    // On a time-out the reply is aborted here, and the Pending's deleter later schedules its
    // deletion.
    if (!m_waiter.waitUntil([watched] { return watched->isFinished(); }, m_timeoutMs)) {
        watched->abort();
        qCDebug(lcCore) << "service request timed out after" << m_timeoutMs << "ms";
        return Error{ u"timeout"_s, u"The request timed out"_s };
    }
    return finish(*watched);
}

Result<ServiceHttp::Reply> ServiceHttp::finish(QNetworkReply &reply)
{
    // This check comes first because a reply stopped by the limit also reports an abort error, and
    // it should read as too-large, not as an HTTP failure.
    if (AnswerLimit::exceededOn(reply)) {
        qCDebug(lcCore) << "service answer refused: longer than" << AnswerLimit::ServiceAnswerBytes << "bytes";
        return Error{ u"too-large"_s, u"The answer is larger than %1 bytes"_s.arg(AnswerLimit::ServiceAnswerBytes) };
    }
    const int status = reply.attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply.error() != QNetworkReply::NoError || status < 200 || status > 299) {
        // Neither the address nor the body: both may carry tokens or
        // owner data.
        qCDebug(lcCore) << "service request failed:" << reply.error() << "status" << status;
        return Error{ u"http"_s, u"The request failed with status %1"_s.arg(status) };
    }
    // The body and its raw Content-Type are kept together so replyText can pick the charset later.
    return Reply{ reply.readAll(), reply.rawHeader("Content-Type") };
}

QString ServiceHttp::replyText(const Reply &reply)
{
    const QByteArray charset = charsetOf(reply.contentType);
    if (!charset.isEmpty()) {
        QStringDecoder decoder(charset.constData());
        // An unknown charset name gives an invalid decoder, and decoding falls through to the
        // byte-order-mark check below.
        if (decoder.isValid())
            return decoder.decode(reply.body);
    }
    // No usable charset: a byte-order mark decides, else UTF-8.
    const auto encoding = QStringConverter::encodingForData(reply.body).value_or(QStringConverter::Utf8);
    QStringDecoder decoder(encoding);
    return decoder.decode(reply.body);
}

} // namespace quindo::core
