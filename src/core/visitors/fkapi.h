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
#include <optional>
#include <variant>

class QNetworkAccessManager;

namespace quindo::core {

class LocalDb;
class Waiter;
struct ClientSettings;

// CFkApi: the visitor service client. Fetches an owner's talkers, chat
// records, visitors and calls from the owner's service host (the host of
// the owner's first WeChat account row), and offers the HTTP operations the
// WeChat client shares.
//
// Requests are asynchronous underneath; the page's synchronous call waits
// through the Waiter, so timers and repaints go on meanwhile. Every failure
// answers the empty text: a connection that fails, an error status, a
// request that outlives the time-out of the settings. TLS certificates are
// verified.
class CFkApi
{
public:
    // BkUpdateToken of the WeChat synchronisation: fetches and stores a
    // fresh access token for the account of `request`, or answers "".
    using TokenRefresh = std::function<QString(const JsonObject &request)>;
    // What GetData answers: text for the kinds "0" and "2" (and "" for an
    // unknown kind), the body's bytes for "1".
    using Answer = std::variant<QString, QByteArray>;

    // `network` and `waiter` must outlive the client. Without `refreshToken`
    // a rejected upload token is not renewed.
    CFkApi(LocalDb &db, const ClientSettings &settings, QNetworkAccessManager &network, Waiter &waiter,
        TokenRefresh refreshToken = {});

    // The class has no bridge actions: always "".
    [[nodiscard]] Result<QString> Actions(const QString &act, const std::optional<JsonObject> &data);

    // The service's "GetTalkerInfo" answer for the owner in Wxuserid and
    // Iid: a JSON object with the lists TalkerList, Chatslist, datalist
    // and Tellist. "" when the owner has no account row, the request fails,
    // or the answer is not such an object (callers replace local rows with
    // what they get, so anything else must not count as data).
    [[nodiscard]] Result<QString> GetTalkerInfo(const JsonObject &request);
    // The same answer already read, for the synchronisations; nullopt when
    // there is no visitor data.
    std::optional<JsonObject> talkerInfo(const JsonObject &request);
    // The answer read as visitor data, or nullopt.
    static std::optional<JsonObject> TalkerInfoObject(const QString &answer);

    // GET `url`. Kind "0": the body as text, decoded by the Content-Type's
    // charset (UTF-8 without one); "1": the bytes; "2": BytesToStr of the
    // bytes; any other kind: "" (the request is still made).
    Answer GetData(const QUrl &url, QStringView kind);
    // POST the form-encoded `body` (UTF-8); answers the body as text
    // whatever the kind.
    QString PostData(const QUrl &url, const QString &body, QStringView kind);

    // Uploads the picture at `path` to WeChat's media store with the token
    // of the account in userid, n, Iid; answers WeChat's answer text. With
    // no stored token nothing is read or sent and the answer is "". An
    // answer holding "40001" (token rejected) renews the token once and
    // uploads once more.
    [[nodiscard]] Result<QString> ImgPostData(const JsonObject &request, const QString &path);

    // `length` ASCII letters and digits; "" for a length of 0 or less.
    static QString RandomAlphaNumString(qint16 length);
    [[nodiscard]] static Result<QByteArray> GetFileBinary(const QString &path);
    // Decodes double-byte text of the service's code page byte by byte;
    // a lead byte in the last position fails.
    [[nodiscard]] Result<QString> BytesToStr(QByteArrayView bytes) const;

    // POST `body` as it is with `contentType`; the multipart upload sends
    // through this.
    [[nodiscard]] Result<QByteArray> postBytes(const QUrl &url, const QByteArray &contentType, const QByteArray &body);

private:
    // The service's answer, unchecked.
    Result<QString> fetchTalkerInfo(const JsonObject &request);

    struct Reply
    {
        QByteArray body;
        QByteArray contentType;
    };
    enum class Verb { Get, Post };

    Result<Reply> exchange(Verb verb, const QUrl &url, const QByteArray &contentType, const QByteArray &body);
    static QString replyText(const Reply &reply);
    Result<QUrl> mediaUploadUrl(const QString &token) const;

    LocalDb &m_db;
    QNetworkAccessManager &m_network;
    Waiter &m_waiter;
    TokenRefresh m_refreshToken;
    AnsiCodec m_codec;
    quint16 m_queryKey;
    QUrl m_mediaHost;
    int m_timeoutMs;
};

} // namespace quindo::core
