#pragma once

#include "core/result.h"

#include <QString>
#include <QStringList>
#include <QStringView>
#include <QVariantList>

#include <optional>

namespace quindo::core {
class LocalDb;
}

namespace quindo::wechat {

// Small pieces the WeChat table classes share.

// Opens the store when it is closed: a request that waited for the network
// may find the connection closed by another request of the page meanwhile.
[[nodiscard]] core::Result<void> openStore(core::LocalDb &db);

// "?,?,…" with `count` placeholders for an in(…) list.
QString placeholders(qsizetype count);

// A like pattern that finds `text` anywhere, with '%', '_' and the escape
// character itself matched literally; use it with ESCAPE '\'.
QString containsPattern(QStringView text);

// The texts of a comma-separated list ("a,b,c"), empty items kept.
QStringList commaList(const QString &list);

// A whole number that a statement writes bare, or nullopt.
std::optional<qint64> wholeNumber(QStringView text);

} // namespace quindo::wechat
