#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"
#include "core/store/tablesupport.h"
#include "core/visitors/visitorsync.h"

#include <QString>

#include <functional>

namespace quindo::core {

class LocalDb;
class OwnerLocks;

// CWbTalker: talkers, the visitors a conversation exists or existed with,
// table WbTalker, each linked to its visitor in WbFk by the visitor number.
// The first failing step ends an operation.
class CWbTalker
{
public:
    CWbTalker(LocalDb &db, TalkerInfoFetch fetch, OwnerLocks &locks);

    // Bridge target "VBWbTalker". `context` is the page's MyData text.
    [[nodiscard]] Result<QString> Actions(const QString &act, const std::optional<JsonObject> &data,
                                          const QString &context);

    [[nodiscard]] Result<QString> AddWbTalker(const JsonObject &entry);
    [[nodiscard]] Result<QString> FkGridTsGedit(const JsonObject &request);
    [[nodiscard]] Result<QString> SelWbTalker(const JsonObject &request);
    [[nodiscard]] Result<QString> AllWbTalker(const JsonObject &request);
    [[nodiscard]] Result<QString> SelXTalker(const JsonObject &request);
    [[nodiscard]] Result<QString> QPFK(const JsonObject &request, const QString &context);
    // Replaces talkers, visitors and calls of the owner by the service's.
    [[nodiscard]] Result<QString> TBFK(const JsonObject &request);

    // Used by the visitors' operations.
    [[nodiscard]] Result<void> DelWbTalker(const JsonObject &owner);
    // The service's talkers of `owner` in a synchronisation: each added as
    // AddWbTalker adds it, read straight from the list (a member an entry
    // lacks is an empty text); an entry whose own values are bad is skipped.
    // Writes straight on the connection: within one stretch of store work.
    [[nodiscard]] Result<void> addSyncedTalkers(const Owner &owner, const JsonList &talkers);
    [[nodiscard]] Result<QString> AddWbTalkerFk(const JsonObject &link);
    [[nodiscard]] Result<qint64> WbTalkerNum(const QString &visitor, const QString &userId, const QString &ownerNumber);
    [[nodiscard]] Result<void> Gedit(const QString &visitor, const QString &userId, const QString &ownerNumber);
    [[nodiscard]] Result<void> PlGedit(const QStringList &visitors, const QString &userId, const QString &ownerNumber);
    [[nodiscard]] Result<void> WbTalkerFkTb(const QString &q, const QString &visitorRecord, const QString &visitor,
                                            const QString &ownerNumber, const QString &userId);
    [[nodiscard]] Result<void> delTalkerFkTb(const QString &userId, const QString &ownerNumber);
    // Bulk writes straight on the connection (Statements::writeDirectly):
    // only for an instance that lives within one stretch of store work.
    void writeDirectly() { m_statements.writeDirectly(); }

private:
    enum class Listing { Selected, All, Ended };
    Result<QString> list(const JsonObject &request, Listing kind);

    LocalDb &m_db;
    TalkerInfoFetch m_fetch;
    OwnerLocks &m_locks;
    Statements m_statements;
};

} // namespace quindo::core
