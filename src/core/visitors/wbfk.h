#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"
#include "core/store/tablesupport.h"
#include "core/visitors/wbtalker.h"

#include <QString>

namespace quindo::core {

class LocalDb;
class OwnerLocks;

// CWbFk: the web visitors of the signed-in account, table WbFk. Apart from
// the delete, a failing step is skipped and the operation goes on.
class CWbFk
{
public:
    CWbFk(LocalDb &db, TalkerInfoFetch fetch, OwnerLocks &locks);

    // Bridge target "VBWbFk". `context` is the page's MyData text.
    [[nodiscard]] Result<QString> Actions(const QString &act, const std::optional<JsonObject> &data,
                                          const QString &context);

    // "0" when the owner has the visitor already, else "1".
    QString AddWbFk(const JsonObject &entry);
    [[nodiscard]] Result<void> DelWbFk(const JsonObject &owner);
    QString GeditWbFk(const JsonObject &request, const QString &context);
    QString SelWbFk(const JsonObject &request);
    QString AllWbFk(const JsonObject &request);
    QString QPFK(const JsonObject &request, const QString &context);
    // Replaces talkers, chat records and visitors of the owner by the
    // service's and answers the visitors.
    [[nodiscard]] Result<QString> TBFK(const JsonObject &request);

private:
    QString list(const JsonObject &request, bool filtered);

    LocalDb &m_db;
    TalkerInfoFetch m_fetch;
    OwnerLocks &m_locks;
    Statements m_statements;
};

} // namespace quindo::core
