/*
 * Reads one account's stored token from table WxMyFg, taking the first matching row in rowid
 * order.
 */
#include "core/store/accounttoken.h"

#include "core/store/localdb.h"
#include "core/store/sqlvalue.h"
#include "core/store/tablesupport.h"

#include <QSqlQuery>

namespace quindo::core {

using namespace Qt::StringLiterals;

Result<QString> storedAccountToken(
    LocalDb &db, const QString &userId, const QString &accountNumber, const QString &ownerNumber)
{
    // An owner number that is not a number fails here, before any query runs.
    const auto number = sqlNumber(ownerNumber);
    if (!number)
        return notANumber(u"Iid");
    QSqlQuery query(db.database());
    query.setForwardOnly(true);
    if (auto selected
        = execBound(query, u"SELECT FWxCode FROM WxMyFg WHERE Fuserid=? AND Fn=? AND MI=? ORDER BY rowid LIMIT 1"_s,
            { userId, accountNumber, *number });
        !selected) {
        return selected.error();
    }
    // No matching row is not an error: it gives an empty text.
    return query.next() ? sqlValueText(query.value(0)) : QString();
}

} // namespace quindo::core
