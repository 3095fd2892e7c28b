/*
 * Implements CWxApi in two kinds of request. Service-host commands first look up the account row
 * in WxMyFg (owner user ID, account number, owner number) for its host, then query "/m/WxJk.ashx"
 * or "/Wx_info.ashx". Platform calls use addresses on the configured WeChat API host. Every
 * request passes through withCacheBuster and the shared ServiceHttp, and its answer text comes
 * back unparsed. Picture uploads give ServiceHttp two callbacks: a token lookup in the store and a
 * token refresh through CWxTongBu.
 */
#include "wechat/wxapi.h"

#include "core/settings/clientsettings.h"
#include "core/store/localdb.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "wechat/wxmyfg.h"
#include "wechat/wxstore.h"
#include "wechat/wxtongbu.h"

#include <QSqlQuery>

namespace quindo::wechat {

using namespace Qt::StringLiterals;
using core::ServiceHttp;

namespace {

// The fixed number the token request carries after "b=".
constexpr QStringView TokenRequestMark = u"73052";

} // namespace

CWxApi::CWxApi(const WechatServices &services)
    : m_services(services)
    , m_http(services.settings, services.network, services.waiter)
{ }

core::Result<QString> CWxApi::Actions(const QString &act, const std::optional<core::JsonObject> &request)
{
    // The Part hands the request object itself over as the address; an
    // object is no address, so each of these requests fails and answers "".
    if (act == u"WxOpenidList")
        return WxOpenidList(QUrl());
    if (act == u"WxKhinfo")
        return WxKhinfo(QUrl());
    if (act == u"WxKhlistinfo")
        return WxKhlistinfo(QUrl(), QString());
    return QString();
}

QUrl CWxApi::withCacheBuster(QUrl url)
{
    // An invalid URL, such as the empty QUrl that Actions passes, comes back unchanged, with no rd
    // value added.
    if (!url.isValid())
        return url;
    // The existing query is read fully encoded and set back in StrictMode, so its escapes are kept
    // as they are. The '&' is added only when a query exists, so "?a=1" becomes "?a=1&rd=…" and an
    // empty query becomes "?rd=…".
    QString query = url.query(QUrl::FullyEncoded);
    if (!query.isEmpty())
        query.append(u'&');
    query.append(ServiceHttp::queryText({ { u"rd", ServiceHttp::cacheBuster() } }));
    url.setQuery(query, QUrl::StrictMode);
    return url;
}

std::optional<CWxApi::AccountHost> CWxApi::accountHost(
    const QString &userId, const QString &account, const QString &ownerNumber)
{
    // The owner number must pass sqlNumber and the store must open; otherwise there is no row.
    const auto number = core::sqlNumber(ownerNumber);
    if (!number || !openStore(m_services.db))
        return std::nullopt;
    QSqlQuery query(m_services.db.database());
    query.setForwardOnly(true);
    // When several rows match, the lowest rowid wins.
    if (!core::execBound(query,
            u"SELECT Fuserid, FQDServer FROM WxMyFg WHERE Fuserid=? AND Fn=? AND MI=? ORDER BY rowid LIMIT 1"_s,
            { userId, account, *number })
        || !query.next()) {
        return std::nullopt;
    }
    // The owner comes from the row's Fuserid, not from the argument, and Wxtoken sends that value.
    // The host text is trimmed before it is parsed strictly.
    return AccountHost{ query.value(0).toString(), QUrl(query.value(1).toString().trimmed(), QUrl::StrictMode) };
}

std::optional<CWxApi::AccountHost> CWxApi::accountHost(const core::JsonObject &request)
{
    const auto userId = request.text(u"Wxuserid");
    const auto account = request.text(u"Wxn");
    const auto ownerNumber = request.text(u"Iid");
    // All three members must be present as text; a missing one gives nullopt before the store is
    // touched.
    if (!userId || !account || !ownerNumber)
        return std::nullopt;
    return accountHost(*userId, *account, *ownerNumber);
}

QString CWxApi::serviceCommand(
    const QUrl &host, const QString &userId, const QString &ownerNumber, QStringView command, const QString &extra)
{
    auto address = ServiceHttp::serviceAddress(host, u"/m/WxJk.ashx");
    if (!address)
        return QString();
    // a, b and c go through m_http.encode, but `extra` is appended verbatim. Callers must
    // therefore pass an already-built query, as YdWx does with d and e.
    QString query = ServiceHttp::queryText(
        { { u"a", m_http.encode(userId) }, { u"b", m_http.encode(ownerNumber) }, { u"c", m_http.encode(command) } });
    if (!extra.isEmpty())
        query.append(u'&').append(extra);
    address->setQuery(query, QUrl::StrictMode);
    return std::get<QString>(m_http.GetData(withCacheBuster(*address), u"0"));
}

QString CWxApi::Wxtoken(const QString &account, const QString &userId, const QString &ownerNumber)
{
    const auto row = accountHost(userId, account, ownerNumber);
    if (!row)
        return QString();
    auto address = ServiceHttp::serviceAddress(row->host, u"/Wx_info.ashx");
    if (!address)
        return QString();
    // Unlike serviceCommand, these values skip m_http.encode: a is the row's Fuserid, b the fixed
    // mark, c the command and d the account number.
    address->setQuery(ServiceHttp::queryText({ { u"a", row->userId }, { u"b", TokenRequestMark.toString() },
                          { u"c", u"GetToken"_s }, { u"d", account } }),
        QUrl::StrictMode);
    return std::get<QString>(m_http.GetData(withCacheBuster(*address), u"0"));
}

QString CWxApi::errorCode(const core::JsonObject &answer)
{
    // A missing errcode and "0" both give "". Any other code is answered trimmed, so " 40001"
    // becomes "40001".
    const QString code = answer.textOr(u"errcode").trimmed();
    return code == u"0" ? QString() : code;
}

QString CWxApi::WxOpenidList(const QUrl &url)
{
    return std::get<QString>(m_http.GetData(withCacheBuster(url), u"0"));
}

QString CWxApi::WxKhlistinfo(const QUrl &url, const QString &openids)
{
    // The POST body is built by batchBody from the comma-separated list; MaxBatch is not enforced
    // here.
    return m_http.PostData(withCacheBuster(url), batchBody(openids), u"0");
}

QString CWxApi::WxKhinfo(const QUrl &url)
{
    return std::get<QString>(m_http.GetData(withCacheBuster(url), u"0"));
}

QString CWxApi::GetWxFs(const core::JsonObject &request)
{
    // The row lookup only proves that the account exists and supplies its host. Its a and b values
    // are read again from the request, not taken from the row.
    const auto row = accountHost(request);
    if (!row)
        return QString();
    return serviceCommand(row->host, request.textOr(u"Wxuserid"), request.textOr(u"Iid"), u"GetPcWxFs");
}

QString CWxApi::GetWd(const core::JsonObject &request)
{
    const auto row = accountHost(request);
    if (!row)
        return QString();
    return serviceCommand(row->host, request.textOr(u"Wxuserid"), request.textOr(u"Iid"), u"GetWdWxChats");
}

QString CWxApi::YdWx(const core::JsonObject &request)
{
    // A missing Wxopenid gives "" before any store lookup. The fan's openid is then sent as d and
    // the account number as e.
    const auto openid = request.text(u"Wxopenid");
    if (!openid)
        return QString();
    const auto row = accountHost(request);
    if (!row)
        return QString();
    return serviceCommand(row->host, request.textOr(u"Wxuserid"), request.textOr(u"Iid"), u"GYdWx",
        ServiceHttp::queryText({ { u"d", *openid }, { u"e", request.textOr(u"Wxn") } }));
}

QString CWxApi::GetWxFg(const core::JsonObject &request)
{
    // No WxMyFg lookup is made here: the host comes directly from the request's Surl.
    const auto host = request.text(u"Surl");
    const auto userId = request.text(u"Wxuserid");
    const auto ownerNumber = request.text(u"Iid");
    if (!host || !userId || !ownerNumber)
        return QString();
    return serviceCommand(QUrl(host->trimmed(), QUrl::StrictMode), *userId, *ownerNumber, u"MyFg");
}

core::Result<QString> CWxApi::ImgPostData(const core::JsonObject &request, const QString &path)
{
    core::LocalDb &db = m_services.db;
    // The lookup opens the store on each call and reads the token through CWxMyFg. `db` is
    // captured by reference and the services by value, so each refresh builds its own CWxTongBu.
    const ServiceHttp::TokenLookup lookup
        = [&db](const QString &userId, const QString &account, const QString &ownerNumber) -> core::Result<QString> {
        if (auto opened = openStore(db); !opened)
            return opened.error();
        return CWxMyFg(db).GetToken(userId, account, ownerNumber);
    };
    const WechatServices services = m_services;
    const ServiceHttp::TokenRefresh refresh
        = [services](const core::JsonObject &account) { return CWxTongBu(services).BkUpdateToken(account); };
    return m_http.ImgPostData(request, path, lookup, refresh);
}

std::optional<QUrl> CWxApi::followerListUrl(const QString &token, const QString &nextOpenid) const
{
    auto address = ServiceHttp::serviceAddress(m_services.settings.hosts.wechatApiHost, u"/cgi-bin/user/get");
    if (address) {
        address->setQuery(
            ServiceHttp::queryText({ { u"access_token", token }, { u"next_openid", nextOpenid } }), QUrl::StrictMode);
    }
    return address;
}

std::optional<QUrl> CWxApi::bareFollowerListUrl() const
{
    auto address = ServiceHttp::serviceAddress(m_services.settings.hosts.wechatApiHost, u"/cgi-bin/user/get");
    if (address)
        address->setQuery(u"access_token="_s, QUrl::StrictMode);
    return address;
}

std::optional<QUrl> CWxApi::profileBatchUrl(const QString &token) const
{
    auto address
        = ServiceHttp::serviceAddress(m_services.settings.hosts.wechatApiHost, u"/cgi-bin/user/info/batchget");
    if (address)
        address->setQuery(ServiceHttp::queryText({ { u"access_token", token } }), QUrl::StrictMode);
    return address;
}

std::optional<QUrl> CWxApi::profileUrl(const QString &token, const QString &openid) const
{
    auto address = ServiceHttp::serviceAddress(m_services.settings.hosts.wechatApiHost, u"/cgi-bin/user/info");
    if (address) {
        address->setQuery(ServiceHttp::queryText(
                              { { u"access_token", token }, { u"openid", openid }, { u"lang", u"zh_CN"_s } }),
            QUrl::StrictMode);
    }
    return address;
}

QString CWxApi::batchBody(const QString &openids)
{
    // Example: "o1,o2" gives {"user_list":
    // [{"openid":"o1","lang":"zh_CN"},{"openid":"o2","lang":"zh_CN"}]}. An empty list gives one
    // entry with an empty openid, and "a,,b" keeps the empty middle entry because split keeps
    // empty parts.
    QString body = u"{\"user_list\": ["_s;
    // A list without a comma is one entry, whatever it holds.
    const QStringList entries = openids.contains(u',') ? openids.split(u',') : QStringList{ openids };
    bool first = true;
    for (const QString &openid : entries) {
        if (!first)
            body.append(u',');
        first = false;
        body.append(u"{\"openid\":\"");
        core::appendJsonEscaped(body, openid);
        body.append(u"\",\"lang\":\"zh_CN\"}");
    }
    body.append(u"]}");
    return body;
}

} // namespace quindo::wechat
