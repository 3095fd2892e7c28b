#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"
#include "core/store/tablesupport.h"

#include <QString>

namespace quindo::core {

class LocalDb;

// CWbTel: the telephone calls of an owner as the service reports them,
// table WbTel. No bridge actions of its own: the talker synchronisation
// replaces the calls and appends them to its answer. The first failing
// step ends an operation.
class CWbTel
{
public:
    explicit CWbTel(LocalDb &db);

    [[nodiscard]] Result<void> DelTel(const QString &userId, const QString &ownerNumber);
    // "1" when added, "0" when the owner has a call of that number already.
    [[nodiscard]] Result<QString> AddTel(const JsonObject &entry);
    // The owner's calls, newest number first, as records {a,b,c,d,e}.
    [[nodiscard]] Result<QString> AllTel(const JsonObject &owner);

private:
    LocalDb &m_db;
    Statements m_statements;
};

} // namespace quindo::core
