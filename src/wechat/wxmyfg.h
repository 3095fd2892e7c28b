#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"

#include <QString>

#include <optional>

namespace quindo::core {
class LocalDb;
}

namespace quindo::wechat {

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
    explicit CWxMyFg(core::LocalDb &db);

    // Bridge target "VBWxMyFg": "add", "del", "selall", "GetToken".
    [[nodiscard]] core::Result<QString> Actions(const QString &act, const std::optional<core::JsonObject> &data);

    // Adds the account, or updates the one with the same owner and number
    // (Fid is kept). Reads Wxid, Wxuserid, Wxn, Wxstyle_name, WxCode,
    // WxServer, WxZh, MI; the app ID and secret are never stored.
    [[nodiscard]] core::Result<QString> AddWxMyFg(const core::JsonObject &record);
    // Removes every account of the owner whose Fid is not in `keepList`
    // (comma-separated Fids), their fans and chat records first. An empty
    // or malformed list fails and removes nothing. Answers "0".
    [[nodiscard]] core::Result<QString> DelWxMyFg(const QString &keepList, const QString &userId, const QString &ownerNumber);
    // The account list of members Wxuserid, n, Iid.
    [[nodiscard]] core::Result<QString> SelWxMyFg(const core::JsonObject &request);
    // The same list selected by members userid, n, Iid ("limt": the fan
    // table's lookup).
    [[nodiscard]] core::Result<QString> SelWxMyFglimt(const core::JsonObject &request);
    // FWxCode of the account, or "" when it has none or there is no row.
    [[nodiscard]] core::Result<QString> GetToken(
        const QString &userId, const QString &accountNumber, const QString &ownerNumber);

private:
    core::Result<QString> selectAccounts(const core::JsonObject &request, QStringView ownerMember);

    core::LocalDb &m_db;
};

} // namespace quindo::wechat
