#pragma once

#include <QSqlDatabase>

namespace quindo::core {

// Adds the date functions the store's statements use to an open SQLite
// connection: datediff(interval, from, to) with the intervals 's', 'n',
// 'h', 'd', 'ww', 'm', 'q', 'yyyy' over loose date texts, and now() as the
// local date and time. Answers false when the connection is not SQLite.
bool registerSqlFunctions(const QSqlDatabase &database);

} // namespace quindo::core
