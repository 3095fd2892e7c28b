#pragma once

#include "core/store/jsonread.h"
#include "core/store/ownerlocks.h"
#include "core/result.h"
#include "core/store/tablesupport.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <optional>

namespace quindo::core {

class LocalDb;

// Asks the account's service host for the owner's visitor-side data
// (talkers, chat records, visitors, calls), already read as JSON; nullopt
// when there is none.
using TalkerInfoFetch = std::function<std::optional<JsonObject>(const JsonObject &request)>;

// The members of the service's and the page's list entries.
namespace members {
const QStringList &talker();
const QStringList &chat();
const QStringList &call();
const QStringList &visitor();
// The owner as the page's bulk loads and the synchronisations append it.
const QStringList &pageOwner();
const QStringList &syncOwner();
} // namespace members

// The service's answer to a visitor-data request, checked before anything
// local is replaced: a JSON object with every list the synchronisation
// uses. An empty, non-JSON or differently shaped answer is no data.
struct TalkerInfo
{
    JsonList talkers; // TalkerList
    JsonList chats;   // Chatslist
    JsonList visitors; // datalist
    JsonList calls;   // Tellist

    static std::optional<TalkerInfo> parse(const QString &text, bool withCalls);
    static std::optional<TalkerInfo> read(const JsonObject &answer, bool withCalls);

    // Asks the service and checks its answer: nullopt when there is no
    // data (nothing is to change), an error when the answer is unusable.
    static Result<std::optional<TalkerInfo>> fetch(const TalkerInfoFetch &fetch, const JsonObject &request,
                                                   bool withCalls);
};

// The members `names` of entry `index` (missing ones as empty texts, as
// list reading gives them), followed by the owner members in `ownerOrder`
// taken from `request`.
JsonObject listEntry(const JsonList &list, int index, const QStringList &names, const JsonObject &request,
                     const QStringList &ownerOrder);

// One transaction around the replacement of an owner's rows: committed by
// commit(), rolled back when dropped without it, so a failure or a kill in
// the middle leaves the rows as they were.
class StoreTransaction
{
public:
    explicit StoreTransaction(LocalDb &db);
    ~StoreTransaction();
    StoreTransaction(const StoreTransaction &) = delete;
    StoreTransaction &operator=(const StoreTransaction &) = delete;

    // `immediate` takes the store's write lock at once, so the transaction
    // cannot fail halfway for a writer that came in between.
    [[nodiscard]] Result<void> begin(bool immediate = false);
    [[nodiscard]] Result<void> commit();

private:
    LocalDb &m_db;
    bool m_open = false;
};

// One synchronisation of an owner's rows: it holds the owner's lock, the
// service's checked answer and the transaction the replacement runs in.
class SyncRun
{
public:
    SyncRun(LocalDb &db, OwnerLocks &locks);

    // Takes the owner's lock (a synchronisation of the same owner may be
    // running while this one waits for the service), asks the service and
    // begins the transaction. false: there is no data, nothing changes.
    [[nodiscard]] Result<bool> start(const TalkerInfoFetch &fetch, const JsonObject &request, bool withCalls);
    [[nodiscard]] Result<void> commit() { return m_transaction.commit(); }

    const TalkerInfo &info() const { return *m_info; }
    const Owner &owner() const { return *m_owner; }

private:
    LocalDb &m_db;
    OwnerLocks &m_locks;
    std::optional<OwnerLocks::Guard> m_lock;
    std::optional<Owner> m_owner;
    std::optional<TalkerInfo> m_info;
    StoreTransaction m_transaction;
};

} // namespace quindo::core
