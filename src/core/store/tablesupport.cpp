/*
 * Turns request members into values for bound statements, and runs the store's statements. Members
 * are read by name. A missing member fails with "missing-member", a malformed number with
 * "not-a-number", and bare columns are given a number or null. Statements keeps one prepared query
 * for each statement text. For writes it can instead use a DirectStatement, which binds and steps
 * through the sqlite3 interface itself and answers the number of rows changed. RecordNumbers
 * collects the first column of a query so that numbers can be checked against it later.
 */
#include "core/store/tablesupport.h"

#include "core/store/localdb.h"
#include "core/store/recordjson.h"
#include "core/store/sqlvalue.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlRecord>

#include <sqlite3.h>

#include <cmath>

namespace quindo::core {

Error missingMember(QStringView name)
{
    return Error{QStringLiteral("missing-member"), u"The request has no member " + name.toString()};
}

Error notANumber(QStringView name)
{
    return Error{QStringLiteral("not-a-number"), u"The member " + name.toString() + u" is not a number"};
}

Result<QString> member(const JsonObject &object, QStringView name)
{
    auto value = object.text(name);
    if (!value)
        return missingMember(name);
    return *std::move(value);
}

Result<QVariant> numberMember(const JsonObject &object, QStringView name)
{
    const auto text = object.text(name);
    if (!text)
        return missingMember(name);
    // An empty or blank member becomes null, not an error. Only a non-empty text that is not a
    // number is refused.
    const auto number = sqlNumberOrNull(*text);
    if (!number)
        return notANumber(name);
    return *number;
}

Result<Owner> Owner::read(const JsonObject &object)
{
    const auto userId = object.text(u"Wxuserid");
    if (!userId)
        return missingMember(u"Wxuserid");
    const auto number = object.text(u"Iid");
    if (!number)
        return missingMember(u"Iid");
    return from(*userId, *number);
}

// The owner keeps both the parsed number, for binding, and the text as it arrived. "Iid" must be a
// number, while "Wxuserid" is accepted as any text.
Result<Owner> Owner::from(const QString &userId, const QString &number)
{
    const auto value = sqlNumber(number);
    if (!value)
        return notANumber(u"Iid");
    return Owner{userId, *value, number};
}

namespace {

// A column's value from its text: the text itself, or for a bare column the
// number (null when empty); nullopt when a bare one is no number.
std::optional<QVariant> columnValue(const Column &column, const QString &text)
{
    if (!column.bare)
        return QVariant(text);
    return sqlNumberOrNull(text);
}

} // namespace

// Members are read in the order of `columns`. The first missing or malformed one ends the reading
// with its error.
Result<QVariantList> rowValues(const JsonObject &object, std::initializer_list<Column> columns)
{
    QVariantList values;
    values.reserve(qsizetype(columns.size()));
    for (const Column &column : columns) {
        const auto text = object.text(column.name);
        if (!text)
            return missingMember(column.name);
        auto value = columnValue(column, *text);
        if (!value)
            return notANumber(column.name);
        values.append(std::move(*value));
    }
    return values;
}

// `texts` must hold at least one text per column, read in the same order, so no member can be
// missing here.
Result<QVariantList> rowValues(const QString *texts, std::initializer_list<Column> columns)
{
    QVariantList values;
    values.reserve(qsizetype(columns.size()));
    for (const Column &column : columns) {
        auto value = columnValue(column, *texts++);
        if (!value)
            return notANumber(column.name);
        values.append(std::move(*value));
    }
    return values;
}

Result<void> RecordNumbers::read(const QSqlDatabase &database, const QString &statement, const QVariantList &values)
{
    QSqlQuery query(database);
    query.setForwardOnly(true);
    if (auto selected = execBound(query, statement, values); !selected)
        return selected.error();
    // Only the first column of each row is kept.
    while (query.next())
        insert(query.value(0));
    return {};
}

bool RecordNumbers::contains(const QVariant &number) const
{
    // Integers and doubles are kept in separate sets, so each lookup checks both. A stored integer
    // 5 is found for 5.0, and a stored double 5.0 is found for 5.
    if (number.typeId() == QMetaType::LongLong)
        return m_integers.contains(number.toLongLong()) || m_reals.contains(double(number.toLongLong()));
    if (number.typeId() == QMetaType::Double) {
        const double value = number.toDouble();
        return m_reals.contains(value)
            || (std::trunc(value) == value && std::abs(value) < 9.2e18 && m_integers.contains(qint64(value)));
    }
    // A value of any other type, null included, is never contained.
    return false;
}

void RecordNumbers::insert(const QVariant &number)
{
    // Values of other types, such as null or text, are not recorded.
    if (number.typeId() == QMetaType::LongLong)
        m_integers.insert(number.toLongLong());
    else if (number.typeId() == QMetaType::Double)
        m_reals.insert(number.toDouble());
}

Result<QSqlQuery *> Statements::run(const QString &statement, const QVariantList &values)
{
    auto it = m_prepared.find(statement);
    // The first run of a statement text prepares it and keeps it for later runs. A failed prepare
    // keeps nothing, so the next run tries again.
    if (it == m_prepared.end()) {
        QSqlQuery query(m_database);
        query.setForwardOnly(true);
        if (!query.prepare(statement))
            return Error{QStringLiteral("database"), query.lastError().text()};
        it = m_prepared.insert(statement, std::move(query));
    }
    QSqlQuery &query = *it;
    // finish drops the previous run's results so that the query can be bound and run again.
    query.finish();
    for (qsizetype i = 0; i < values.size(); ++i)
        query.bindValue(int(i), bindable(values.at(i)));
    if (!query.exec())
        return Error{QStringLiteral("database"), query.lastError().text()};
    // The pointer refers to the kept query. Its results must be read before the same statement
    // runs again, because that run calls finish.
    return &query;
}

Result<int> Statements::write(const QString &statement, const QVariantList &values)
{
    if (!m_writeDirectly) {
        const auto done = run(statement, values);
        if (!done)
            return done.error();
        // Without direct writing, the prepared Qt query runs and its affected-row count is the
        // answer.
        return (*done)->numRowsAffected();
    }
    auto it = m_direct.find(statement);
    if (it == m_direct.end()) {
        auto prepared = std::make_shared<DirectStatement>();
        if (auto ready = prepared->prepare(m_database, statement); !ready)
            return ready.error();
        // Direct statements are also prepared once per statement text. Each run resets its
        // statement before returning.
        it = m_direct.insert(statement, std::move(prepared));
    }
    return (*it)->run(values);
}

void writeColumns(RecordWriter &writer, const QSqlQuery &query, const QStringList &keys)
{
    const QSqlRecord record = query.record();
    writer.begin();
    for (const QString &key : keys) {
        const int index = record.indexOf(key);
        // A key for which the result has no column is written as an empty text.
        writer.add(key, index < 0 ? QString() : sqlValueText(query.value(index)));
    }
    writer.end();
}

DirectStatement::~DirectStatement()
{
    // Finalizing a null statement does nothing, so a statement that never prepared is also
    // destroyed cleanly.
    sqlite3_finalize(m_statement);
}

Result<void> DirectStatement::prepare(const QSqlDatabase &database, const QString &statement)
{
    // Preparing again first releases the earlier statement, so only one is ever held.
    sqlite3_finalize(m_statement);
    m_statement = nullptr;
    m_db = nullptr;
    const QVariant handle = database.driver() ? database.driver()->handle() : QVariant();
    if (!database.isOpen() || !handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return Error{QStringLiteral("database"), QStringLiteral("The store is not an open SQLite connection")};
    m_db = *static_cast<sqlite3 *const *>(handle.data());
    if (!m_db)
        return Error{QStringLiteral("database"), QStringLiteral("The store is not open")};
    // The length is given in bytes, two for each UTF-16 unit.
    if (sqlite3_prepare16_v2(m_db, statement.utf16(), int(statement.size() * sizeof(QChar)), &m_statement, nullptr)
        != SQLITE_OK) {
        m_statement = nullptr;
        return Error{QStringLiteral("database"), QString::fromUtf8(sqlite3_errmsg(m_db))};
    }
    return {};
}

Result<int> DirectStatement::run(const QVariantList &values)
{
    if (!m_statement)
        return Error{QStringLiteral("database"), QStringLiteral("The statement is not prepared")};
    const auto failed = [this] {
        // The message is read before the reset, so it is the message of the call that failed.
        const Error error{QStringLiteral("database"), QString::fromUtf8(sqlite3_errmsg(m_db))};
        sqlite3_reset(m_statement);
        sqlite3_clear_bindings(m_statement);
        return error;
    };
    // The number of values must equal the statement's parameter count exactly. On a mismatch
    // nothing is bound.
    if (values.size() != sqlite3_bind_parameter_count(m_statement))
        return Error{QStringLiteral("database"), QStringLiteral("Parameter count mismatch")};
    // Texts this call made (other values as text) live until the step.
    QStringList madeTexts;
    for (int i = 0; i < int(values.size()); ++i) {
        const QVariant value = bindable(values.at(i));
        const int position = i + 1;
        int bound = SQLITE_OK;
        if (value.isNull()) {
            // A null value of any type binds as SQL NULL.
            bound = sqlite3_bind_null(m_statement, position);
        } else {
            switch (value.typeId()) {
            case QMetaType::QByteArray: {
                const auto *bytes = static_cast<const QByteArray *>(value.constData());
                bound = sqlite3_bind_blob(m_statement, position, bytes->constData(), int(bytes->size()),
                                          SQLITE_TRANSIENT);
                break;
            }
            case QMetaType::Int:
            case QMetaType::Bool:
                // A Bool binds as 0 or 1.
                bound = sqlite3_bind_int(m_statement, position, value.toInt());
                break;
            case QMetaType::Double:
                bound = sqlite3_bind_double(m_statement, position, value.toDouble());
                break;
            case QMetaType::UInt:
            case QMetaType::LongLong:
                // UInt goes through int64, so values above the int range keep their value.
                bound = sqlite3_bind_int64(m_statement, position, value.toLongLong());
                break;
            case QMetaType::QString: {
                // The text comes from the caller's list, which lives until the step. The bindings
                // are cleared before this call returns, so SQLite need not copy the text.
                const auto *text = static_cast<const QString *>(values.at(i).constData());
                // An empty text is bound as one, never as a null.
                const QString &kept = text->isNull() ? madeTexts.emplace_back(QStringLiteral("")) : *text;
                bound = sqlite3_bind_text16(m_statement, position, kept.utf16(), int(kept.size() * sizeof(QChar)),
                                            SQLITE_STATIC);
                break;
            }
            default: {
                // As the driver writes them: dates and times in ISO form,
                // anything else as its text.
                const QString &text = madeTexts.emplace_back(
                    value.typeId() == QMetaType::QDateTime ? value.toDateTime().toString(Qt::ISODateWithMs)
                                                           : value.toString());
                bound = sqlite3_bind_text16(m_statement, position, text.utf16(), int(text.size() * sizeof(QChar)),
                                            SQLITE_STATIC);
                break;
            }
            }
        }
        if (bound != SQLITE_OK)
            return failed();
    }
    const int stepped = sqlite3_step(m_statement);
    // A step that yields a row also counts as success. Only the first step is taken.
    if (stepped != SQLITE_DONE && stepped != SQLITE_ROW)
        return failed();
    // The connection's change count is read right after this statement's step.
    const int changed = sqlite3_changes(m_db);
    sqlite3_reset(m_statement);
    // Clearing the bindings drops references to texts that end with this call, so the next run
    // starts with nothing bound.
    sqlite3_clear_bindings(m_statement);
    return changed;
}

} // namespace quindo::core
