/*
 * Asks the owner's service host for visitor data and checks the answer's shape. fetchTalkerInfo
 * reads the owner's account rows from the local store, builds the FkInfo.ashx query and takes the
 * answer as text. GetTalkerInfo and talkerInfo pass that text through TalkerInfoObject, which
 * requires the four lists, so a failed exchange, which ServiceHttp hands back as the empty text,
 * never counts as data.
 */
#include "core/visitors/fkapi.h"

#include "core/logging.h"
#include "core/store/accounttoken.h"
#include "core/store/localdb.h"
#include "core/store/sqlvalue.h"
#include "core/store/tablesupport.h"

#include <QJsonDocument>
#include <QSqlQuery>

#include <algorithm>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// A member counts as a list when it is a JSON array or a text that parses as one, such as the
// string "[]"; a missing member, a null or a text holding an object does not.
bool isListMember(const JsonObject &object, QStringView name)
{
    const auto value = object.value(name);
    if (!value)
        return false;
    if (value->isArray())
        return true;
    // Lists may come as texts holding JSON, as JsonList reads them.
    return value->isString() && QJsonDocument::fromJson(value->toString().toUtf8()).isArray();
}

bool isVisitorData(const JsonObject &object)
{
    static constexpr QStringView Lists[] = { u"TalkerList", u"Chatslist", u"datalist", u"Tellist" };
    // One missing list is enough to reject the whole answer.
    return std::ranges::all_of(Lists, [&](QStringView list) { return isListMember(object, list); });
}

} // namespace

CFkApi::CFkApi(LocalDb &db, const ClientSettings &settings, QNetworkAccessManager &network, Waiter &waiter,
    TokenRefresh refreshToken)
    : m_db(db)
    , m_http(settings, network, waiter)
    , m_refreshToken(std::move(refreshToken))
{ }

Result<QString> CFkApi::Actions(const QString &act, const std::optional<JsonObject> &data)
{
    return QString();
}

Result<QString> CFkApi::fetchTalkerInfo(const JsonObject &request)
{
    const auto userId = request.text(u"Wxuserid");
    if (!userId)
        return missingMember(u"Wxuserid");
    const auto owner = request.text(u"Iid");
    if (!owner)
        return missingMember(u"Iid");
    // Iid must read as a number before it is bound for MI; a text such as "12a" ends the call here
    // with not-a-number.
    const auto ownerNumber = sqlNumber(*owner);
    if (!ownerNumber)
        return Error{ u"not-a-number"_s, u"The member Iid is not a number"_s };

    QSqlQuery query(m_db.database());
    query.setForwardOnly(true);
    if (auto selected = execBound(query, u"SELECT FQDServer, Fid FROM WxMyFg WHERE Fuserid=? AND MI=? ORDER BY rowid"_s,
            { *userId, *ownerNumber });
        !selected) {
        return selected.error();
    }
    QString host;
    QStringList accounts;
    // Rows come in rowid order, so the host is the first row's FQDServer while every row adds its
    // Fid; two rows give d as "fid1,fid2".
    while (query.next()) {
        if (accounts.isEmpty())
            host = query.value(0).toString();
        accounts.append(sqlValueText(query.value(1)));
    }
    query.finish();
    // No account row: there is no host to ask.
    if (accounts.isEmpty())
        return QString();

    // A host that is not http or https, or that has a query or fragment, is refused; the owner
    // then gets the empty text, as with no rows.
    auto address = ServiceHttp::serviceAddress(host, u"/FkInfo.ashx");
    if (!address) {
        qCDebug(lcCore) << "visitor service: the account's service host is not a web address";
        return QString();
    }
    // Only a, b and c go through the query-key encoding; d is the plain account list, whose commas
    // queryText leaves unescaped.
    address->setQuery(ServiceHttp::queryText({ { u"a", m_http.encode(*userId) }, { u"b", m_http.encode(*owner) },
                          { u"c", m_http.encode(u"GetTalkerInfo") }, { u"d", accounts.join(u',') },
                          { u"rd", ServiceHttp::cacheBuster() } }),
        QUrl::StrictMode);

    // With kind "0", GetData answers a QString on every path, so std::get does not throw; a failed
    // exchange arrives as the empty text, not as an error.
    return std::get<QString>(m_http.GetData(*address, u"0"));
}

Result<QString> CFkApi::GetTalkerInfo(const JsonObject &request)
{
    auto answer = fetchTalkerInfo(request);
    // Errors here come only from the request itself: a missing member, a bad Iid or the store
    // query.
    if (!answer)
        return answer.error();
    if (answer->isEmpty() || !TalkerInfoObject(*answer))
        return QString();
    return std::move(answer).value();
}

std::optional<JsonObject> CFkApi::TalkerInfoObject(const QString &answer)
{
    auto object = JsonObject::parse(answer);
    if (!object || !isVisitorData(*object)) {
        qCDebug(lcCore) << "visitor service: the answer is not visitor data";
        return std::nullopt;
    }
    return object;
}

std::optional<JsonObject> CFkApi::talkerInfo(const JsonObject &request)
{
    const auto answer = fetchTalkerInfo(request);
    if (!answer || answer->isEmpty())
        return std::nullopt;
    return TalkerInfoObject(*answer);
}

Result<QString> CFkApi::ImgPostData(const JsonObject &request, const QString &path)
{
    LocalDb &db = m_db;
    const ServiceHttp::TokenLookup lookup
        = [&db](const QString &userId, const QString &account, const QString &ownerNumber) {
              return storedAccountToken(db, userId, account, ownerNumber);
          };
    return m_http.ImgPostData(request, path, lookup, m_refreshToken);
}

} // namespace quindo::core
