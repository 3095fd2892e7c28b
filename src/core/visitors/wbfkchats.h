#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"

#include <QString>

#include <memory>
#include <optional>

namespace quindo::core {

class LocalDb;
class Statements;
struct Owner;

// CWbFkChats: the visitor chat records, table WbFkChats, one row per
// visitor, owner and calendar day whose text grows with the conversation.
//
// The operations have no error handling of their own: the first failing
// step ends the operation, leaving what earlier steps did, and the caller
// answers the page with an empty text.
class CWbFkChats
{
public:
    explicit CWbFkChats(LocalDb &db);
    ~CWbFkChats();

    // Bridge target "VBFkChats". `context` is the page's MyData text.
    [[nodiscard]] Result<QString> Actions(const QString &act, const std::optional<JsonObject> &data,
                                          const QString &context);

    // Appends `context` to the visitor's text of that day.
    [[nodiscard]] Result<QString> AddWbFkChats(const JsonObject &data, const QString &context);
    // Replaces the visitor's text of that day by `context` ("histroy" is the
    // page's name for it).
    [[nodiscard]] Result<QString> histroy(const JsonObject &data, const QString &context);
    // Stores one record of the service's chat list, replacing that day's text.
    [[nodiscard]] Result<QString> InTb(const JsonObject &entry);
    // The service's chat list of `owner` in a synchronisation: each record
    // stored as InTb stores it, read straight from the list (a member an
    // entry lacks is an empty text); a record whose own values are bad is
    // skipped. Writes straight on the connection: within one stretch of
    // store work.
    [[nodiscard]] Result<void> replaceFromService(const Owner &owner, const JsonList &records);
    // Deletes every record of the owner.
    [[nodiscard]] Result<QString> DelWbFkChats(const JsonObject &data);
    // The latest text of a visitor of the owner; empty when there is none.
    [[nodiscard]] Result<QString> lastchats(const QString &visitor, const QString &userId,
                                            const QString &ownerNumber);

private:
    enum class Mode { Append, Replace, ReplaceFromService };
    Result<QString> store(const JsonObject &data, Mode mode, const QString &text);

    LocalDb &m_db;
    std::unique_ptr<Statements> m_statements;
};

} // namespace quindo::core
