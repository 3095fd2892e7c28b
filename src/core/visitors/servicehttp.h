#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"
#include "core/text/textcodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <functional>
#include <initializer_list>
#include <memory>
#include <optional>
#include <utility>
#include <variant>

class QNetworkAccessManager;
class QNetworkReply;

namespace quindo::core {

class Waiter;
struct ClientSettings;

// The HTTP operations of the service clients: the visitor
// service client CFkApi and the WeChat client CWxApi both make their
// requests through one of these.
//
// Requests are asynchronous underneath; the page's synchronous call waits
// through the Waiter, so timers and repaints go on meanwhile. Every failure
// answers the empty text: a connection that fails, an error status, a
// request that outlives the time-out of the settings (however its answer
// trickles), an answer longer than AnswerLimit::ServiceAnswerBytes. TLS certificates are
// verified. Nothing of an address or a body is logged: both may carry
// tokens or owner data.
class ServiceHttp
{
public:
    // What GetData answers: text for the kinds "0" and "2" (and "" for an
    // unknown kind), the body's bytes for "1".
    using Answer = std::variant<QString, QByteArray>;
    // The stored access token of the account (owner user ID, account
    // number, owner number), or "" when it has none.
    using TokenLookup
        = std::function<Result<QString>(const QString &userId, const QString &account, const QString &ownerNumber)>;
    // BkUpdateToken of the WeChat synchronisation: fetches and stores a
    // fresh access token for the account of `request`, or answers "".
    using TokenRefresh = std::function<QString(const JsonObject &request)>;

    // `network` and `waiter` must outlive the client.
    ServiceHttp(const ClientSettings &settings, QNetworkAccessManager &network, Waiter &waiter);

    // GET `url`. Kind "0": the body as text, decoded by the Content-Type's
    // charset (UTF-8 without one); "1": the bytes; "2": BytesToStr of the
    // bytes; any other kind: "" (the request is still made).
    Answer GetData(const QUrl &url, QStringView kind);
    // GET `url` and answer the body as text (kind "0"), or the failure.
    [[nodiscard]] Result<QString> getText(const QUrl &url);
    // POST the form-encoded `body` (UTF-8); answers the body as text
    // whatever the kind.
    QString PostData(const QUrl &url, const QString &body, QStringView kind);
    // The same, with the failure.
    [[nodiscard]] Result<QString> postText(const QUrl &url, const QString &body);
    // POST `body` as it is with `contentType`; the multipart upload sends
    // through this.
    [[nodiscard]] Result<QByteArray> postBytes(const QUrl &url, const QByteArray &contentType, const QByteArray &body);

    // Uploads the picture at `path` to WeChat's media store with the token
    // that `lookup` finds for the account in the request's members userid,
    // n and Iid; answers WeChat's answer text. With no stored token nothing
    // is read or sent and the answer is "". An answer holding "40001"
    // (token rejected) renews the token once through `refresh` and uploads
    // once more.
    [[nodiscard]] Result<QString> ImgPostData(
        const JsonObject &request, const QString &path, const TokenLookup &lookup, const TokenRefresh &refresh);

    // `length` ASCII letters and digits; "" for a length of 0 or less.
    static QString RandomAlphaNumString(qint16 length);
    [[nodiscard]] static Result<QByteArray> GetFileBinary(const QString &path);
    // Decodes double-byte text of the service's code page byte by byte;
    // a lead byte in the last position fails.
    [[nodiscard]] Result<QString> BytesToStr(QByteArrayView bytes) const;

    // A request under way that nobody waits for (ParallelRequests runs
    // several at once); dropping it stops the request.
    struct ReplyDeleter
    {
        void operator()(QNetworkReply *reply) const;
    };
    using Pending = std::unique_ptr<QNetworkReply, ReplyDeleter>;
    // Starts a GET of `url`, or a form POST of `formBody` (UTF-8) when it
    // has one, through `network`; fails for anything but a web address.
    [[nodiscard]] static Result<Pending> start(
        QNetworkAccessManager &network, const QUrl &url, const std::optional<QString> &formBody);
    // The answer of a finished request as text (kind "0"), or the failure.
    [[nodiscard]] static Result<QString> finishedText(QNetworkReply &reply);
    // The time a request may take, from the settings.
    int timeoutMs() const { return m_timeoutMs; }

    // The query-value encoding with the key and code page shared with the
    // service.
    QString encode(QStringView text) const;
    const AnsiCodec &codec() const { return m_codec; }

    // A service base address from the store ("http://host" or
    // "http://host/dir" without a trailing slash) with `path` appended to
    // its path; nullopt for anything but a web address without query.
    static std::optional<QUrl> serviceAddress(const QString &base, QStringView path);
    // The same for a configured host.
    static std::optional<QUrl> serviceAddress(const QUrl &base, QStringView path);
    // key=value pairs in the order given, each value percent-encoded (so a
    // value can never add a key of its own); commas and colons stay as they
    // are, which the receivers read either way.
    static QString queryText(std::initializer_list<std::pair<QStringView, QString>> items);
    // Differs on every request so that no cache answers: the local time
    // followed by a random fraction.
    static QString cacheBuster();

private:
    struct Reply
    {
        QByteArray body;
        QByteArray contentType;
    };
    enum class Verb { Get, Post };

    static Result<Pending> send(QNetworkAccessManager &network, Verb verb, const QUrl &url,
        const QByteArray &contentType, const QByteArray &body);
    Result<Reply> exchange(Verb verb, const QUrl &url, const QByteArray &contentType, const QByteArray &body);
    static Result<Reply> finish(QNetworkReply &reply);
    static QString replyText(const Reply &reply);
    Result<QUrl> mediaUploadUrl(const QString &token) const;

    QNetworkAccessManager &m_network;
    Waiter &m_waiter;
    AnsiCodec m_codec;
    quint16 m_queryKey;
    QUrl m_mediaHost;
    int m_timeoutMs;
};

} // namespace quindo::core
