/*
 * Stores visitor chat text in WbFkChats, one row per visitor, owner and calendar day of the
 * message time. Page requests reach store through Actions, and store checks every member it needs
 * before it writes. It then either rewrites that day's existing row, by appending or replacing the
 * text, or inserts a new row. The service's list goes through replaceFromService instead, which
 * prepares its two statements once and walks the records. DelWbFkChats removes all of an owner's
 * rows, and lastchats reads the newest text; texts are cut by cappedText before they are written.
 */
#include "core/visitors/wbfkchats.h"

#include "core/text/datetext.h"
#include "core/store/localdb.h"
#include "core/store/sqlvalue.h"
#include "core/store/tablesupport.h"

#include <QSqlQuery>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// The members every storing operation reads, already checked.
struct ChatKey
{
    // Member c, matched against FCc.
    QString visitor;
    // Parsed from member h; only its date is used, to pick the day row.
    QDateTime time;
    QString userId;
    // Iid as an SQL number, bound to MI, while userId is bound to MC.
    QVariant owner;
};

// Checks members in the order c, h, Wxuserid, Iid and returns the first failure, so a request
// lacking both c and Iid reports c. The text of h goes through correctedTimeText before the loose
// parse, and a text that still does not parse is a bad-date error.
Result<ChatKey> readKey(const JsonObject &data)
{
    ChatKey key;
    const auto visitor = data.text(u"c");
    if (!visitor)
        return missingMember(u"c");
    const auto time = data.text(u"h");
    if (!time)
        return missingMember(u"h");
    const auto parsed = parseLooseDateTime(correctedTimeText(*time));
    if (!parsed)
        return Error{QStringLiteral("bad-date"), QStringLiteral("The member h is not a date")};
    const auto userId = data.text(u"Wxuserid");
    if (!userId)
        return missingMember(u"Wxuserid");
    const auto owner = data.text(u"Iid");
    if (!owner)
        return missingMember(u"Iid");
    const auto ownerNumber = sqlNumber(*owner);
    if (!ownerNumber)
        return notANumber(u"Iid");
    key.visitor = *visitor;
    key.time = *parsed;
    key.userId = *userId;
    key.owner = *ownerNumber;
    return key;
}

} // namespace

CWbFkChats::CWbFkChats(LocalDb &db)
    : m_db(db)
    , m_statements(std::make_unique<Statements>(db.database()))
{
}

CWbFkChats::~CWbFkChats() = default;

Result<QString> CWbFkChats::Actions(const QString &act, const std::optional<JsonObject> &data,
                                    const QString &context)
{
    // Only these three acts use the data; any other act answers an empty text, even when the data
    // is missing.
    if (act == u"add" || act == u"del" || act == u"histroy") {
        if (!data)
            return Error{QStringLiteral("no-data"), QStringLiteral("The request data is not a JSON object")};
        if (act == u"add")
            return AddWbFkChats(*data, context);
        if (act == u"del")
            return DelWbFkChats(*data);
        return histroy(*data, context);
    }
    return QString();
}

Result<QString> CWbFkChats::AddWbFkChats(const JsonObject &data, const QString &context)
{
    // The "0" that store answers is dropped, so add answers an empty text on success, unlike
    // histroy.
    auto stored = store(data, Mode::Append, context);
    if (!stored)
        return stored;
    return QString();
}

Result<QString> CWbFkChats::histroy(const JsonObject &data, const QString &context)
{
    return store(data, Mode::Replace, context);
}

Result<QString> CWbFkChats::InTb(const JsonObject &entry)
{
    // The stored text is member g of the entry, not a page context, and g is checked before
    // readKey runs, so a missing g is reported first.
    const auto text = entry.text(u"g");
    if (!text)
        return missingMember(u"g");
    return store(entry, Mode::ReplaceFromService, *text);
}

Result<void> CWbFkChats::replaceFromService(const Owner &owner, const JsonList &records)
{
    const QSqlDatabase database = m_db.database();
    // A record of the visitor's day, if there is one, gets the new text.
    DirectStatement replace;
    if (auto prepared = replace.prepare(database, QStringLiteral(
            "UPDATE WbFkChats SET FCg=? WHERE rowid=(SELECT rowid FROM WbFkChats "
            "WHERE FCc=? AND FCh>=? AND FCh<? AND MC=? AND MI=? LIMIT 1)"));
        !prepared) {
        return prepared.error();
    }
    DirectStatement insert;
    if (auto prepared = insert.prepare(database, QStringLiteral(
            "INSERT INTO WbFkChats (FCa, FCb, FCc, FCd, FCe, FCf, FCg, FCh, MC, MI) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"));
        !prepared) {
        return prepared.error();
    }
    StoredTimes times;
    // The bounds of each day met, in stored form, by the day's date text.
    QHash<QString, std::pair<QString, QString>> days;
    for (int i = 0; i < records.length(); ++i) {
        const auto texts = letterMembers(records.entry(i), u"abcdefgh");
        // A record whose h cannot be converted, or whose a is not a number, is skipped. A database
        // failure ends the loop and leaves the rows written so far in place.
        const auto time = times.of(correctedTimeText(texts[7]));
        const auto recordNumber = sqlNumberOrNull(cappedText(texts[0], MaxFieldChars));
        if (!time || !recordNumber)
            continue;
        // The first ten characters of the stored time are its ISO date. They serve as the cache
        // key and, once parsed, give the day's bounds, so records of the same day compute the
        // bounds only once.
        const QString dayText = time->left(10);
        auto bounds = days.constFind(dayText);
        if (bounds == days.cend()) {
            const QDate day = QDate::fromString(dayText, Qt::ISODate);
            bounds = days.insert(dayText, {storedDateTimeText(day.startOfDay()),
                                           storedDateTimeText(day.addDays(1).startOfDay())});
        }
        const QString &visitor = texts[2];
        const QString text = cappedText(texts[6], MaxChatChars);
        const auto replaced = replace.run({text, visitor, bounds->first, bounds->second, owner.userId, owner.number});
        if (!replaced)
            return replaced.error();
        // A changed row means the day already had a row, which now holds this text, so a second
        // record of the same visitor and day in the list overwrites the first. Only when no row
        // changed is a new one inserted.
        if (*replaced > 0)
            continue;
        if (auto inserted = insert.run({*recordNumber, cappedText(texts[1], MaxFieldChars), visitor,
                                        cappedText(texts[3], MaxFieldChars), cappedText(texts[4], MaxFieldChars),
                                        cappedText(texts[5], MaxFieldChars), text, *time, owner.userId,
                                        owner.number});
            !inserted) {
            return inserted.error();
        }
    }
    return {};
}

Result<QString> CWbFkChats::store(const JsonObject &data, Mode mode, const QString &text)
{
    const auto key = readKey(data);
    if (!key)
        return key.error();

    // Every member the new row needs is read before anything is written, so
    // a request that lacks one leaves the table as it was.
    const QStringList newMembers = mode == Mode::Append ? QStringList{u"a"_s, u"b"_s}
                                 : mode == Mode::Replace ? QStringList{u"a"_s, u"b"_s, u"d"_s, u"e"_s}
                                                         : QStringList{u"a"_s, u"b"_s, u"d"_s, u"e"_s, u"f"_s};
    QHash<QString, QString> values;
    for (const QString &member : newMembers) {
        const auto value = data.text(member);
        if (!value)
            return missingMember(member);
        values.insert(member, cappedText(*value, MaxFieldChars));
    }
    // The record number goes through sqlNumberOrNull; a text it cannot read as a number ends the
    // call before anything is written.
    const auto recordNumber = sqlNumberOrNull(values.value(u"a"_s));
    if (!recordNumber)
        return notANumber(u"a");

    const QDate day = key->time.date();
    // The day is the half-open range from midnight of the message's date to the next midnight,
    // compared on stored text. For example, messages at 23:50 and at 00:10 the next day land in
    // two rows.
    const auto found = m_statements->run(
        QStringLiteral("SELECT rowid, FCg FROM WbFkChats WHERE FCc=? AND FCh>=? AND FCh<? AND MC=? AND MI=? LIMIT 1"),
        {key->visitor, storedDateTimeText(day.startOfDay()), storedDateTimeText(day.addDays(1).startOfDay()),
         key->userId, key->owner});
    if (!found)
        return found.error();

    QSqlQuery &query = **found;
    // Append joins the old and the new text, so "ab" followed by "cd" gives "abcd", cut to
    // MaxChatChars. Both replace modes keep only the new text. The found row's other columns stay
    // as they were, so the members read above only matter for an insert.
    if (query.next()) {
        const qlonglong rowId = query.value(0).toLongLong();
        const QString newText
            = cappedText(mode == Mode::Append ? query.value(1).toString() + text : text, MaxChatChars);
        // Finishes the select so its result set is released before the update runs.
        query.finish();
        if (auto updated = m_statements->write(QStringLiteral("UPDATE WbFkChats SET FCg=? WHERE rowid=?"), {newText, rowId});
            !updated) {
            return updated.error();
        }
        return QStringLiteral("0");
    }
    query.finish();

    const QVariant none;
    const auto valueOrNull = [&](const QString &member) {
        return values.contains(member) ? QVariant(values.value(member)) : none;
    };
    if (auto inserted = m_statements->write(
            QStringLiteral("INSERT INTO WbFkChats (FCa, FCb, FCc, FCd, FCe, FCf, FCg, FCh, MC, MI) "
                           "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"),
            {*recordNumber, valueOrNull(u"b"_s), key->visitor, valueOrNull(u"d"_s), valueOrNull(u"e"_s),
             valueOrNull(u"f"_s), cappedText(text, MaxChatChars), storedDateTimeText(key->time), key->userId,
             key->owner});
        !inserted) {
        return inserted.error();
    }
    return QStringLiteral("0");
}

// Iid is checked before Wxuserid. If either is an empty text, the call answers a text beginning
// with "1|" instead of an error, and nothing is deleted.
Result<QString> CWbFkChats::DelWbFkChats(const JsonObject &data)
{
    const auto owner = data.text(u"Iid");
    if (!owner)
        return missingMember(u"Iid");
    const auto userId = data.text(u"Wxuserid");
    if (!userId)
        return missingMember(u"Wxuserid");
    if (owner->isEmpty() || userId->isEmpty())
        return QStringLiteral("1|参数错误useri或cid为空");
    const auto ownerNumber = sqlNumber(*owner);
    if (!ownerNumber)
        return notANumber(u"Iid");
    QSqlQuery query(m_db.database());
    if (auto deleted = execBound(query, QStringLiteral("DELETE FROM WbFkChats WHERE MC=? AND MI=?"),
                                 {*userId, *ownerNumber});
        !deleted) {
        return deleted.error();
    }
    return QStringLiteral("0");
}

Result<QString> CWbFkChats::lastchats(const QString &visitor, const QString &userId, const QString &ownerNumber)
{
    // The owner number must read as a number or the call fails. Newest means by FCh, and FCa
    // decides between rows with the same time.
    const auto owner = sqlNumber(ownerNumber);
    if (!owner)
        return notANumber(u"Iid");
    QSqlQuery query(m_db.database());
    query.setForwardOnly(true);
    if (auto found = execBound(query,
            QStringLiteral("SELECT FCg FROM WbFkChats WHERE FCc=? AND MC=? AND MI=? ORDER BY FCh DESC, FCa DESC LIMIT 1"),
            {visitor, userId, *owner});
        !found) {
        return found.error();
    }
    return query.next() ? query.value(0).toString() : QString();
}

} // namespace quindo::core
