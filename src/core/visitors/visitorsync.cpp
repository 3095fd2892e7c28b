/*
 * Checks the service's visitor-data answer and runs the local replacement of one owner's rows.
 * TalkerInfo::fetch calls the injected fetch function and, through read, accepts only an object
 * whose needed lists are arrays. listEntry copies the named members of one list entry, then the
 * owner members from the request. SyncRun::start must come first: it reads the owner, takes the
 * owner's lock, fetches, and only then begins the StoreTransaction. info() and owner() dereference
 * optionals that are filled only once start has answered true.
 */
#include "core/visitors/visitorsync.h"

#include "core/store/localdb.h"

#include <QSqlError>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace members {

namespace {
// Splits a space-separated Latin-1 list, so "Wxuserid Iid" gives two names.
QStringList names(const char *list)
{
    return QString::fromLatin1(list).split(u' ');
}
} // namespace

const QStringList &talker()
{
    // Built once, on the first call, and kept for the program's life; a function-local static
    // makes that first build thread-safe.
    static const QStringList list = names("a b c d e f g");
    return list;
}

const QStringList &chat()
{
    static const QStringList list = names("a b c d e f g h");
    return list;
}

const QStringList &call()
{
    static const QStringList list = names("a b c d e");
    return list;
}

const QStringList &visitor()
{
    static const QStringList list = names("a b c d e f g h j k o p q r s t");
    return list;
}

const QStringList &pageOwner()
{
    static const QStringList list = names("Wxuserid Iid");
    return list;
}

// The same two names as pageOwner, in the reverse order.
const QStringList &syncOwner()
{
    static const QStringList list = names("Iid Wxuserid");
    return list;
}

} // namespace members

std::optional<TalkerInfo> TalkerInfo::parse(const QString &text, bool withCalls)
{
    const auto answer = JsonObject::parse(text);
    return answer ? read(*answer, withCalls) : std::nullopt;
}

std::optional<TalkerInfo> TalkerInfo::read(const JsonObject &object, bool withCalls)
{
    const JsonObject *answer = &object;
    const auto isList = [&](QStringView name) {
        const auto value = answer->value(name);
        return value && value->isArray();
    };
    // Every list must be an array, and Tellist only when withCalls is set; one missing or
    // non-array list rejects the whole answer, so nothing local is replaced on a partial answer.
    if (!isList(u"TalkerList") || !isList(u"Chatslist") || !isList(u"datalist") || (withCalls && !isList(u"Tellist")))
        return std::nullopt;
    TalkerInfo info;
    info.talkers = JsonList(*answer, u"TalkerList");
    info.chats = JsonList(*answer, u"Chatslist");
    info.visitors = JsonList(*answer, u"datalist");
    if (withCalls)
        info.calls = JsonList(*answer, u"Tellist");
    return info;
}

Result<std::optional<TalkerInfo>> TalkerInfo::fetch(const TalkerInfoFetch &fetch, const JsonObject &request,
                                                    bool withCalls)
{
    // A missing fetch function and an empty answer both mean no data rather than an error; only an
    // object lacking the lists fails with bad-answer.
    const std::optional<JsonObject> answer = fetch ? fetch(request) : std::nullopt;
    if (!answer)
        return std::optional<TalkerInfo>();
    auto info = read(*answer, withCalls);
    if (!info)
        return Error{u"bad-answer"_s, u"The service's answer is not the expected JSON"_s};
    return info;
}

JsonObject listEntry(const JsonList &list, int index, const QStringList &names, const JsonObject &request,
                     const QStringList &ownerOrder)
{
    // The entry is looked up once, not once for each of its fields.
    const JsonObject source = list.entry(index);
    QJsonObject entry;
    // A member the source lacks becomes empty text through textOr; an owner name that is also in
    // `names` overwrites the entry's value, since insert replaces it.
    for (const QString &name : names)
        entry.insert(name, source.textOr(name));
    for (const QString &name : ownerOrder)
        entry.insert(name, request.textOr(name));
    return JsonObject(std::move(entry));
}

SyncRun::SyncRun(LocalDb &db, OwnerLocks &locks)
    : m_db(db)
    , m_locks(locks)
    , m_transaction(db)
{
}

Result<bool> SyncRun::start(const TalkerInfoFetch &fetch, const JsonObject &request, bool withCalls)
{
    auto owner = Owner::read(request);
    if (!owner)
        return owner.error();
    m_owner = std::move(owner).value();
    // The lock is taken before the fetch, so a second run for the same owner fails with busy at
    // once instead of racing this replacement.
    m_lock.emplace(m_locks, OwnerLocks::ownerKey(m_owner->userId, m_owner->numberText));
    if (!m_lock->held())
        return Error{u"busy"_s, u"A synchronisation of this owner is running"_s};
    auto fetched = TalkerInfo::fetch(fetch, request, withCalls);
    if (!fetched)
        return fetched.error();
    // With no data the method returns before the transaction begins, so nothing is written and the
    // destructor has nothing to roll back.
    if (!*fetched)
        return false;
    m_info = std::move(fetched).value();
    if (auto begun = m_transaction.begin(); !begun)
        return begun.error();
    return true;
}

StoreTransaction::StoreTransaction(LocalDb &db)
    : m_db(db)
{
}

StoreTransaction::~StoreTransaction()
{
    // Only a begun transaction that was never committed is rolled back; a failed commit leaves
    // m_open true, so the rollback happens here.
    if (m_open)
        m_db.database().rollback();
}

Result<void> StoreTransaction::begin(bool immediate)
{
    // A closed store is opened first, and its failure is answered unchanged.
    if (!m_db.isOpen()) {
        if (auto opened = m_db.open(); !opened)
            return opened.error();
    }
    QSqlDatabase database = m_db.database();
    // QSqlDatabase::transaction offers no immediate mode, so the statement is sent as SQL.
    if (immediate) {
        QSqlQuery query(database);
        if (!query.exec(u"BEGIN IMMEDIATE"_s))
            return Error{u"database"_s, query.lastError().text()};
    } else if (!database.transaction()) {
        return Error{u"database"_s, database.lastError().text()};
    }
    m_open = true;
    return {};
}

Result<void> StoreTransaction::commit()
{
    QSqlDatabase database = m_db.database();
    if (!database.commit())
        return Error{u"database"_s, database.lastError().text()};
    m_open = false;
    return {};
}

} // namespace quindo::core
