#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"

#include <QString>

#include <optional>

namespace quindo::core {

class LocalDb;

// CWxMyFg: the WeChat official accounts of an owner, table WxMyFg, one row
// per account with its access token and the base address of the service
// host that serves it.
//
// The operations have no error handling of their own: the first failing
// step ends the operation, leaving what earlier steps did, and the caller
// answers the page with an empty text.
class CWxMyFg
{
public:
    explicit CWxMyFg(LocalDb &db);

    // Bridge target "VBWxMyFg": "add", "del", "selall", "GetToken".
    [[nodiscard]] Result<QString> Actions(const QString &act, const std::optional<JsonObject> &data);

    // Adds the account, or updates the one with the same owner and number
    // (Fid is kept). Reads Wxid, Wxuserid, Wxn, Wxstyle_name, WxCode,
    // WxServer, WxZh, MI; the app ID and secret are never stored.
    [[nodiscard]] Result<QString> AddWxMyFg(const JsonObject &record);
    // Removes every account of the owner whose Fid is not in `keepList`
    // (comma-separated Fids), their fans and chat records first. An empty
    // or malformed list fails and removes nothing. Answers "0".
    [[nodiscard]] Result<QString> DelWxMyFg(const QString &keepList, const QString &userId, const QString &ownerNumber);
    // The account list of members Wxuserid, n, Iid.
    [[nodiscard]] Result<QString> SelWxMyFg(const JsonObject &request);
    // The same list selected by members userid, n, Iid ("limt": the fan
    // table's lookup).
    [[nodiscard]] Result<QString> SelWxMyFglimt(const JsonObject &request);
    // FWxCode of the account, or "" when it has none or there is no row.
    [[nodiscard]] Result<QString> GetToken(
        const QString &userId, const QString &accountNumber, const QString &ownerNumber);

private:
    Result<QString> selectAccounts(const JsonObject &request, QStringView ownerMember);

    LocalDb &m_db;
};

} // namespace quindo::core
