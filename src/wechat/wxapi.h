#pragma once

#include "core/result.h"
#include "core/store/jsonread.h"
#include "core/visitors/servicehttp.h"
#include "wechat/wechatservices.h"

#include <QString>
#include <QStringList>
#include <QUrl>

#include <optional>

namespace quindo::wechat {

// CWxApi: the client of the WeChat public platform (fan lists, fan
// profiles, picture uploads) and of the WeChat commands of an account's
// service host (tokens, the account list, fan activity, unread counts,
// read marks). Each operation builds one address (and for posts one body),
// makes one request through the HTTP operations it shares with CFkApi
// (core::ServiceHttp) and answers the answer text as it came, unparsed;
// any failure (no account row, a refused address, an error status, a
// time-out) answers "".
//
// Values go into the addresses percent-encoded where the Part inserts them
// "plain", and in the query-value encoding where it says "encoded"; tokens
// and secrets are never logged.
class CWxApi
{
public:
    using Answer = core::ServiceHttp::Answer;

    // The platform's largest profile batch.
    static constexpr int MaxBatch = 100;

    explicit CWxApi(const WechatServices &services);

    // "WxOpenidList", "WxKhinfo" and "WxKhlistinfo" with the request
    // object as address, which is no address: all answer "". Any other
    // action answers "". The bridge never routes here.
    [[nodiscard]] core::Result<QString> Actions(const QString &act, const std::optional<core::JsonObject> &request);

    // The service host's "GetToken" answer for the account (number, owner
    // user ID, owner number); "" without an account row.
    QString Wxtoken(const QString &account, const QString &userId, const QString &ownerNumber);
    // GET of a fan-list address (followerListUrl) with the cache-busting
    // value appended.
    QString WxOpenidList(const QUrl &url);
    // POST of the batch body for the comma-separated `openids` to a batch
    // address (profileBatchUrl) with the cache-busting value appended.
    QString WxKhlistinfo(const QUrl &url, const QString &openids);
    // The service host's "GetPcWxFs" answer for Wxuserid, Wxn, Iid.
    QString GetWxFs(const core::JsonObject &request);
    // GET of a profile address (profileUrl) with the cache-busting value.
    QString WxKhinfo(const QUrl &url);
    // The service host's "GYdWx" for Wxuserid, Wxn, Iid, Wxopenid.
    QString YdWx(const core::JsonObject &request);
    // The service host Surl's "MyFg" answer for Wxuserid, Iid.
    QString GetWxFg(const core::JsonObject &request);
    // The service host's "GetWdWxChats" answer for Wxuserid, Wxn, Iid.
    QString GetWd(const core::JsonObject &request);

    // The service clients' HTTP operations, shared with CFkApi.
    Answer GetData(const QUrl &url, QStringView kind) { return m_http.GetData(url, kind); }
    QString PostData(const QUrl &url, const QString &body, QStringView kind)
    {
        return m_http.PostData(url, body, kind);
    }
    // The picture upload to WeChat's media store with the account's token
    // (userid, n, Iid); a rejected token is renewed once with
    // CWxTongBu::BkUpdateToken and the upload made once more.
    [[nodiscard]] core::Result<QString> ImgPostData(const core::JsonObject &request, const QString &path);
    static QString RandomAlphaNumString(qint16 length) { return core::ServiceHttp::RandomAlphaNumString(length); }
    [[nodiscard]] static core::Result<QByteArray> GetFileBinary(const QString &path)
    {
        return core::ServiceHttp::GetFileBinary(path);
    }
    [[nodiscard]] core::Result<QString> BytesToStr(QByteArrayView bytes) const { return m_http.BytesToStr(bytes); }

    // Addresses on the WeChat API host, up to the cache-busting value;
    // nullopt when the host is not configured.
    //   /cgi-bin/user/get?access_token=T&next_openid=N
    std::optional<QUrl> followerListUrl(const QString &token, const QString &nextOpenid) const;
    //   /cgi-bin/user/get?access_token= (no token: only asks whether
    //   WeChat answers, for "VBIsWx")
    std::optional<QUrl> bareFollowerListUrl() const;
    //   /cgi-bin/user/info/batchget?access_token=T
    std::optional<QUrl> profileBatchUrl(const QString &token) const;
    //   /cgi-bin/user/info?access_token=T&openid=O&lang=zh_CN
    std::optional<QUrl> profileUrl(const QString &token, const QString &openid) const;

    // `url` with the cache-busting value appended, as every request of
    // this client has it.
    static QUrl withCacheBuster(QUrl url);
    // The time a request may take, from the settings.
    int timeoutMs() const { return m_http.timeoutMs(); }

    // {"user_list": [{"openid":"O","lang":"zh_CN"},...]} for the
    // comma-separated list, entries in list order, openids escaped as JSON.
    static QString batchBody(const QString &openids);
    // The error code of a platform answer, "" for none (or 0).
    static QString errorCode(const core::JsonObject &answer);

private:
    struct AccountHost
    {
        QString userId; // Fuserid of the row
        QUrl host;
    };
    // The account row's owner and service host, or nullopt.
    std::optional<AccountHost> accountHost(const QString &userId, const QString &account, const QString &ownerNumber);
    std::optional<AccountHost> accountHost(const core::JsonObject &request);
    // A command of "/m/WxJk.ashx" with a, b, c encoded and `extra` after.
    QString serviceCommand(const QUrl &host, const QString &userId, const QString &ownerNumber, QStringView command,
        const QString &extra = {});

    WechatServices m_services;
    core::ServiceHttp m_http;
};

} // namespace quindo::wechat
