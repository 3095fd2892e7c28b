/*
 * Stores an owner's WeChat accounts in table WxMyFg. Actions checks the action and its request
 * members, then hands them to the add, delete, select or token method. Each of those runs its
 * statements through one QSqlQuery on the LocalDb connection given at construction. Adding inserts
 * or updates a row keyed by owner, account number and MI. Deleting first collects the account
 * numbers that will leave, removes their rows in WxMyFenSi and WxMyChats, and then removes the
 * WxMyFg rows. The first failing Result is returned at once.
 */
#include "wechat/wxmyfg.h"

#include "core/store/accounttoken.h"
#include "core/store/localdb.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "core/store/tablesupport.h"
#include "wechat/wxstore.h"

#include <QSqlQuery>

namespace quindo::wechat {

using namespace Qt::StringLiterals;
using namespace quindo::core;

namespace {

// A member written bare that must hold a number (empty fails too).
Result<QVariant> requiredNumber(const JsonObject &data, QStringView name)
{
    // An absent member is reported as missing rather than as not a number.
    const auto value = data.text(name);
    if (!value)
        return missingMember(name);
    const auto number = sqlNumber(*value);
    if (!number)
        return notANumber(name);
    return *number;
}

// The keep list as numbers. Where the list would make the statement
// invalid (empty, an empty item, anything but a number) the operation
// fails, so a bad list never deletes.
Result<QVariantList> keepIds(const QString &keepList)
{
    QVariantList ids;
    // Splitting keeps empty items, so "12,,15" fails on its middle item, while "12,15" yields the
    // numbers 12 and 15.
    for (const QStringView item : QStringView(keepList).split(u',')) {
        const auto number = sqlNumber(item);
        if (!number)
            return Error{ u"bad-keep-list"_s, u"The keep list is not a list of account numbers"_s };
        ids.append(*number);
    }
    return ids;
}

} // namespace

CWxMyFg::CWxMyFg(LocalDb &db)
    : m_db(db)
{ }

Result<QString> CWxMyFg::Actions(const QString &act, const std::optional<JsonObject> &data)
{
    // An action outside these four answers an empty text with success, not an error, and never
    // looks at data.
    if (act != u"add" && act != u"del" && act != u"selall" && act != u"GetToken")
        return QString();
    if (!data)
        return Error{ u"no-data"_s, u"The request data is not a JSON object"_s };

    if (act == u"add")
        return AddWxMyFg(*data);
    if (act == u"selall")
        return SelWxMyFg(*data);

    if (act == u"del") {
        const auto keep = member(*data, u"Id");
        if (!keep)
            return keep;
        // The page sends the owner's user ID in Wxn for this action.
        const auto owner = member(*data, u"Wxn");
        if (!owner)
            return owner;
        // Iid stays text here because DelWxMyFg turns it into a number itself.
        const auto number = member(*data, u"Iid");
        if (!number)
            return number;
        return DelWxMyFg(*keep, *owner, *number);
    }

    // Only GetToken reaches this point, and unlike del it takes the owner from Wxuserid.
    const auto owner = member(*data, u"Wxuserid");
    if (!owner)
        return owner;
    const auto account = member(*data, u"Wxn");
    if (!account)
        return account;
    const auto number = member(*data, u"Iid");
    if (!number)
        return number;
    return GetToken(*owner, *account, *number);
}

Result<QString> CWxMyFg::AddWxMyFg(const JsonObject &record)
{
    const auto owner = member(record, u"Wxuserid");
    if (!owner)
        return owner;
    const auto account = member(record, u"Wxn");
    if (!account)
        return account;
    // MI is bound as a number in the count, the insert and the update, so a non-numeric MI stops
    // the call before any statement runs.
    const auto ownerNumber = requiredNumber(record, u"MI");
    if (!ownerNumber)
        return ownerNumber.error();

    // Both the insert and the update need these; reading them before any
    // statement keeps a request that lacks one from writing anything.
    QStringList values;
    for (const QStringView name : { u"Wxstyle_name", u"WxCode", u"WxServer", u"WxZh" }) {
        const auto value = member(record, name);
        if (!value)
            return value;
        // Each value is cut to MaxFieldChars and kept in the order of the names above, which the
        // four references below index by.
        values.append(core::cappedText(*value, core::MaxFieldChars));
    }
    const QString &styleName = values[0];
    const QString &token = values[1];
    const QString &server = values[2];
    const QString &accountName = values[3];

    QSqlQuery query(m_db.database());
    query.setForwardOnly(true);
    // The count uses the same key as the update's WHERE, so an existing row is updated in place
    // and keeps its Fid.
    if (auto counted = execBound(query, u"SELECT count(*) FROM WxMyFg WHERE Fuserid=? AND Fn=? AND MI=?"_s,
            { *owner, *account, *ownerNumber });
        !counted) {
        return counted.error();
    }
    // A count query that yields no row counts as zero, which leads to an insert.
    const qlonglong count = query.next() ? query.value(0).toLongLong() : 0;
    // Releases the result set so the same query object can run the insert or the update.
    query.finish();

    if (count == 0) {
        // Wxid is read only on this branch, so a request without a numeric Wxid can still update
        // an existing account.
        const auto id = requiredNumber(record, u"Wxid");
        if (!id)
            return id.error();
        // The app ID and secret columns get empty text whatever the record holds.
        if (auto inserted = execBound(query,
                u"INSERT INTO WxMyFg (Fid, Fuserid, Fn, Fstyle_name, FWxCode, FWxAppId, FWxAppSecret, FQDServer, "
                u"FWxZh, MI) "
                u"VALUES (?, ?, ?, ?, ?, '', '', ?, ?, ?)"_s,
                { *id, *owner, *account, styleName, token, server, accountName, *ownerNumber });
            !inserted) {
            return inserted.error();
        }
        return QString();
    }

    if (auto updated = execBound(query,
            u"UPDATE WxMyFg SET Fstyle_name=?, FWxCode=?, FWxAppId='', FWxAppSecret='', FQDServer=?, FWxZh=? "
            u"WHERE Fuserid=? AND Fn=? AND MI=?"_s,
            { styleName, token, server, accountName, *owner, *account, *ownerNumber });
        !updated) {
        return updated.error();
    }
    return QString();
}

Result<QString> CWxMyFg::DelWxMyFg(const QString &keepList, const QString &userId, const QString &ownerNumber)
{
    const auto keep = keepIds(keepList);
    if (!keep)
        return keep.error();
    const auto number = sqlNumber(ownerNumber);
    if (!number)
        return notANumber(u"Iid");

    // With keepList "12,15" this is "Fid NOT IN (?,?) AND Fuserid=? AND MI=?", bound to 12, 15,
    // userId and the number. The select and the final delete share it, so both pick the same rows.
    const QString notKept = u"Fid NOT IN (" + placeholders(keep->size()) + u") AND Fuserid=? AND MI=?";
    const QVariantList selection = *keep + QVariantList{ userId, *number };

    QSqlQuery query(m_db.database());
    query.setForwardOnly(true);
    if (auto selected = execBound(query, u"SELECT Fn FROM WxMyFg WHERE " + notKept + u" ORDER BY rowid", selection);
        !selected) {
        return selected.error();
    }
    // The account numbers are copied out first because the loop below reuses `query`, and running
    // it would discard these results.
    QVariantList removedAccounts;
    while (query.next())
        removedAccounts.append(query.value(0));
    query.finish();

    // The leaving accounts' fans and chats are found by account number, owner and MI, which is why
    // the numbers had to be read before the WxMyFg rows go.
    for (const QVariant &account : std::as_const(removedAccounts)) {
        if (auto fans = execBound(
                query, u"DELETE FROM WxMyFenSi WHERE FSBgFg=? AND FSuserid=? AND MI=?"_s, { account, userId, *number });
            !fans) {
            return fans.error();
        }
        if (auto chats = execBound(
                query, u"DELETE FROM WxMyChats WHERE BgFg=? AND userid=? AND MI=?"_s, { account, userId, *number });
            !chats) {
            return chats.error();
        }
    }

    if (auto deleted = execBound(query, u"DELETE FROM WxMyFg WHERE " + notKept, selection); !deleted)
        return deleted.error();
    // Success here is the text "0", unlike add's empty text.
    return u"0"_s;
}

Result<QString> CWxMyFg::SelWxMyFg(const JsonObject &request)
{
    return selectAccounts(request, u"Wxuserid");
}

Result<QString> CWxMyFg::SelWxMyFglimt(const JsonObject &request)
{
    return selectAccounts(request, u"userid");
}

Result<QString> CWxMyFg::selectAccounts(const JsonObject &request, QStringView ownerMember)
{
    const auto owner = member(request, ownerMember);
    if (!owner)
        return owner;
    const auto account = member(request, u"n");
    if (!account)
        return account;
    const auto number = requiredNumber(request, u"Iid");
    if (!number)
        return number.error();

    QSqlQuery query(m_db.database());
    query.setForwardOnly(true);
    if (auto selected = execBound(query,
            u"SELECT Fuserid, Fn, Fstyle_name, FWxCode, FWxAppId, FWxAppSecret FROM WxMyFg "
            u"WHERE Fuserid=? AND Fn=? AND MI=? ORDER BY rowid"_s,
            { *owner, *account, *number });
        !selected) {
        return selected.error();
    }
    // Each key labels the column at the same index in the SELECT above, so reordering one without
    // the other mislabels the values.
    static constexpr QStringView Keys[] = { u"userid", u"n", u"style_name", u"WxCode", u"WxAppId", u"WxAppSecret" };
    RecordWriter writer;
    while (query.next()) {
        // Each result row becomes one record; an owner with no matching rows gets no records and
        // no error.
        writer.begin();
        for (int column = 0; column < int(std::size(Keys)); ++column)
            writer.add(Keys[column], sqlValueText(query.value(column)));
        writer.end();
    }
    return writer.take();
}

Result<QString> CWxMyFg::GetToken(const QString &userId, const QString &accountNumber, const QString &ownerNumber)
{
    return storedAccountToken(m_db, userId, accountNumber, ownerNumber);
}

} // namespace quindo::wechat
