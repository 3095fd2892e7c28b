/*
 * Keeps conversation text in WxMyChats, one row per fan per day, and serves the page's add, del,
 * sel and TB actions and the last-chat list. add and TB both go through store(), which finds the
 * day's first row for owner, account, fan and owner number, then appends to it, replaces it or
 * inserts a new row. When isload is "1", add then updates the fan's conversation time through
 * CWxUse and reports the read to the service host. Every statement runs through m_statements on
 * the store's connection, with all request values bound.
 */
#include "wechat/wxchats.h"

#include "core/store/localdb.h"
#include "core/store/sqlvalue.h"
#include "core/text/datetext.h"
#include "wechat/wxapi.h"
#include "wechat/wxstore.h"
#include "wechat/wxuse.h"

#include <QSqlQuery>

namespace quindo::wechat {

using namespace Qt::StringLiterals;
using core::JsonObject;
using core::Result;

namespace {

// These are answered as ordinary text results, not as errors, so the page receives them as its own
// message strings.
const QString MissingUserOrRecord = u"1|参数错误useri或cid为空"_s;
const QString MissingUser = u"1|参数错误useri为空"_s;

core::Error badDate(QStringView member)
{
    return core::Error{ u"bad-date"_s, u"The member "_s + member.toString() + u" is not a date"_s };
}

// A time of the page or the service host after the time repair.
Result<QDateTime> repairedTime(const JsonObject &request, QStringView member)
{
    const auto text = request.text(member);
    if (!text)
        return core::missingMember(member);
    // The text is repaired by correctedTimeText before the loose parse; an unparsable time gives
    // bad-date naming the member.
    const auto time = core::parseLooseDateTime(core::correctedTimeText(*text));
    if (!time)
        return badDate(member);
    return *time;
}

// A bound count for "top": a whole number from 0.
std::optional<qint64> topCount(const JsonObject &request)
{
    const auto text = request.text(u"num");
    if (!text)
        return std::nullopt;
    // A non-number or a negative value gives nullopt. Zero is allowed, so "num":"0" selects no
    // rows.
    const auto count = wholeNumber(*text);
    if (!count || *count < 0)
        return std::nullopt;
    return count;
}

} // namespace

CWxChats::CWxChats(const WechatServices &services)
    : m_services(services)
    , m_statements(services.db.database())
{ }

Result<QString> CWxChats::Actions(const QString &act, const std::optional<JsonObject> &data, const QString &context)
{
    // Unknown actions answer "" before the data is checked, so they never fail.
    if (act != u"add" && act != u"del" && act != u"sel" && act != u"TB")
        return QString();
    if (!data)
        return core::Error{ u"no-data"_s, u"The request data is not a JSON object"_s };
    if (act == u"add")
        return AddWxChats(*data, context);
    if (act == u"del")
        return DelWxChats(*data);
    if (act == u"sel")
        return SelWxChats(*data);
    // TB answers "" once stored; a failure is passed on unchanged.
    auto stored = YtbWxChats(*data, context);
    if (!stored)
        return stored;
    return QString();
}

Result<QString> CWxChats::store(const JsonObject &request, QStringView timeMember, Mode mode, const QString &text)
{
    // Every member is read before anything is written, so a request that
    // lacks one leaves the table as it was.
    const auto time = repairedTime(request, timeMember);
    if (!time)
        return time.error();
    // Iid is read as a number, and a null means it was not one. Either failure stops the request
    // before any statement runs.
    auto key = core::rowValues(request, { { u"Wxuserid" }, { u"Wxn" }, { u"Wxopenid" }, { u"Iid", true } });
    if (!key)
        return key.error();
    if (key->constLast().isNull())
        return core::notANumber(u"Iid");

    // The window is one whole day: a time of 15:30 matches rows from 00:00 that day up to, but not
    // including, 00:00 the next day. The bounds are inserted at positions 3 and 4 so the values
    // follow the placeholders' order, with MI last.
    const QDate day = time->date();
    QVariantList lookup = *key;
    lookup.insert(3, core::storedDateTimeText(day.startOfDay()));
    lookup.insert(4, core::storedDateTimeText(day.addDays(1).startOfDay()));
    const auto found = m_statements.run(
        u"SELECT cid, content FROM WxMyChats WHERE userid=? AND BgFg=? AND openid=? AND addtime>=? AND addtime<? "
        u"AND MI=? ORDER BY cid LIMIT 1"_s,
        lookup);
    if (!found)
        return found.error();
    QSqlQuery &query = **found;
    if (query.next()) {
        const QVariant id = query.value(0);
        // Append puts the new text after the stored content, Replace discards the stored content,
        // and both are capped at MaxChatChars. finish() closes the SELECT before the UPDATE runs.
        const QString content
            = core::cappedText(mode == Mode::Append ? query.value(1).toString() + text : text, core::MaxChatChars);
        query.finish();
        if (auto updated = m_statements.run(u"UPDATE WxMyChats SET content=? WHERE cid=?"_s, { content, id });
            !updated) {
            return updated.error();
        }
        return QString();
    }
    query.finish();
    // A new row stores the full repaired time, not the start of the day, and its text capped in
    // the same way.
    if (auto inserted = m_statements.run(
            u"INSERT INTO WxMyChats (userid, BgFg, openid, content, addtime, MI) VALUES (?, ?, ?, ?, ?, ?)"_s,
            { key->at(0), key->at(1), key->at(2), core::cappedText(text, core::MaxChatChars),
                core::storedDateTimeText(*time), key->at(3) });
        !inserted) {
        return inserted.error();
    }
    return QString();
}

Result<QString> CWxChats::AddWxChats(const JsonObject &request, const QString &text)
{
    auto stored = store(request, u"Wxaddtime", Mode::Append, text);
    if (!stored)
        return stored;
    // Only isload "1" goes on; any other value stops after the text is stored.
    if (request.textOr(u"isload") != u"1")
        return QString();
    // The fan's conversation time, with the time as the page sent it; the
    // fan is listed again.
    if (auto updated = CWxUse(m_services).UpdateDhtime(request); !updated)
        return updated.error();
    // The service host learns that the fan's messages were read; its answer
    // is not looked at.
    (void)CWxApi(m_services).YdWx(request);
    return QString();
}

Result<QString> CWxChats::YtbWxChats(const JsonObject &request, const QString &text)
{
    return store(request, u"weidutime", Mode::Replace, text);
}

Result<QString> CWxChats::tbWxChats(const JsonObject &record, const QString &text)
{
    return store(record, u"weidutime", Mode::Replace, text);
}

Result<QString> CWxChats::DelWxChats(const JsonObject &request)
{
    const auto userId = core::member(request, u"userid");
    if (!userId)
        return userId;
    const auto records = core::member(request, u"cid");
    if (!records)
        return records;
    // When both members are present but one is empty, the page's message text comes back and
    // nothing is deleted.
    if (userId->isEmpty() || records->isEmpty())
        return MissingUserOrRecord;
    QVariantList values{ *userId };
    for (const QString &item : commaList(*records)) {
        const auto number = core::sqlNumber(item);
        // A list that is not one of record numbers makes the statement
        // invalid: nothing is deleted.
        if (!number)
            return core::notANumber(u"cid");
        values.append(*number);
    }
    // The placeholder count leaves out the userid, so cid "3,7" gives two placeholders bound to 3
    // and 7. "0" is answered even when no row matched.
    if (auto deleted = m_statements.run(
            u"DELETE FROM WxMyChats WHERE userid=? AND cid IN ("_s + placeholders(values.size() - 1) + u')', values);
        !deleted) {
        return deleted.error();
    }
    return u"0"_s;
}

Result<QString> CWxChats::SelWxChats(const JsonObject &request)
{
    const auto userId = core::member(request, u"userid");
    if (!userId)
        return userId;
    if (userId->isEmpty())
        return MissingUser;
    const auto owner = core::numberMember(request, u"Iid");
    if (!owner)
        return owner.error();
    // Iid is present but is not a number.
    if (owner->isNull())
        return core::notANumber(u"Iid");

    QString condition = u" userid=? AND MI=?"_s;
    QVariantList values{ *userId, *owner };
    // Each member only when it is there and not empty, in this order.
    const QString account = request.textOr(u"n");
    if (!account.isEmpty()) {
        condition.append(u" AND BgFg=?");
        values.append(account);
    }
    for (const auto &[member, comparison] : { std::pair{ u"stime", u" AND addtime>=?" },
             std::pair{ u"eTime", u" AND addtime<=?" } }) {
        const QString time = request.textOr(member);
        if (time.isEmpty())
            continue;
        // Unlike store(), these times get no repair before parsing.
        const auto parsed = core::parseLooseDateTime(time);
        if (!parsed)
            return badDate(member);
        condition.append(comparison);
        values.append(core::storedDateTimeText(*parsed));
    }
    const QString content = request.textOr(u"content");
    if (!content.isEmpty()) {
        // Records whose content holds the text, found literally.
        condition.append(u" AND content LIKE ? ESCAPE '\\'");
        values.append(containsPattern(content));
    }
    // num is required: when it is missing or negative the call fails. The count binds the LIMIT as
    // the last value, after every condition.
    const auto count = topCount(request);
    if (!count)
        return core::notANumber(u"num");
    values.append(*count);

    const auto selected = m_statements.run(
        u"SELECT cid, content FROM WxMyChats WHERE"_s + condition + u" ORDER BY cid ASC LIMIT ?"_s, values);
    if (!selected)
        return selected.error();
    QString rows;
    QSqlQuery &query = **selected;
    while (query.next()) {
        // The content is the conversation's own HTML, shown in the cell as
        // the page stored it.
        rows.append(u"<tr><td valign='middle' class='yl0'><input type='checkbox' name='Wxc'  value='"_s
            + core::sqlValueText(query.value(0)) + u"' /></td><td valign='top' class='yl1'>"_s
            + query.value(1).toString() + u"</td></tr> "_s);
    }
    return rows;
}

Result<QString> CWxChats::lastchats(
    const QString &userId, const QString &account, const QString &openid, const QString &ownerNumber)
{
    // The owner number must be numeric. The newest row by addtime wins, a tie goes to the higher
    // cid, and when there is no row "" is answered.
    const auto owner = core::sqlNumber(ownerNumber);
    if (!owner)
        return core::notANumber(u"Iid");
    const auto found = m_statements.run(
        u"SELECT content FROM WxMyChats WHERE userid=? AND BgFg=? AND openid=? AND MI=? "
        u"ORDER BY addtime DESC, cid DESC LIMIT 1"_s,
        { userId, account, openid, *owner });
    if (!found)
        return found.error();
    return (*found)->next() ? (*found)->value(0).toString() : QString();
}

} // namespace quindo::wechat
