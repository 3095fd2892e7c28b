#include "core/visitors/wbfk.h"

#include "core/text/datetext.h"
#include "core/store/localdb.h"
#include "core/store/ownerlocks.h"
#include "core/store/paging.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "core/visitors/visitorsync.h"
#include "core/visitors/wbfkchats.h"

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

const QString InConversation = u"对话中"_s;

const QStringList RecordKeys{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s,
                             u"j"_s, u"k"_s, u"o"_s, u"p"_s, u"q"_s, u"r"_s, u"s"_s};

// Adds one visitor. Problems of the entry's own values skip it, as the
// statement that could not be built would be skipped; failures of the
// store come back as errors so a synchronisation can undo its work.
Result<QString> insertVisitor(Statements &statements, const JsonObject &entry)
{
    const auto owner = Owner::read(entry);
    if (!owner)
        return u"1"_s;
    auto values = rowValues(entry, {{u"a", true}, {u"b"}, {u"c", true}, {u"d"}, {u"e"}, {u"f"}, {u"g"}, {u"h"},
                                    {u"j"}, {u"k"}, {u"o"}, {u"p"}, {u"q"}, {u"r", true}, {u"s", true}, {u"t"}});
    if (!values)
        return u"1"_s;
    QVariantList row = std::move(values).value();

    // A failed count lets the insert be tried anyway.
    if (const auto counted = statements.run(u"SELECT count(*) FROM WbFk WHERE MC=? AND MI=? AND a=?"_s,
                                            {owner->userId, owner->number, row.at(0)})) {
        if ((*counted)->next() && (*counted)->value(0).toLongLong() != 0)
            return u"0"_s;
    }
    // The activity time is also kept in sortable form for the listings'
    // time window; the page gets back the text it sent.
    const auto activity = parseLooseDateTime(row.at(11).toString());
    row << (activity ? QVariant(storedDateTimeText(*activity)) : QVariant()) << owner->userId << owner->number;
    if (auto inserted = statements.run(
            u"INSERT INTO WbFk (a, b, c, d, e, f, g, h, j, k, o, p, q, r, s, t, p_at, MC, MI) "
            "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s,
            row);
        !inserted) {
        return inserted.error();
    }
    return u"1"_s;
}

} // namespace

CWbFk::CWbFk(LocalDb &db, TalkerInfoFetch fetch, OwnerLocks &locks)
    : m_db(db)
    , m_fetch(std::move(fetch))
    , m_locks(locks)
    , m_statements(db.database())
{
}

Result<QString> CWbFk::Actions(const QString &act, const std::optional<JsonObject> &data, const QString &context)
{
    // A request whose data is not an object reads every member as missing.
    const JsonObject request = data.value_or(JsonObject());
    if (act == u"add")
        return AddWbFk(request);
    if (act == u"Gedit")
        return GeditWbFk(request, context);
    if (act == u"sel")
        return SelWbFk(request);
    if (act == u"TBFK")
        return TBFK(request);
    if (act == u"QPFK")
        return QPFK(request, context);
    return QString();
}

QString CWbFk::AddWbFk(const JsonObject &entry)
{
    const auto added = insertVisitor(m_statements, entry);
    return added ? *added : u"1"_s;
}

Result<void> CWbFk::DelWbFk(const JsonObject &ownerObject)
{
    const auto owner = Owner::read(ownerObject);
    if (!owner)
        return owner.error();
    if (auto deleted = m_statements.run(u"DELETE FROM WbFk WHERE MC=? AND MI=?"_s, {owner->userId, owner->number});
        !deleted) {
        return deleted.error();
    }
    return {};
}

QString CWbFk::GeditWbFk(const JsonObject &request, const QString &context)
{
    if (context.isEmpty())
        return QString();
    const JsonList entries(context, u"datalist");
    const auto owner = Owner::read(request);
    const auto agent = request.text(u"IM");
    CWbTalker talkers(m_db, m_fetch, m_locks);
    StoreTransaction transaction(m_db);
    (void)transaction.begin();

    QStringList visitors;
    qint64 count = 0;
    for (int i = 0; i < entries.length(); ++i) {
        const QString visitor = entries.field(i, u"d");
        const QString state = entries.field(i, u"j");
        const QString handler = entries.field(i, u"o");
        if (owner) {
            (void)m_statements.run(u"UPDATE WbFk SET j=?, c=?, o=?, g=? WHERE d=? AND MC=? AND MI=?"_s,
                                   {state, handler, handler, entries.field(i, u"g"), visitor, owner->userId,
                                    owner->number});
        }
        if (agent && handler == *agent && state == InConversation) {
            const JsonObject link(QJsonObject{
                {u"a"_s, entries.field(i, u"s")}, {u"b"_s, entries.field(i, u"r")}, {u"c"_s, visitor},
                {u"WbFk_q"_s, entries.field(i, u"q")}, {u"WbFk_a"_s, entries.field(i, u"a")},
                {u"Wxuserid"_s, request.textOr(u"Wxuserid")}, {u"Iid"_s, request.textOr(u"Iid")}});
            (void)talkers.AddWbTalkerFk(link);
        }
        if (owner) {
            if (const auto counted = talkers.WbTalkerNum(visitor, owner->userId, owner->numberText))
                count = *counted;
            if (count > 0 && state != InConversation)
                (void)talkers.Gedit(visitor, owner->userId, owner->numberText);
        }
        visitors.append(visitor);
    }
    if (owner && !visitors.isEmpty())
        (void)talkers.PlGedit(visitors, owner->userId, owner->numberText);
    (void)transaction.commit();
    return QString();
}

QString CWbFk::SelWbFk(const JsonObject &request)
{
    return list(request, true);
}

QString CWbFk::AllWbFk(const JsonObject &request)
{
    return list(request, false);
}

QString CWbFk::list(const JsonObject &request, bool filtered)
{
    const auto owner = Owner::read(request);
    const auto window = request.text(u"tm");
    const auto seconds = window ? sqlNumber(*window) : std::nullopt;
    const auto page = Page::read(request, true);
    if (!owner || !seconds || !page)
        return QString();

    QString filter;
    QVariantList values{owner->userId, owner->number,
                        storedDateTimeText(QDateTime::currentDateTime().addSecs(-seconds->toLongLong()))};
    if (filtered) {
        const QString types = request.textOr(u"types");
        if (types == u"0" || types == u"2") {
            const auto agent = request.text(u"I");
            if (!agent)
                return QString();
            filter = types == u"0" ? u" AND j=? AND c=?"_s : u" AND j=? AND c<>?"_s;
            values << InConversation << *agent;
        } else if (types == u"3") {
            filter = u" AND j<>?"_s;
            values << InConversation;
        }
    }
    values << page->limit << page->offset;

    // Past the last page the answer is empty.
    const auto selected = m_statements.run(
        u"SELECT a, b, c, d, e, f, g, h, j, k, o, p, q, r, s FROM WbFk WHERE MC=? AND MI=? AND p_at>?"_s + filter
            + u" ORDER BY q DESC, a DESC LIMIT ? OFFSET ?"_s,
        values);
    if (!selected)
        return QString();
    RecordWriter writer;
    QSqlQuery &rows = **selected;
    while (rows.next()) {
        writer.begin();
        for (int i = 0; i < RecordKeys.size(); ++i)
            writer.add(RecordKeys.at(i), sqlValueText(rows.value(i)));
        writer.end();
    }
    return writer.take();
}

QString CWbFk::QPFK(const JsonObject &request, const QString &context)
{
    if (context.isEmpty())
        return QString();
    const JsonList entries(context, u"datalist");
    StoreTransaction transaction(m_db);
    if (!transaction.begin())
        return QString();
    for (int i = 0; i < entries.length(); ++i) {
        if (!insertVisitor(m_statements, listEntry(entries, i, members::visitor(), request, members::pageOwner())))
            return QString(); // the store failed: the transaction is rolled back
    }
    (void)transaction.commit();
    return QString();
}

Result<QString> CWbFk::TBFK(const JsonObject &request)
{
    SyncRun run(m_db, m_locks);
    const auto started = run.start(m_fetch, request, false);
    if (!started)
        return started.error();
    if (!*started)
        return QString();
    const Owner &owner = run.owner();
    const TalkerInfo &info = run.info();
    // The wait for the service may have reopened the connection.
    m_statements = Statements(m_db.database());
    CWbTalker talkers(m_db, m_fetch, m_locks);

    if (auto deleted = talkers.DelWbTalker(request); !deleted)
        return deleted.error();
    for (int i = 0; i < info.talkers.length(); ++i) {
        const auto added = talkers.AddWbTalker(listEntry(info.talkers, i, members::talker(), request, members::syncOwner()));
        if (!added && added.error().code == u"database")
            return added.error();
    }
    CWbFkChats chats(m_db);
    for (int i = 0; i < info.chats.length(); ++i) {
        const auto stored = chats.InTb(listEntry(info.chats, i, members::chat(), request, members::syncOwner()));
        if (!stored && stored.error().code == u"database")
            return stored.error();
    }
    if (auto deleted = DelWbFk(request); !deleted)
        return deleted.error();
    for (int i = 0; i < info.visitors.length(); ++i) {
        const JsonObject entry = listEntry(info.visitors, i, members::visitor(), request, members::syncOwner());
        if (auto added = insertVisitor(m_statements, entry); !added)
            return added.error();
        const auto linked = talkers.WbTalkerFkTb(entry.textOr(u"q"), entry.textOr(u"a"), entry.textOr(u"d"),
                                                 owner.numberText, owner.userId);
        if (!linked && linked.error().code == u"database")
            return linked.error();
    }
    if (auto deleted = talkers.delTalkerFkTb(owner.userId, owner.numberText); !deleted)
        return deleted.error();
    if (auto committed = run.commit(); !committed)
        return committed.error();
    return AllWbFk(request);
}

} // namespace quindo::core
