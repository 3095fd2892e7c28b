/*
 * Reads and changes the fan rows of table WxMyFenSi for the page's "VBWxUse"-style actions, and
 * fetches one fan's WeChat profile on demand. Actions picks the handler by its act text; most
 * handlers bind request members to one statement through m_statements, while the list queries
 * render rows through writeFan, which relies on FanColumns and FanColumn staying in the same
 * order. Follower synchronisation calls followerChanges, then applyFollowerChanges, and
 * GetNewOpenid chains the two. GeditWxUse asks WeChat for a profile, renewing the token once
 * through CWxTongBu, then inserts or overwrites the row and answers the stored fan.
 */
#include "wechat/wxuse.h"

#include "core/store/localdb.h"
#include "core/store/paging.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "core/text/datetext.h"
#include "wechat/wxapi.h"
#include "wechat/wxmyfg.h"
#include "wechat/wxstore.h"
#include "wechat/wxtongbu.h"

#include <QDate>
#include <QHash>
#include <QJsonDocument>
#include <QSet>
#include <QSqlQuery>
#include <QSqlRecord>

#include <vector>

namespace quindo::wechat {

using namespace Qt::StringLiterals;
using core::Column;
using core::JsonObject;
using core::Result;

namespace {

// The columns the fan records are written from, in this order.
const QString FanColumns = u"FSid, FSuserid, FSBgFg, FSopenid, FSnickname, FSsex, FScity, FSprovince, FScountry, "
                           u"FSheadimgurl, FSsubscribe_time, FSremark, FSqdkf, FSdhtime, FSLMsgState"_s;
// Each value is the position of its column in FanColumns and is passed straight to
// QSqlQuery::value, so reordering either one without the other makes writeFan read the wrong
// columns.
enum FanColumn {
    Id,
    UserId,
    Account,
    OpenId,
    Nickname,
    Sex,
    City,
    Province,
    Country,
    HeadImage,
    SubscribeTime,
    Remark,
    Agent,
    ConversationTime,
    Unread
};

// The longest profile text stored (nickname, places, picture address,
// remark …). The platform's own are far shorter; a longer one, from a
// broken or hostile answer, would only fill the store and the page.
constexpr qsizetype MaxProfileChars = 512;

QVariant storedProfileText(const QVariant &value)
{
    return core::cappedText(value, MaxProfileChars);
}

// Reads one FanColumns column of the current row as text by its position.
QString text(const QSqlQuery &query, FanColumn column)
{
    return core::sqlValueText(query.value(int(column)));
}

// The subscription date: Unix seconds plus 8 hours, as year-month-day
// without leading zeros; today when the column holds no number.
QString subscriptionDate(const QString &seconds)
{
    // The date helper's slashes become hyphens.
    QString date = core::UnixToDateText(seconds, u"8", QDate::currentDate());
    date.replace(u'/', u'-');
    return date;
}

// Writes one fan record from the current row. `accountName` is fgname;
// the list record has MsgState, the single record does not.
void writeFan(core::RecordWriter &writer, const QSqlQuery &row, const QString &accountName, bool withUnread)
{
    // The members go out in this fixed order. "dlktime" is always empty and "khtype" is always 1.
    writer.begin()
        .add(u"headimgurl", text(row, HeadImage))
        .add(u"nickname", text(row, Nickname))
        .add(u"fgname", accountName)
        .add(u"kfname", text(row, Agent))
        .add(u"province", text(row, Province))
        .add(u"city", text(row, City))
        .add(u"WxDhTime", text(row, ConversationTime))
        .add(u"lktime", subscriptionDate(text(row, SubscribeTime)))
        .add(u"dlktime", QString())
        .add(u"OpenId", text(row, OpenId))
        .add(u"n", text(row, Account))
        .addNumber(u"khtype", 1);
    if (withUnread)
        writer.add(u"MsgState", text(row, Unread));
    writer.add(u"Remark", text(row, Remark)).add(u"Sex", text(row, Sex)).end();
}

// The error code of a WeChat answer: "" for a profile, the code for an
// error object, "-1" (WeChat's own "system error") for anything that is not
// a JSON object: an error page, broken JSON, no answer. A refresh whose
// first answer is none stores nothing; see GeditWxUse.
QString errorCode(const std::optional<JsonObject> &answer)
{
    if (!answer)
        return u"-1"_s;
    // A profile answer has no errcode, so textOr gives "" and the code stays "". An explicit "0"
    // is treated the same way.
    const QString code = answer->textOr(u"errcode").trimmed();
    return code == u"0" ? QString() : code;
}

// These are the three codes after which GeditWxUse renews the token and asks WeChat once more.
bool isTokenError(const QString &code)
{
    return code == u"40001" || code == u"42001" || code == u"40014";
}

// WeChat's profile answer with the members the store needs: unionid when
// WeChat sent none, then the owner members of the request. The answer's
// own text is kept as it came, its members in its order.
QString extendedProfile(const QString &answer, const QString &userId, const QString &account,
    const QString &ownerNumber)
{
    // The answer must be a JSON object whose last character is '}'; callers build it only after
    // errorCode found no error. For example, {"openid":"x"} with userId "u", account "a" and owner
    // "7" becomes {"openid":"x","unionid":"","userid":"u","n":"a","Iid":"7"}.
    QString out = answer.trimmed();
    out.chop(1); // the closing brace
    // The test runs on the raw text of the answer, not on its parsed members.
    if (!answer.contains(u"unionid"))
        out.append(u",\"unionid\":\"\"");
    for (const auto &[key, value] : { std::pair{ u"userid", userId }, std::pair{ u"n", account },
             std::pair{ u"Iid", ownerNumber } }) {
        out.append(u",\"").append(key).append(u"\":\"");
        core::appendJsonEscaped(out, value);
        out.append(u'"');
    }
    out.append(u'}');
    return out;
}

// Every member AddWxUse and overwrite read is present, so a placeholder passes their checks. It
// stores only the nickname it is given, sex 0 and empty texts.
QString placeholderProfile(const QString &userId, const QString &account, const QString &openid,
    const QString &ownerNumber, const QString &nickname)
{
    core::RecordWriter writer;
    writer.begin()
        .add(u"userid", userId)
        .add(u"n", account)
        .add(u"openid", openid)
        .add(u"Iid", ownerNumber)
        .add(u"nickname", nickname)
        .add(u"sex", u"0")
        .add(u"city", {})
        .add(u"province", {})
        .add(u"country", {})
        .add(u"headimgurl", {})
        .add(u"subscribe_time", {})
        .add(u"unionid", {})
        .add(u"remark", {})
        .add(u"groupid", {})
        .end();
    return writer.take();
}

} // namespace

CWxUse::CWxUse(const WechatServices &services)
    : m_services(services)
    , m_statements(services.db.database())
{ }

Result<QString> CWxUse::Actions(const QString &act, const std::optional<JsonObject> &data, const QString &context)
{
    // A request whose data is not an object reads every member as missing.
    const JsonObject request = data.value_or(JsonObject());
    // Only "add" passes its error on. "del", "UpdateTypes", "UpdateKf" and "UpdateBk" discard
    // theirs, and an unknown act answers "".
    if (act == u"add")
        return AddWxUse(request);
    if (act == u"del") {
        (void)DelWxUse(request);
        return QString();
    }
    if (act == u"Gedit")
        return GeditWxUse(request);
    if (act == u"sel")
        return SelWxUse(request);
    if (act == u"LimitSel")
        return LimitSel(request);
    if (act == u"GetFsInfo")
        return GetFsInfo(request);
    // The updates answer "0" also when their statement could not run, as
    // a skipped statement does.
    if (act == u"UpdateTypes") {
        (void)UpdateTypes(request);
        return u"0"_s;
    }
    if (act == u"UpdateKf") {
        (void)UpdateKf(request);
        return u"0"_s;
    }
    if (act == u"UpdateBk") {
        (void)UpdateBk(request, context);
        return u"0"_s;
    }
    return QString();
}

Result<QString> CWxUse::AddWxUse(const JsonObject &record)
{
    static constexpr QStringView Profile[] = { u"nickname", u"sex", u"city", u"province", u"country", u"headimgurl",
        u"subscribe_time", u"unionid", u"remark", u"groupid" };
    NewFan fan;
    QStringList key;
    // The four key members are required; the first one missing ends the call with core::member's
    // error, and nothing is written.
    for (const QStringView name : { u"userid", u"n", u"openid", u"Iid" }) {
        auto value = core::member(record, name);
        if (!value)
            return value;
        key.append(*value);
    }
    fan.userId = key[0];
    fan.account = key[1];
    fan.openid = key[2];
    fan.ownerNumber = key[3];
    for (int i = 0; i < int(std::size(Profile)); ++i) {
        // A member the record lacks is left out (null).
        if (const auto value = record.text(Profile[i]))
            fan.profile[i] = *value;
    }
    // The answer is "1" when a row was added, or "0" when the owner already had this fan.
    const auto added = insertFan(fan);
    if (!added)
        return added.error();
    return *added ? u"1"_s : u"0"_s;
}

// The values go out in the same order as Profile, ready to bind after the openid in newFanInsert.
// Each text is capped at MaxProfileChars.
QVariantList CWxUse::storedProfileValues(const Profile &profile)
{
    QVariantList values;
    values.reserve(qsizetype(profile.size()));
    for (int i = 0; i < int(profile.size()); ++i) {
        // Index 1 is sex, which is stored as a number rather than as capped text.
        if (i != 1) {
            values.append(storedProfileText(profile[i]));
            continue;
        }
        // A sex that is not a number is left out too.
        values.append(profile[1].isNull() ? QVariant()
                                          : core::sqlNumberOrNull(profile[1].toString()).value_or(QVariant()));
    }
    return values;
}

// The result has 18 columns. `fan` must supply the placeholders for the openid and the 10 profile
// values. The fixed tail sets FSqdkf and MI from bound values, FStypes to 0, FSdhtime to '' and
// FSLMsgState to 0, and `rest` follows the SELECT.
QString CWxUse::newFanInsert(QStringView fan, QStringView rest)
{
    return u"INSERT INTO WxMyFenSi (FSuserid, FSBgFg, FSopenid, FSnickname, FSsex, FScity, FSprovince, FScountry, "
           u"FSheadimgurl, FSsubscribe_time, FSunionid, FSremark, FSgroupid, FSqdkf, FStypes, FSdhtime, FSLMsgState, "
           u"MI) SELECT ?, ?, "_s
        + fan + u", ?, 0, '', 0, ? "_s + rest;
}

Result<bool> CWxUse::insertFan(const NewFan &fan)
{
    const auto owner = core::sqlNumber(fan.ownerNumber);
    if (!owner)
        return core::notANumber(u"Iid");
    QVariantList values{ fan.userId, fan.account, fan.openid };
    values.append(storedProfileValues(fan.profile));
    // Bound in this order: the owner number for FSqdkf and MI, then the four keys of the NOT
    // EXISTS test. A new fan's agent column therefore starts as the owner number.
    values.append({ *owner, *owner, fan.userId, fan.account, fan.openid, *owner });
    // One statement: the fan is added unless the owner has it already.
    const auto inserted = m_statements.write(newFanInsert(u"?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?",
                                                 u"WHERE NOT EXISTS (SELECT 1 FROM WxMyFenSi "
                                                 u"WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=?)"),
        values);
    if (!inserted)
        return inserted.error();
    return *inserted > 0;
}

// Request members are read in the order of `columns`, which must match the statement's
// placeholders. The answer is "0" once the statement has run, even when no row matched.
Result<QString> CWxUse::simpleUpdate(
    const QString &statement, const JsonObject &request, std::initializer_list<Column> columns)
{
    auto values = core::rowValues(request, columns);
    if (!values)
        return values.error();
    // The owner number is written bare and must be one.
    if (!values->isEmpty() && values->constLast().isNull())
        return core::notANumber(u"Iid");
    const auto done = m_statements.run(statement, *values);
    if (!done)
        return done.error();
    return u"0"_s;
}

// Unlike the other updates, success answers "".
Result<QString> CWxUse::DelWxUse(const JsonObject &request)
{
    auto done = simpleUpdate(u"DELETE FROM WxMyFenSi WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=?"_s,
        request, { { u"Wxuserid" }, { u"WxBgFg" }, { u"Wxopenid" }, { u"Iid", true } });
    if (!done)
        return done;
    return QString();
}

Result<QString> CWxUse::UpdateTypes(const JsonObject &request)
{
    return simpleUpdate(
        u"UPDATE WxMyFenSi SET FStypes=1 WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=?"_s, request,
        { { u"Wxuserid" }, { u"Wxn" }, { u"Wxopenid" }, { u"Iid", true } });
}

Result<QString> CWxUse::UpdateKf(const JsonObject &request)
{
    // Wxkd is checked here first so that a missing or non-numeric value gets its own error before
    // simpleUpdate reads it.
    const auto agent = request.text(u"Wxkd");
    if (!agent)
        return core::missingMember(u"Wxkd");
    if (!core::sqlNumber(*agent))
        return core::notANumber(u"Wxkd");
    return simpleUpdate(
        u"UPDATE WxMyFenSi SET FSqdkf=? WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=?"_s, request,
        { { u"Wxkd", true }, { u"Wxuserid" }, { u"Wxn" }, { u"Wxopenid" }, { u"Iid", true } });
}

Result<QString> CWxUse::UpdateDhtime(const JsonObject &request)
{
    // Recording a conversation time also marks the fan as following again (FStypes=0).
    return simpleUpdate(
        u"UPDATE WxMyFenSi SET FSdhtime=?, FStypes=0 WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=?"_s,
        request, { { u"Wxaddtime" }, { u"Wxuserid" }, { u"Wxn" }, { u"Wxopenid" }, { u"Iid", true } });
}

Result<QString> CWxUse::UpdateDhtimeState(const JsonObject &request)
{
    return simpleUpdate(
        u"UPDATE WxMyFenSi SET FSdhtime=?, FSLMsgState=1 WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=?"_s,
        request, { { u"Wxaddtime" }, { u"Wxuserid" }, { u"Wxn" }, { u"Wxopenid" }, { u"Iid", true } });
}

Result<QString> CWxUse::UpdateLMsgState(const JsonObject &request)
{
    // The unread mark is cleared for every fan of the account at once, not for one openid.
    return simpleUpdate(
        u"UPDATE WxMyFenSi SET FSLMsgState=0 WHERE FSLMsgState=1 AND FSuserid=? AND FSBgFg=? AND MI=?"_s, request,
        { { u"Wxuserid" }, { u"Wxn" }, { u"Iid", true } });
}

Result<QString> CWxUse::UpdateBk(const JsonObject &request, const QString &remark)
{
    // Only the keys come from the request; the remark comes from `remark`, the caller's context.
    auto values = core::rowValues(request, { { u"Wxuserid" }, { u"Wxn" }, { u"Wxopenid" }, { u"Iid", true } });
    if (!values)
        return values.error();
    if (values->constLast().isNull())
        return core::notANumber(u"Iid");
    // The remark travels in the page element, so any text is stored.
    QVariantList bound = std::move(values).value();
    bound.prepend(remark);
    // Through the LIMIT 1 subquery, only the first matching row's remark changes, even when
    // duplicates exist.
    const auto done = m_statements.run(
        u"UPDATE WxMyFenSi SET FSremark=? WHERE FSid=(SELECT FSid FROM WxMyFenSi "
        u"WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=? LIMIT 1)"_s,
        bound);
    if (!done)
        return done.error();
    return u"0"_s;
}

// There is no MI filter. The answer is "{}" when a matching row exists or the lookup cannot be
// made, and "" when no row matches.
QString CWxUse::MyWxUse(const JsonObject &request)
{
    const auto values = core::rowValues(request, { { u"Wxuserid" }, { u"WxBgFg" }, { u"Wxopenid" } });
    if (!values)
        return u"{}"_s;
    const auto found = m_statements.run(
        u"SELECT FSid FROM WxMyFenSi WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? LIMIT 1"_s, *values);
    if (!found)
        return u"{}"_s;
    return (*found)->next() ? u"{}"_s : QString();
}

// A row with FStypes 1 counts as having left. Example: stored A(left), B, C and list A, B, D give
// back=[A's FSid], left=[C's FSid], fresh=[D]. An empty list changes nothing, so no fan is marked
// as left.
Result<CWxUse::FollowerChanges> CWxUse::followerChanges(
    const QString &userId, const QString &account, const QStringList &list, const QString &ownerNumber)
{
    const auto owner = core::sqlNumber(ownerNumber);
    if (!owner)
        return core::notANumber(u"Iid");
    FollowerChanges changes;
    if (list.isEmpty())
        return changes;

    struct Row
    {
        QVariant id;
        QString openid;
        bool hasLeft;
        bool listed = false;
    };
    std::vector<Row> stored;
    // All of the account's rows are read first so that both sides can be matched in memory.
    QSqlQuery rows(m_services.db.database());
    rows.setForwardOnly(true);
    if (auto selected = core::execBound(rows,
            u"SELECT FSid, FSopenid, FStypes FROM WxMyFenSi WHERE FSuserid=? AND FSBgFg=? AND MI=?"_s,
            { userId, account, *owner });
        !selected) {
        return selected.error();
    }
    while (rows.next())
        stored.push_back(Row{ rows.value(0), rows.value(1).toString(), rows.value(2).toLongLong() == 1 });

    // Which rows are listed and which listed openids have none, through a
    // hash of the smaller side: an account's first synchronisation has no
    // rows, a later one few new followers.
    if (qsizetype(stored.size()) <= list.size()) {
        QHash<QString, bool> byOpenid;
        byOpenid.reserve(qsizetype(stored.size()));
        for (const Row &row : stored)
            byOpenid.insert(row.openid, false);
        for (const QString &openid : list) {
            if (const auto found = byOpenid.find(openid); found != byOpenid.end())
                *found = true;
            else
                changes.fresh.append(openid);
        }
        for (Row &row : stored)
            row.listed = byOpenid.value(row.openid);
    } else {
        const QSet<QString> listed(list.cbegin(), list.cend());
        QSet<QString> haveRows;
        haveRows.reserve(qsizetype(stored.size()));
        for (Row &row : stored) {
            row.listed = listed.contains(row.openid);
            haveRows.insert(row.openid);
        }
        for (const QString &openid : list) {
            if (!haveRows.contains(openid))
                changes.fresh.append(openid);
        }
    }
    // Rows whose state already matches the list, listed and active or unlisted and left, need no
    // update.
    for (const Row &row : stored) {
        if (row.listed && row.hasLeft)
            changes.back.append(row.id);
        else if (!row.listed && !row.hasLeft)
            changes.left.append(row.id);
    }
    return changes;
}

// Fans that left get FStypes 1 and returning fans get 0, with one update per row. The loop stops
// at the first failed update and returns its error; the updates made before it stay made.
Result<void> CWxUse::applyFollowerChanges(const FollowerChanges &changes)
{
    for (const auto &[ids, types] : { std::pair{ &changes.left, 1 }, std::pair{ &changes.back, 0 } }) {
        for (const QVariant &id : std::as_const(*ids)) {
            if (auto updated = m_statements.write(u"UPDATE WxMyFenSi SET FStypes=? WHERE FSid=?"_s, { types, id });
                !updated) {
                return updated.error();
            }
        }
    }
    return {};
}

Result<QString> CWxUse::GetNewOpenid(
    const QString &userId, const QString &account, const QString &list, const QString &ownerNumber)
{
    if (list.isEmpty())
        return QString();
    // Once each: a repeated openid counts where it first stands.
    QStringList openids;
    QSet<QString> seen;
    for (const QString &openid : commaList(list)) {
        if (openid.isEmpty() || seen.contains(openid))
            continue;
        seen.insert(openid);
        openids.append(openid);
    }
    const auto changes = followerChanges(userId, account, openids, ownerNumber);
    if (!changes)
        return changes.error();
    if (auto applied = applyFollowerChanges(*changes); !applied)
        return applied.error();
    // The answer lists the openids that have no row yet, comma-separated, for the caller to fetch.
    return changes->fresh.join(u',');
}

// `statement` must select FanColumns. Any error answers "" and each row is written with its unread
// mark.
QString CWxUse::fanList(const QString &statement, const QVariantList &values)
{
    const auto selected = m_statements.run(statement, values);
    if (!selected)
        return QString();
    QSqlQuery &rows = **selected;
    // The account names, looked up once per account.
    QHash<QString, QString> accountNames;
    QSqlQuery lookup(m_services.db.database());
    lookup.setForwardOnly(true);
    core::RecordWriter writer;
    while (rows.next()) {
        const QString userId = text(rows, UserId);
        const QString account = text(rows, Account);
        // The unit separator keeps pairs such as "ab"+"c" and "a"+"bc" apart as keys.
        const QString key = userId + u'\x1f' + account;
        auto name = accountNames.constFind(key);
        if (name == accountNames.cend()) {
            QString found;
            if (core::execBound(lookup, u"SELECT FWxZh FROM WxMyFg WHERE Fn=? AND Fuserid=? ORDER BY rowid LIMIT 1"_s,
                    { account, userId })
                && lookup.next()) {
                found = core::sqlValueText(lookup.value(0));
            }
            // This frees the lookup's result so that the same query can run again for the next
            // account. A failed lookup still caches "" for the account.
            lookup.finish();
            name = accountNames.insert(key, found);
        }
        writeFan(writer, rows, *name, true);
    }
    return writer.take();
}

QString CWxUse::SelWxUse(const JsonObject &request)
{
    const auto owner = core::Owner::read(request);
    const auto page = core::Page::read(request, true);
    if (!owner || !page)
        return QString();
    // FSid breaks ties, so the pages do not overlap or skip rows when times are equal.
    return fanList(u"SELECT "_s + FanColumns
            + u" FROM WxMyFenSi WHERE FStypes=0 AND FSuserid=? AND MI=? "
              u"ORDER BY FSdhtime DESC, FSsubscribe_time DESC, FSid LIMIT ? OFFSET ?"_s,
        { owner->userId, owner->number, page->limit, page->offset });
}

QString CWxUse::LimitSel(const JsonObject &request)
{
    const auto owner = core::Owner::read(request);
    if (!owner)
        return QString();
    QString filter;
    QVariantList values{ owner->userId, owner->number };
    // A missing member filters as an empty one: the step that would add it
    // cannot read it.
    const QString account = request.textOr(u"keysType");
    if (!account.isEmpty()) {
        filter.append(u" AND FSBgFg=?");
        values.append(account);
    }
    const QString keys = request.textOr(u"keys");
    if (!keys.isEmpty()) {
        // The agent's text is found literally: '%' and '_' are no wildcards.
        filter.append(u" AND (FSnickname LIKE ? ESCAPE '\\' OR FSremark LIKE ? ESCAPE '\\')");
        const QString pattern = containsPattern(keys);
        values << pattern << pattern;
    }
    // Only following fans (FStypes=0) are listed; this query has no paging.
    return fanList(u"SELECT "_s + FanColumns + u" FROM WxMyFenSi WHERE FStypes=0 AND FSuserid=? AND MI=?"_s
            + filter + u" ORDER BY FSdhtime DESC, FSid ASC"_s,
        values);
}

// Both opidlist and a numeric Iid are needed, or the answer is "".
QString CWxUse::GetFsInfo(const JsonObject &request)
{
    const auto list = request.text(u"opidlist");
    const auto ownerText = request.text(u"Iid");
    const auto owner = ownerText ? core::sqlNumber(*ownerText) : std::nullopt;
    if (!list || !owner)
        return QString();
    const QStringList openids = commaList(*list);
    core::RecordWriter writer;
    // In chunks, well below the engine's limit of bound values.
    constexpr qsizetype Chunk = 500;
    // For example, 1200 openids are read as 500, 500 and 200. A failed chunk ends the call with
    // the records of the chunks before it.
    for (qsizetype start = 0; start < openids.size(); start += Chunk) {
        const QStringList part = openids.mid(start, Chunk);
        QVariantList values(part.cbegin(), part.cend());
        values.append(*owner);
        const auto selected = m_statements.run(u"SELECT FSopenid, FSnickname, FSremark FROM WxMyFenSi WHERE FSopenid IN ("_s
                + placeholders(part.size()) + u") AND MI=?"_s,
            values);
        if (!selected)
            return writer.take();
        QSqlQuery &rows = **selected;
        while (rows.next()) {
            writer.begin()
                .add(u"nickname", core::sqlValueText(rows.value(1)))
                .add(u"openid", core::sqlValueText(rows.value(0)))
                .add(u"remark", core::sqlValueText(rows.value(2)))
                .end();
        }
    }
    return writer.take();
}

// Only a following fan (FStypes=0) is found. The record has no MsgState, and the account name
// comes from Fstyle_name within the owner's rows.
std::optional<QString> CWxUse::storedFan(
    const QString &userId, const QString &account, const QString &openid, const QString &ownerNumber)
{
    const auto owner = core::sqlNumber(ownerNumber);
    if (!owner || !openStore(m_services.db))
        return std::nullopt;
    QSqlQuery row(m_services.db.database());
    row.setForwardOnly(true);
    if (!core::execBound(row,
            u"SELECT "_s + FanColumns
                + u" FROM WxMyFenSi WHERE FStypes=0 AND FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=? LIMIT 1"_s,
            { userId, account, openid, *owner })
        || !row.next()) {
        return std::nullopt;
    }
    QString accountName;
    QSqlQuery lookup(m_services.db.database());
    lookup.setForwardOnly(true);
    if (core::execBound(lookup, u"SELECT Fstyle_name FROM WxMyFg WHERE Fuserid=? AND Fn=? AND MI=? LIMIT 1"_s,
            { text(row, UserId), text(row, Account), *owner })
        && lookup.next()) {
        accountName = core::sqlValueText(lookup.value(0));
    }
    core::RecordWriter writer;
    writeFan(writer, row, accountName, false);
    return writer.take();
}

// The fan's profile replaces the row's. FSqdkf is reset to the owner number and FStypes to 0, so a
// fan that had left counts as following again.
Result<void> CWxUse::overwrite(const JsonObject &fan, const JsonObject &request)
{
    auto values = core::rowValues(fan,
        { { u"nickname" }, { u"sex", true }, { u"city" }, { u"province" }, { u"country" }, { u"headimgurl" },
            { u"subscribe_time" }, { u"unionid" }, { u"remark" }, { u"groupid" } });
    if (!values)
        return values.error();
    auto key = core::rowValues(request, { { u"Iid", true } });
    if (!key)
        return key.error();
    const QVariant owner = key->constFirst();
    auto where = core::rowValues(fan, { { u"userid" }, { u"n" } });
    if (!where)
        return where.error();
    QVariantList bound = std::move(values).value();
    // Sex is capped too, but as a number it is far below the limit.
    for (QVariant &value : bound)
        value = storedProfileText(value);
    // The openid is taken from the request, not from the fan object. The owner fills both FSqdkf
    // and MI.
    bound << owner << *where << request.textOr(u"openid") << owner;
    const auto done = m_statements.run(
        u"UPDATE WxMyFenSi SET FSnickname=?, FSsex=?, FScity=?, FSprovince=?, FScountry=?, FSheadimgurl=?, "
        u"FSsubscribe_time=?, FSunionid=?, FSremark=?, FSgroupid=?, FSqdkf=?, FStypes=0 "
        u"WHERE FSuserid=? AND FSBgFg=? AND FSopenid=? AND MI=?"_s,
        bound);
    if (!done)
        return done.error();
    return {};
}

QString CWxUse::GeditWxUse(const JsonObject &request)
{
    QStringList key;
    // The four members must all be present; otherwise nothing is asked and the answer is "".
    for (const QStringView name : { u"userid", u"n", u"openid", u"Iid" }) {
        const auto value = request.text(name);
        if (!value)
            return QString();
        key.append(*value);
    }
    const QString &userId = key[0];
    const QString &account = key[1];
    const QString &openid = key[2];
    const QString &ownerNumber = key[3];
    const auto isload = request.text(u"isload");
    // isload defaults to loading. Without it, only a 48001 answer is still stored, and the page
    // always gets "".
    const bool loading = !isload || *isload == u"1";

    const auto token = CWxMyFg(m_services.db).GetToken(userId, account, ownerNumber);
    CWxApi api(m_services);
    const auto ask = [&](const QString &accessToken) {
        const auto address = api.profileUrl(accessToken, openid);
        return address ? api.WxKhinfo(*address) : QString();
    };
    // A parse failure and {} both give nullopt, so the refresh below treats them alike.
    const auto asObject = [](const QString &answer) -> std::optional<JsonObject> {
        auto object = JsonObject::parse(answer);
        // An empty object is no profile and no error.
        if (object && object->raw().isEmpty())
            return std::nullopt;
        return object;
    };

    QString answer = ask(token ? *token : QString());
    std::optional<JsonObject> answered = asObject(answer);
    if (!answered) {
        // No answer (WeChat unreachable, an error page, broken JSON) tells
        // nothing of the fan: nothing is stored, and the page gets the fan
        // as it is stored.
        if (!loading || !openStore(m_services.db))
            return QString();
        // The statements are rebuilt on the connection now open, because openStore may have
        // reopened it.
        m_statements = core::Statements(m_services.db.database());
        return storedFan(userId, account, openid, ownerNumber).value_or(QString());
    }
    QString code = errorCode(answered);

    // The fan object of step 3, and whether it is WeChat's profile.
    QString fanText;
    bool isProfile = false;
    if (code.isEmpty()) {
        fanText = extendedProfile(answer, userId, account, ownerNumber);
        isProfile = true;
    } else if (isTokenError(code)) {
        // BkUpdateToken reads n, userid and Iid from this request and is tried once. When it gives
        // no token, fanText stays WeChat's error object; that object has no nickname, so nothing
        // is stored.
        const QString fresh = CWxTongBu(m_services).BkUpdateToken(request);
        fanText = answer;
        if (!fresh.isEmpty()) {
            answer = ask(fresh);
            answered = asObject(answer);
            // A retry that gets no answer gives code "-1" and leaves its empty or unparsable text
            // as fanText, which stores nothing.
            if (errorCode(answered).isEmpty()) {
                fanText = extendedProfile(answer, userId, account, ownerNumber);
                isProfile = true;
            } else {
                fanText = answer;
            }
        }
    } else if (code == u"48001") {
        // The nickname is a fixed label followed by the openid's last three characters.
        fanText = placeholderProfile(userId, account, openid, ownerNumber, u"未知粉丝"_s + openid.right(3));
    } else if (code == u"40003") {
        fanText = placeholderProfile(userId, account, openid, ownerNumber, openid + u"[无效openid]"_s);
    } else {
        fanText = placeholderProfile(userId, account, openid, ownerNumber, u"errcode:"_s + code);
    }

    if (code != u"48001" && !loading)
        return QString();

    // The waits for WeChat may have let another request close the store.
    if (!openStore(m_services.db))
        return loading ? fanText : QString();
    m_statements = core::Statements(m_services.db.database());
    const auto fan = JsonObject::parse(fanText);
    // A fan text without a nickname (an error object) is neither added nor overwritten; the answer
    // is then the stored fan or that text.
    if (fan && fan->contains(u"nickname")) {
        const auto added = AddWxUse(*fan);
        // Only WeChat's own profile replaces a stored fan; a placeholder
        // is for fans that have no row yet.
        if (added && *added == u"0" && isProfile)
            (void)overwrite(*fan, request);
    }
    // The stored row is preferred, so the page sees what the store holds, including a placeholder
    // already there.
    QString result = storedFan(userId, account, openid, ownerNumber).value_or(fanText);
    return loading ? result : QString();
}

} // namespace quindo::wechat
