/*
 * Keeps each owner's talker list in WbTalker and builds the pages' talker listings from it, joined
 * with the visitor rows of WbFk. Actions dispatches page requests. The add paths keep the owner
 * from getting a second row with the same record number, and the column j is set and cleared per
 * visitor. list turns the rows into records through RecordWriter. TBFK runs a whole
 * synchronisation under SyncRun, replacing the owner's talkers, chats, visitors and calls in a
 * fixed order, and answers the talker listing together with the call records.
 */
#include "core/visitors/wbtalker.h"

#include "core/text/datetext.h"
#include "core/store/localdb.h"
#include "core/store/ownerlocks.h"
#include "core/store/paging.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "core/visitors/visitorsync.h"
#include "core/visitors/wbfk.h"
#include "core/visitors/wbfkchats.h"
#include "core/visitors/wbtel.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QRegularExpression>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {


// The arrival time as the talker list shows it: "&nbsp;(9:5)".
Result<QString> arrivalText(const QString &arrival)
{
    const QString trimmed = arrival.trimmed();
    if (trimmed.isEmpty())
        return QString();
    // A full date-time keeps only its time; otherwise a bare h:m or h:m:s is tried, with missing
    // seconds read as 0. Hours and minutes are printed without leading zeros, so "09:05" gives
    // "&nbsp;(9:5)". An out-of-range value such as "25:10" makes an invalid QTime and ends in the
    // error below.
    QTime time;
    if (const auto parsed = parseLooseDateTime(trimmed)) {
        time = parsed->time();
    } else {
        static const QRegularExpression timeOnly(u"^(\\d{1,2}):(\\d{1,2})(?::(\\d{1,2}))?$"_s);
        const auto match = timeOnly.match(trimmed);
        if (match.hasMatch())
            time = QTime(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt());
    }
    if (!time.isValid())
        return Error{u"bad-date"_s, u"A talker's arrival time is not a time"_s};
    return QString(u"&nbsp;("_s + QString::number(time.hour()) + u':' + QString::number(time.minute()) + u')');
}

// A talker's values a … g as its insert binds them, from the entry or
// from its members already read.
template<typename Source>
Result<QVariantList> talkerValues(const Source &source)
{
    // AddWbTalker feeds this the JSON entry and addSyncedTalkers the texts read by letterMembers,
    // so both bind the same seven columns in the same order.
    return rowValues(source, {{u"a", true}, {u"b", true}, {u"c"}, {u"d"}, {u"e", true}, {u"f"}, {u"g"}});
}

} // namespace

CWbTalker::CWbTalker(LocalDb &db, TalkerInfoFetch fetch, OwnerLocks &locks)
    : m_db(db)
    , m_fetch(std::move(fetch))
    , m_locks(locks)
    , m_statements(db.database())
{
}

Result<QString> CWbTalker::Actions(const QString &act, const std::optional<JsonObject> &data, const QString &context)
{
    // An unknown act answers an empty text before the data is checked; only known acts need a JSON
    // object. SelXTalker is the act left over once the others are ruled out.
    static const QStringList known{u"add"_s, u"FkGridTsGedit"_s, u"sel"_s, u"TBFK"_s, u"QPFK"_s, u"SelXTalker"_s};
    if (!known.contains(act))
        return QString();
    if (!data)
        return Error{u"no-data"_s, u"The request data is not a JSON object"_s};
    if (act == u"add")
        return AddWbTalker(*data);
    if (act == u"FkGridTsGedit")
        return FkGridTsGedit(*data);
    if (act == u"sel")
        return SelWbTalker(*data);
    if (act == u"TBFK")
        return TBFK(*data);
    if (act == u"QPFK")
        return QPFK(*data, context);
    return SelXTalker(*data);
}

Result<void> CWbTalker::DelWbTalker(const JsonObject &ownerObject)
{
    // Removes every talker of the owner; TBFK calls this before adding the service's talkers.
    const auto owner = Owner::read(ownerObject);
    if (!owner)
        return owner.error();
    if (auto deleted = m_statements.run(u"DELETE FROM WbTalker WHERE MC=? AND MI=?"_s, {owner->userId, owner->number});
        !deleted) {
        return deleted.error();
    }
    return {};
}

Result<QString> CWbTalker::AddWbTalker(const JsonObject &entry)
{
    const auto owner = Owner::read(entry);
    if (!owner)
        return owner.error();
    auto values = talkerValues(entry);
    if (!values)
        return values.error();
    QVariantList row = std::move(values).value();
    capTexts(row);
    // MI and then MC follow the seven capped values, matching the insert's column order.
    row << owner->number << owner->userId;

    // One statement: the talker is added unless the owner has it already.
    const QVariant record = row.at(0);
    // The NOT EXISTS binds repeat a, MC and MI. When a is NULL, a=? matches no row in SQL, so such
    // a talker is inserted every time.
    row << record << owner->userId << owner->number;
    const auto inserted = m_statements.write(
        u"INSERT INTO WbTalker (a, b, c, d, e, f, g, MI, MC) SELECT ?, ?, ?, ?, ?, ?, ?, ?, ? "
        u"WHERE NOT EXISTS (SELECT 1 FROM WbTalker WHERE a=? AND MC=? AND MI=?)"_s,
        row);
    if (!inserted)
        return inserted.error();
    // The number of rows written decides the answer: "1" when the talker was added, "0" when the
    // owner already had that record number.
    return *inserted > 0 ? u"1"_s : u"0"_s;
}

Result<void> CWbTalker::addSyncedTalkers(const Owner &owner, const JsonList &talkers)
{
    // The owner's record numbers are read once and kept, so each talker
    // costs one plain insert.
    RecordNumbers known;
    // The set holds each non-null a of the owner. A talker whose a is already in it is skipped,
    // including one met earlier in the same list.
    if (auto read = known.read(m_db.database(), u"SELECT a FROM WbTalker WHERE MC=? AND MI=? AND a IS NOT NULL"_s,
                               {owner.userId, owner.number});
        !read) {
        return read.error();
    }
    DirectStatement insert;
    if (auto prepared = insert.prepare(m_db.database(),
                                       u"INSERT INTO WbTalker (a, b, c, d, e, f, g, MI, MC) "
                                       u"VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?)"_s);
        !prepared) {
        return prepared.error();
    }
    for (int i = 0; i < talkers.length(); ++i) {
        const auto texts = letterMembers(talkers.entry(i), u"abcdefg");
        auto values = talkerValues(texts.data());
        // An entry that rowValues rejects is passed over, not treated as an error. A failing
        // insert ends the loop and keeps the earlier inserts.
        if (!values || known.contains(values->at(0)))
            continue;
        QVariantList row = std::move(values).value();
        capTexts(row);
        row << owner.number << owner.userId;
        if (auto inserted = insert.run(row); !inserted)
            return inserted.error();
        // Recording the new number keeps a later duplicate in the same list from being inserted.
        known.insert(row.at(0));
    }
    return {};
}

Result<QString> CWbTalker::AddWbTalkerFk(const JsonObject &link)
{
    const auto owner = Owner::read(link);
    if (!owner)
        return owner.error();
    // A link binds only a, b, c, WbFk_q and WbFk_a. The third value, c, is the visitor used to
    // look for an existing talker.
    auto values = rowValues(link, {{u"a", true}, {u"b", true}, {u"c"}, {u"WbFk_q"}, {u"WbFk_a", true}});
    if (!values)
        return values.error();
    QVariantList row = std::move(values).value();
    capTexts(row);
    const QVariant visitor = row.at(2);

    const auto counted = m_statements.run(u"SELECT count(*) FROM WbTalker WHERE c=? AND MC=? AND MI=?"_s,
                                          {visitor, owner->userId, owner->number});
    if (!counted)
        return counted.error();
    // A visitor the owner already has gets no second row; its j is reset to 0 instead, as
    // FkGridTsGedit does.
    const bool exists = (*counted)->next() && (*counted)->value(0).toLongLong() != 0;
    if (!exists) {
        row << owner->number << owner->userId;
        if (auto inserted = m_statements.run(
                u"INSERT INTO WbTalker (a, b, c, WbFk_q, WbFk_a, MI, MC) VALUES (?, ?, ?, ?, ?, ?, ?)"_s, row);
            !inserted) {
            return inserted.error();
        }
    } else if (auto updated = m_statements.run(u"UPDATE WbTalker SET j=0 WHERE c=? AND MC=? AND MI=?"_s,
                                               {visitor, owner->userId, owner->number});
               !updated) {
        return updated.error();
    }
    return u"0"_s;
}

Result<QString> CWbTalker::FkGridTsGedit(const JsonObject &request)
{
    // khbh is the visitor number, the same value that list writes under khbh.
    const auto visitor = member(request, u"khbh");
    if (!visitor)
        return visitor.error();
    const auto owner = Owner::read(request);
    if (!owner)
        return owner.error();
    if (auto updated = m_statements.run(u"UPDATE WbTalker SET j=0 WHERE c=? AND MC=? AND MI=?"_s,
                                        {*visitor, owner->userId, owner->number});
        !updated) {
        return updated.error();
    }
    return u"0"_s;
}

Result<qint64> CWbTalker::WbTalkerNum(const QString &visitor, const QString &userId, const QString &ownerNumber)
{
    const auto owner = Owner::from(userId, ownerNumber);
    if (!owner)
        return owner.error();
    const auto counted = m_statements.run(u"SELECT count(*) FROM WbTalker WHERE c=? AND MC=? AND MI=?"_s,
                                          {visitor, owner->userId, owner->number});
    if (!counted)
        return counted.error();
    // An empty result counts as 0 talkers.
    return (*counted)->next() ? (*counted)->value(0).toLongLong() : 0;
}

Result<void> CWbTalker::Gedit(const QString &visitor, const QString &userId, const QString &ownerNumber)
{
    const auto owner = Owner::from(userId, ownerNumber);
    if (!owner)
        return owner.error();
    // j=1 is the flag that the Ended listing selects.
    if (auto updated = m_statements.run(u"UPDATE WbTalker SET j=1 WHERE c=? AND MC=? AND MI=?"_s,
                                        {visitor, owner->userId, owner->number});
        !updated) {
        return updated.error();
    }
    return {};
}

Result<void> CWbTalker::PlGedit(const QStringList &visitors, const QString &userId, const QString &ownerNumber)
{
    const auto owner = Owner::from(userId, ownerNumber);
    if (!owner)
        return owner.error();
    // The visitor numbers travel as one bound JSON list, never as SQL text.
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(visitors)).toJson(QJsonDocument::Compact));
    if (auto updated = m_statements.run(
            u"UPDATE WbTalker SET j=1 WHERE c NOT IN (SELECT value FROM json_each(?)) AND MC=? AND MI=?"_s,
            {list, owner->userId, owner->number});
        !updated) {
        return updated.error();
    }
    return {};
}

Result<void> CWbTalker::WbTalkerFkTb(const QString &q, const QString &visitorRecord, const QString &visitor,
                                     const QString &ownerNumber, const QString &userId)
{
    const auto owner = Owner::from(userId, ownerNumber);
    if (!owner)
        return owner.error();
    // A visitor record that sqlNumberOrNull cannot read as a number fails before anything is
    // written.
    const auto record = sqlNumberOrNull(visitorRecord);
    if (!record)
        return notANumber(u"a");
    if (auto updated = m_statements.write(u"UPDATE WbTalker SET WbFk_q=?, WbFk_a=? WHERE c=? AND MC=? AND MI=?"_s,
                                        {q, *record, visitor, owner->userId, owner->number});
        !updated) {
        return updated.error();
    }
    return {};
}

Result<void> CWbTalker::delTalkerFkTb(const QString &userId, const QString &ownerNumber)
{
    const auto owner = Owner::from(userId, ownerNumber);
    if (!owner)
        return owner.error();
    // Only rows whose WbFk_a equals 0 go; rows where it is NULL stay, since NULL=0 is not true in
    // SQL.
    if (auto deleted = m_statements.run(u"DELETE FROM WbTalker WHERE WbFk_a=0 AND MC=? AND MI=?"_s,
                                        {owner->userId, owner->number});
        !deleted) {
        return deleted.error();
    }
    return {};
}

Result<QString> CWbTalker::SelWbTalker(const JsonObject &request)
{
    // Selected and All run the same query; All only adds lgdlsj and shebei to each record.
    return list(request, Listing::Selected);
}

Result<QString> CWbTalker::AllWbTalker(const JsonObject &request)
{
    return list(request, Listing::All);
}

Result<QString> CWbTalker::SelXTalker(const JsonObject &request)
{
    return list(request, Listing::Ended);
}

Result<QString> CWbTalker::list(const JsonObject &request, Listing kind)
{
    const auto owner = Owner::read(request);
    if (!owner)
        return owner.error();
    const auto page = Page::read(request, false);
    // The page gives the LIMIT and OFFSET bound below.
    if (!page)
        return Error{u"no-page"_s, u"The request has no valid num and pgsize"_s};

    // Ended lists only talkers with j=1, highest WbFk_q first. The other kinds list every talker
    // of the owner, latest g first, with a deciding ties.
    const QString statement = kind == Listing::Ended
        ? u"SELECT a, b, c FROM WbTalker WHERE j=1 AND MC=? AND MI=? ORDER BY WbFk_q DESC, WbFk_a DESC LIMIT ? OFFSET ?"_s
        : u"SELECT a, b, c, d, e, f, g FROM WbTalker WHERE MC=? AND MI=? ORDER BY g DESC, a DESC LIMIT ? OFFSET ?"_s;
    QSqlQuery talkers(m_db.database());
    talkers.setForwardOnly(true);
    if (auto selected = execBound(talkers, statement, {owner->userId, owner->number, page->limit, page->offset});
        !selected) {
        return selected.error();
    }

    // Each talker's visitor row is looked up in WbFk by d equal to the talker's c, one query per
    // talker. Ended reads thirteen columns, the other kinds six.
    const QString visitorStatement = kind == Listing::Ended
        ? u"SELECT a, b, c, d, e, f, g, h, j, k, o, p, q FROM WbFk WHERE d=? AND MC=? AND MI=?"_s
        : u"SELECT b, e, h, f, g, t FROM WbFk WHERE d=? AND MC=? AND MI=?"_s;
    static const QStringList visitorKeys{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s,
                                         u"h"_s, u"j"_s, u"k"_s, u"o"_s, u"p"_s, u"q"_s};
    RecordWriter writer;
    while (talkers.next()) {
        const QString visitor = talkers.value(2).toString();
        const auto found = m_statements.run(visitorStatement, {visitor, owner->userId, owner->number});
        if (!found)
            return found.error();
        QSqlQuery &row = **found;
        const bool hasVisitor = row.next();

        if (kind == Listing::Ended) {
            // In the Ended listing a talker without a visitor row is left out; the other kinds
            // still list it, with empty visitor fields.
            if (!hasVisitor)
                continue;
            writer.begin();
            for (int i = 0; i < visitorKeys.size(); ++i)
                writer.add(visitorKeys.at(i), sqlValueText(row.value(i)));
            // After the visitor's members, r and s carry the talker's b and a.
            writer.add(u"r", sqlValueText(talkers.value(1)));
            writer.add(u"s", sqlValueText(talkers.value(0)));
            writer.end();
            continue;
        }

        const QString arrival = talkers.value(6).toString();
        // One arrival that is not a time fails the whole listing, not just that talker's record.
        const auto shown = arrivalText(arrival);
        if (!shown)
            return shown.error();
        const auto visitorField = [&](int column) { return hasVisitor ? sqlValueText(row.value(column)) : QString(); };
        writer.begin()
            .add(u"khid", sqlValueText(talkers.value(0)))
            .add(u"chatid", sqlValueText(talkers.value(1)))
            .add(u"khbh", visitor)
            .add(u"zj", sqlValueText(talkers.value(3)))
            .add(u"kfnewss", sqlValueText(talkers.value(4)))
            .add(u"khname", sqlValueText(talkers.value(5)))
            .add(u"dlsj", *shown);
        if (kind == Listing::All)
            writer.add(u"lgdlsj", arrival.trimmed());
        // The columns follow visitorStatement: 0 is b for ip, 2 is h for keyword, 3 is f for area,
        // 5 is t for lailu and 4 is g for url.
        writer.add(u"ip", visitorField(0))
            .add(u"keyword", visitorField(2))
            .add(u"area", visitorField(3))
            .add(u"lailu", visitorField(5))
            .add(u"url", visitorField(4));
        if (kind == Listing::All) {
            const QString device = visitorField(1).trimmed();
            // shebei is the first character of e, so "2abc" gives "2"; it is "0" when e is blank
            // or the talker has no visitor row.
            writer.add(u"shebei", device.isEmpty() ? u"0"_s : device.left(1));
        }
        writer.end();
    }
    return writer.take();
}

Result<QString> CWbTalker::QPFK(const JsonObject &request, const QString &context)
{
    // An empty context answers an empty text without opening a transaction.
    if (context.isEmpty())
        return QString();
    const JsonList entries(context, u"datalist");
    StoreTransaction transaction(m_db);
    if (auto begun = transaction.begin(); !begun)
        return begun.error();
    // The page's entries carry their own owner.
    const QStringList names = members::visitor() + members::pageOwner();
    // AddWbTalker answering "0" for a talker the owner already has is not a failure. Any error
    // stops the loop, so the page's entries are all added or none are.
    for (int i = 0; i < entries.length(); ++i) {
        if (auto added = AddWbTalker(listEntry(entries, i, names, request, {})); !added)
            return added.error(); // the transaction is rolled back
    }
    if (auto committed = transaction.commit(); !committed)
        return committed.error();
    return QString();
}

Result<QString> CWbTalker::TBFK(const JsonObject &request)
{
    SyncRun run(m_db, m_locks);
    const auto started = run.start(m_fetch, request, true);
    if (!started)
        return started.error();
    // A start that succeeds with false ends the call with an empty text, before any table here is
    // touched.
    if (!*started)
        return QString();
    const Owner &owner = run.owner();
    const TalkerInfo &info = run.info();
    // The wait for the service may have reopened the connection.
    m_statements = Statements(m_db.database());

    // The order matters: talkers are replaced, chats stored, and visitors replaced before
    // AllWbTalker runs, because the listing reads each talker's visitor row from WbFk.
    if (auto deleted = DelWbTalker(request); !deleted)
        return deleted.error();
    for (int i = 0; i < info.talkers.length(); ++i) {
        if (auto added = AddWbTalker(listEntry(info.talkers, i, members::talker(), request, members::syncOwner())); !added)
            return added.error();
    }
    CWbFkChats chats(m_db);
    for (int i = 0; i < info.chats.length(); ++i) {
        // InTb replaces the text of a day row that already exists, so the chat table is not
        // cleared first.
        if (auto stored = chats.InTb(listEntry(info.chats, i, members::chat(), request, members::syncOwner())); !stored)
            return stored.error();
    }
    CWbFk visitors(m_db, m_fetch, m_locks);
    if (auto deleted = visitors.DelWbFk(request); !deleted)
        return deleted.error();
    for (int i = 0; i < info.visitors.length(); ++i)
        (void)visitors.AddWbFk(listEntry(info.visitors, i, members::visitor(), request, members::syncOwner()));

    // The listing is read inside the run, before the calls are replaced and before the commit.
    const auto talkers = AllWbTalker(request);
    if (!talkers)
        return talkers.error();

    CWbTel calls(m_db);
    if (auto deleted = calls.DelTel(owner.userId, owner.numberText); !deleted)
        return deleted.error();
    for (int i = 0; i < info.calls.length(); ++i) {
        if (auto added = calls.AddTel(listEntry(info.calls, i, members::call(), request, members::syncOwner())); !added)
            return added.error();
    }
    // AllTel gets a request built from the run's owner, holding only Wxuserid and Iid.
    const auto callRecords = calls.AllTel(JsonObject(QJsonObject{{u"Wxuserid"_s, owner.userId},
                                                                 {u"Iid"_s, owner.numberText}}));
    if (!callRecords)
        return callRecords.error();
    if (auto committed = run.commit(); !committed)
        return committed.error();

    // The answers are built only after a successful commit. When both are non-empty they are
    // joined by a comma, so "X" and "Y" give "X,Y"; when one is empty, the other is answered
    // alone.
    if (callRecords->isEmpty())
        return *talkers;
    if (talkers->isEmpty())
        return *callRecords;
    return QString(*talkers + u',' + *callRecords);
}

} // namespace quindo::core
