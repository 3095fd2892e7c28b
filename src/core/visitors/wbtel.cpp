/*
 * Stores an owner's calls in table WbTel, where columns MC and MI hold the owner's user id and
 * number from Owner. AddTel validates the entry, writes a row only when the owner has no call with
 * the same "a", and answers "1" or "0"; AllTel writes the owner's rows as records; DelTel removes
 * them all.
 */
#include "core/visitors/wbtel.h"

#include "core/store/localdb.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "core/store/tablesupport.h"

namespace quindo::core {

using namespace Qt::StringLiterals;

CWbTel::CWbTel(LocalDb &db)
    : m_db(db)
    , m_statements(db.database())
{
}

Result<void> CWbTel::DelTel(const QString &userId, const QString &ownerNumber)
{
    // An invalid owner ends the call with its error before any statement runs.
    const auto owner = Owner::from(userId, ownerNumber);
    if (!owner)
        return owner.error();
    if (auto deleted = m_statements.run(u"DELETE FROM WbTel WHERE MC=? AND MI=?"_s, {owner->userId, owner->number});
        !deleted) {
        return deleted.error();
    }
    return {};
}

Result<QString> CWbTel::AddTel(const JsonObject &entry)
{
    const auto owner = Owner::read(entry);
    if (!owner)
        return owner.error();
    auto values = rowValues(entry, {{u"a", true}, {u"b"}, {u"c", true}, {u"d", true}, {u"e"}});
    if (!values)
        return values.error();
    // Row holds a to e in that order, so row.at(0) is "a", the value the duplicate check matches.
    QVariantList row = std::move(values).value();
    capTexts(row);
    // Owner appended last to match the MC, MI places at the end of the INSERT.
    row << owner->userId << owner->number;

    const auto counted = m_statements.run(u"SELECT count(*) FROM WbTel WHERE a=? AND MC=? AND MI=?"_s,
                                          {row.at(0), owner->userId, owner->number});
    if (!counted)
        return counted.error();
    if ((*counted)->next() && (*counted)->value(0).toLongLong() != 0)
        return u"0"_s;
    if (auto inserted = m_statements.run(u"INSERT INTO WbTel (a, b, c, d, e, MC, MI) VALUES (?, ?, ?, ?, ?, ?, ?)"_s, row);
        !inserted) {
        return inserted.error();
    }
    return u"1"_s;
}

Result<QString> CWbTel::AllTel(const JsonObject &ownerObject)
{
    const auto owner = Owner::read(ownerObject);
    if (!owner)
        return owner.error();
    const auto selected = m_statements.run(u"SELECT a, b, c, d, e FROM WbTel WHERE MC=? AND MI=? ORDER BY a DESC"_s,
                                           {owner->userId, owner->number});
    if (!selected)
        return selected.error();
    // Keys follow the SELECT's column order, so each value is written under its own name.
    static const QStringList keys{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s};
    RecordWriter writer;
    while ((*selected)->next())
        writeColumns(writer, **selected, keys);
    return writer.take();
}

} // namespace quindo::core
