#include "core/visitors/wbfk.h"

#include "core/text/datetext.h"
#include "core/store/localdb.h"
#include "core/store/ownerlocks.h"
#include "core/store/paging.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"
#include "core/visitors/visitorsync.h"
#include "core/visitors/wbfkchats.h"

#include <QSqlError>

#include <array>
#include <iterator>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

const QString InConversation = u"对话中"_s;

const QStringList RecordKeys{u"a"_s, u"b"_s, u"c"_s, u"d"_s, u"e"_s, u"f"_s, u"g"_s, u"h"_s,
                             u"j"_s, u"k"_s, u"o"_s, u"p"_s, u"q"_s, u"r"_s, u"s"_s};

// The visitor's members in the order of the insert: a … t.
constexpr char16_t VisitorMembers[] = u"abcdefghjkopqrst";
constexpr int ActivityMember = 11; // p

bool writtenBare(qsizetype index)
{
    return index == 0 || index == 2 || index == 13 || index == 14; // a, c, r, s
}

const QString InsertVisitor = u"INSERT INTO WbFk (a, b, c, d, e, f, g, h, j, k, o, p, q, r, s, t, p_at, MC, MI) "
                               "VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)"_s;

using VisitorTexts = std::array<QString, std::size(VisitorMembers) - 1>;

// The sortable form of an activity time, as the listings keep it.
QVariant storedActivity(const QString &text)
{
    const auto activity = parseLooseDateTime(text);
    return activity ? QVariant(storedDateTimeText(*activity)) : QVariant();
}

// The visitor's values in the order of the insert, or nullopt when the
// entry's own values cannot be written: a bare one that is no number.
// `stored` gives the activity time's sortable form.
template<typename Stored>
std::optional<QVariantList> visitorRow(const Owner &owner, VisitorTexts &texts, Stored stored)
{
    QVariantList row;
    row.reserve(19);
    for (qsizetype i = 0; i < qsizetype(texts.size()); ++i) {
        QString &text = texts[i];
        if (!writtenBare(i)) {
            row.append(bindable(cappedText(std::move(text), MaxFieldChars)));
            continue;
        }
        auto number = sqlNumberOrNull(text);
        if (!number)
            return std::nullopt;
        row.append(std::move(*number));
    }
    // The activity time is also kept in sortable form for the listings'
    // time window; the page gets back the text it sent.
    row << stored(row.at(ActivityMember).toString()) << owner.userId << owner.number;
    return row;
}

// Adds one visitor given as an object (the page's "add"). Problems of the
// entry's own values (a missing member too) skip it, as the statement that
// could not be built would be skipped.
Result<QString> insertVisitor(Statements &statements, const JsonObject &entry)
{
    const auto owner = Owner::read(entry);
    if (!owner)
        return u"1"_s;
    VisitorTexts texts;
    for (size_t i = 0; i < texts.size(); ++i) {
        auto text = entry.text(QStringView(VisitorMembers).sliced(qsizetype(i), 1));
        if (!text)
            return u"1"_s;
        texts[i] = std::move(*text);
    }
    auto row = visitorRow(*owner, texts, storedActivity);
    if (!row)
        return u"1"_s;
    // A failed count lets the insert be tried anyway.
    if (const auto counted = statements.run(u"SELECT count(*) FROM WbFk WHERE MC=? AND MI=? AND a=?"_s,
                                            {owner->userId, owner->number, row->at(0)})) {
        if ((*counted)->next() && (*counted)->value(0).toLongLong() != 0)
            return u"0"_s;
    }
    if (auto inserted = statements.run(InsertVisitor, *row); !inserted)
        return inserted.error();
    return u"1"_s;
}

// Adds the visitors of one owner in bulk (the page's load, a
// synchronisation), each unless the owner has it already. The owner's
// record numbers are read once, so an entry costs one insert, its values
// bound straight into the prepared statement.
class VisitorBulkInsert
{
public:
    explicit VisitorBulkInsert(const Owner &owner) : m_owner(owner) { }

    [[nodiscard]] Result<void> prepare(const QSqlDatabase &database)
    {
        if (auto read = m_known.read(database, u"SELECT a FROM WbFk WHERE MC=? AND MI=? AND a IS NOT NULL"_s,
                                     {m_owner.userId, m_owner.number});
            !read) {
            return read.error();
        }
        return m_insert.prepare(database, InsertVisitor);
    }

    // A list entry: a member it lacks is an empty text, as list reading
    // gives it. Failures of the store come back as errors so that the
    // caller can undo its work.
    Result<void> add(const JsonObject &entry)
    {
        VisitorTexts texts = letterMembers(entry, VisitorMembers);
        const auto row = visitorRow(m_owner, texts, [this](const QString &text) {
            const auto stored = m_times.of(text);
            return stored ? QVariant(*stored) : QVariant();
        });
        if (!row || m_known.contains(row->at(0)))
            return {};
        if (auto inserted = m_insert.run(*row); !inserted)
            return inserted.error();
        m_known.insert(row->at(0));
        return {};
    }

private:
    Owner m_owner;
    RecordNumbers m_known;
    StoredTimes m_times;
    DirectStatement m_insert;
};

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
    // Every entry carries the request's owner.
    const auto owner = Owner::from(request.textOr(u"Wxuserid"), request.textOr(u"Iid"));
    if (!owner)
        return QString();
    StoreTransaction transaction(m_db);
    if (!transaction.begin())
        return QString();
    VisitorBulkInsert visitors(*owner);
    if (!visitors.prepare(m_db.database()))
        return QString();
    for (int i = 0; i < entries.length(); ++i) {
        if (!visitors.add(entries.entry(i)))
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
    // No wait from here to the end: the bulk writes go straight to the
    // connection.
    CWbTalker talkers(m_db, m_fetch, m_locks);
    talkers.writeDirectly();

    if (auto deleted = talkers.DelWbTalker(request); !deleted)
        return deleted.error();
    if (auto added = talkers.addSyncedTalkers(owner, info.talkers); !added)
        return added.error();
    if (auto stored = CWbFkChats(m_db).replaceFromService(owner, info.chats); !stored)
        return stored.error();
    if (auto deleted = DelWbFk(request); !deleted)
        return deleted.error();
    VisitorBulkInsert visitors(owner);
    if (auto prepared = visitors.prepare(m_db.database()); !prepared)
        return prepared.error();
    for (int i = 0; i < info.visitors.length(); ++i) {
        const JsonObject entry = info.visitors.entry(i);
        if (auto added = visitors.add(entry); !added)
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
