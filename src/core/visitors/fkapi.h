#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"
#include "core/visitors/servicehttp.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <optional>

class QNetworkAccessManager;

namespace quindo::core {

class LocalDb;
class Waiter;
struct ClientSettings;

// CFkApi: the visitor service client. Fetches an owner's talkers, chat
// records, visitors and calls from the owner's service host (the host of
// the owner's first WeChat account row), and offers the HTTP operations of
// ServiceHttp, which the WeChat client shares.
//
// Every failure answers the empty text: a connection that fails, an error
// status, a request that outlives the time-out of the settings.
class CFkApi
{
public:
    using TokenRefresh = ServiceHttp::TokenRefresh;
    using Answer = ServiceHttp::Answer;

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

    // The service clients' HTTP operations, as ServiceHttp has them.
    Answer GetData(const QUrl &url, QStringView kind) { return m_http.GetData(url, kind); }
    QString PostData(const QUrl &url, const QString &body, QStringView kind)
    {
        return m_http.PostData(url, body, kind);
    }
    // The picture upload with the token stored for the account in userid,
    // n and Iid, renewed once through the TokenRefresh when WeChat rejects
    // it (see ServiceHttp::ImgPostData).
    [[nodiscard]] Result<QString> ImgPostData(const JsonObject &request, const QString &path);
    static QString RandomAlphaNumString(qint16 length) { return ServiceHttp::RandomAlphaNumString(length); }
    [[nodiscard]] static Result<QByteArray> GetFileBinary(const QString &path)
    {
        return ServiceHttp::GetFileBinary(path);
    }
    [[nodiscard]] Result<QString> BytesToStr(QByteArrayView bytes) const { return m_http.BytesToStr(bytes); }
    [[nodiscard]] Result<QByteArray> postBytes(const QUrl &url, const QByteArray &contentType, const QByteArray &body)
    {
        return m_http.postBytes(url, contentType, body);
    }

private:
    // The service's answer, unchecked.
    Result<QString> fetchTalkerInfo(const JsonObject &request);

    LocalDb &m_db;
    ServiceHttp m_http;
    TokenRefresh m_refreshToken;
};

} // namespace quindo::core
