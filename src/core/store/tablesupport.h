#pragma once

#include "core/store/jsonread.h"
#include "core/result.h"

#include <QHash>
#include <QSet>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <initializer_list>
#include <memory>
#include <optional>

struct sqlite3;
struct sqlite3_stmt;

namespace quindo::core {

// Small pieces the table classes share: reading request members with the
// failure a missing one is, and the owner pair every row carries.

Error missingMember(QStringView member);
Error notANumber(QStringView member);

// A member that must be present.
Result<QString> member(const JsonObject &object, QStringView name);
// A member written bare: a number, or null when empty.
Result<QVariant> numberMember(const JsonObject &object, QStringView name);

// The owner of the rows: the user ID (text) and the owner number.
struct Owner
{
    QString userId;
    QVariant number;
    QString numberText;

    static Result<Owner> read(const JsonObject &object);
    static Result<Owner> from(const QString &userId, const QString &number);
};

// How a statement writes a member: quoted (text) or bare (a number, or
// null when empty).
struct Column
{
    QStringView name;
    bool bare = false;
};

// The members of `columns` from `object` as bound values, or the first
// failure: a missing member, or a bare one that is not a number.
Result<QVariantList> rowValues(const JsonObject &object, std::initializer_list<Column> columns);
// The same for members already read, one text for each column in order.
Result<QVariantList> rowValues(const QString *texts, std::initializer_list<Column> columns);

// The record numbers one owner has in a table, as the store compares them,
// for bulk loads that add a record only when the owner has none of its
// number: 5 equals 5.0; a null equals nothing; a text in the column equals
// no number.
class RecordNumbers
{
public:
    // Reads the numbers `statement` selects (one column) for `values`.
    [[nodiscard]] Result<void> read(const QSqlDatabase &database, const QString &statement, const QVariantList &values);
    bool contains(const QVariant &number) const;
    void insert(const QVariant &number);

private:
    QSet<qint64> m_integers;
    QSet<double> m_reals;
};

// One write statement prepared straight on the store's SQLite connection,
// for bulk work inside one request: binding a row through the Qt driver
// costs as much as the insert itself. Values are bound as the driver binds
// them (a text as UTF-16 text, an integer as an integer, a null as NULL),
// so the rows are the same either way. It must go before its connection
// closes: keep it within the function that writes the rows.
class DirectStatement
{
public:
    DirectStatement() = default;
    ~DirectStatement();
    DirectStatement(const DirectStatement &) = delete;
    DirectStatement &operator=(const DirectStatement &) = delete;

    [[nodiscard]] Result<void> prepare(const QSqlDatabase &database, const QString &statement);
    // Binds `values` (as bindable() makes them), runs the statement and
    // answers the number of rows it changed.
    [[nodiscard]] Result<int> run(const QVariantList &values);

private:
    ::sqlite3 *m_db = nullptr;
    ::sqlite3_stmt *m_statement = nullptr;
};

// Prepared statements of one table-class instance, kept so that bulk work
// (a synchronisation adds thousands of rows) prepares each statement once.
class Statements
{
public:
    explicit Statements(const QSqlDatabase &database) : m_database(database) { }

    // Runs `statement` bound to `values`; the query stays valid until the
    // same statement runs again.
    Result<QSqlQuery *> run(const QString &statement, const QVariantList &values = {});
    // Runs a statement that writes; answers the rows it changed.
    Result<int> write(const QString &statement, const QVariantList &values = {});
    // From now on write() runs straight on the SQLite connection
    // (DirectStatement): only for an instance that does one stretch of store
    // work with no wait in it (a wait may let another request close the
    // connection) and goes with it.
    void writeDirectly() { m_writeDirectly = true; }

private:
    QSqlDatabase m_database;
    QHash<QString, QSqlQuery> m_prepared;
    QHash<QString, std::shared_ptr<DirectStatement>> m_direct;
    bool m_writeDirectly = false;
};

// Writes the current row of `query` as one record with `keys` read from the
// columns of the same names.
void writeColumns(class RecordWriter &writer, const QSqlQuery &query, const QStringList &keys);

} // namespace quindo::core
