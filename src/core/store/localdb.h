#pragma once

#include "core/result.h"

#include <QSqlDatabase>
#include <QSqlQuery>
#include <QVariantList>
#include <QString>

namespace quindo::core {

// The one connection to the local store "ldb.dll" (an SQLite file). It is
// opened at start-up, reopened by the bridge at the start of a request when
// closed, and closed after each object-form request, so other processes
// find the file released between requests.
//
// Opening creates the file and its tables when the file is missing, and
// refuses a file that is not a database without writing to it.
class LocalDb
{
public:
    static constexpr auto FileName = "ldb.dll";
    // How long a write waits for another writer: a synchronisation writing
    // on the store's worker holds the store for a second or two, longer on
    // a busy machine, and a page's write meanwhile waits for it rather than
    // fails.
    static constexpr int BusyTimeoutMs = 10000;

    explicit LocalDb(QString path);
    ~LocalDb();
    LocalDb(const LocalDb &) = delete;
    LocalDb &operator=(const LocalDb &) = delete;

    // ConnectLocalDb: the error carries the engine's own description.
    [[nodiscard]] Result<void> open();
    bool isOpen() const;
    void close();

    QSqlDatabase database() const;
    const QString &path() const { return m_path; }

private:
    [[nodiscard]] Result<void> prepareSchema();

    QString m_path;
    QString m_connectionName;
    QSqlDatabase m_db;
    bool m_schemaChecked = false;
};

// The value as a statement binds it: an empty text is an empty text, never
// a null (the driver would bind a null QString as NULL, and then filters
// such as j<>'…' would lose the row).
QVariant bindable(const QVariant &value);

// Runs `statement` bound to `values`; the error carries the engine's text.
[[nodiscard]] Result<void> execBound(QSqlQuery &query, const QString &statement,
                                     const QVariantList &values = {});

} // namespace quindo::core
