#pragma once

#include "core/result.h"

#include <QString>

namespace quindo::core {

class LocalDb;

// The access token stored for a WeChat account (column FWxCode of table
// WxMyFg): that of the first row of the owner user ID, account number and
// owner number, or "" when there is none. The service clients read it for
// the picture upload; CWxMyFg::GetToken answers it to the page.
[[nodiscard]] Result<QString> storedAccountToken(
    LocalDb &db, const QString &userId, const QString &accountNumber, const QString &ownerNumber);

} // namespace quindo::core
