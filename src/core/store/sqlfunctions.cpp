/*
 * Registers datediff and now as SQLite functions on the store's connection, using the raw sqlite3
 * handle that the Qt driver exposes. datediff reads its two times as loose date texts and counts
 * the boundaries of the named interval crossed between them. now answers the current local time in
 * the store's date text form.
 */
#include "core/store/sqlfunctions.h"

#include "core/text/datetext.h"

#include <QDateTime>
#include <QSqlDriver>
#include <QVariant>

#include <sqlite3.h>

namespace quindo::core {

namespace {

std::optional<QDateTime> argumentDateTime(sqlite3_value *value)
{
    // An SQL NULL time gives nullopt, which datediffFunction turns into a NULL result.
    if (sqlite3_value_type(value) == SQLITE_NULL)
        return std::nullopt;
    const auto *text = reinterpret_cast<const char *>(sqlite3_value_text(value));
    if (!text)
        return std::nullopt;
    return parseLooseDateTime(QString::fromUtf8(text, sqlite3_value_bytes(value)));
}

int monthIndex(const QDate &date)
{
    return date.year() * 12 + date.month() - 1;
}

// Counts interval boundaries crossed between the two times, as the old
// store's datediff did: days by calendar date, months by calendar month.
std::optional<qint64> dateDifference(QStringView interval, const QDateTime &from, const QDateTime &to)
{
    // The interval is compared in lower case, so "D" and "d" both count days.
    const QString unit = interval.toString().toLower();
    if (unit == u"s")
        return from.secsTo(to);
    if (unit == u"n")
        return to.toSecsSinceEpoch() / 60 - from.toSecsSinceEpoch() / 60;
    if (unit == u"h")
        return to.toSecsSinceEpoch() / 3600 - from.toSecsSinceEpoch() / 3600;
    // The intervals "y" and "w" also count calendar days here.
    if (unit == u"d" || unit == u"y" || unit == u"w")
        return from.date().daysTo(to.date());
    if (unit == u"ww") {
        // Sunday-started weeks.
        const auto weekStart = [](const QDate &d) { return d.addDays(-(d.dayOfWeek() % 7)); };
        return weekStart(from.date()).daysTo(weekStart(to.date())) / 7;
    }
    if (unit == u"m")
        return monthIndex(to.date()) - monthIndex(from.date());
    // Quarters are indexed as year * 4 plus a value from 0 to 3, so March to April of the same
    // year counts 1.
    if (unit == u"q")
        return (to.date().year() * 4 + (to.date().month() - 1) / 3)
             - (from.date().year() * 4 + (from.date().month() - 1) / 3);
    if (unit == u"yyyy")
        return to.date().year() - from.date().year();
    return std::nullopt;
}

void datediffFunction(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 3) {
        sqlite3_result_error(context, "datediff takes three arguments", -1);
        return;
    }
    const auto *intervalText = reinterpret_cast<const char *>(sqlite3_value_text(argv[0]));
    const auto from = argumentDateTime(argv[1]);
    const auto to = argumentDateTime(argv[2]);
    // A missing interval, or a time that is null or cannot be read, gives NULL and not an error.
    // Only an unknown interval fails the statement.
    if (!intervalText || !from || !to) {
        sqlite3_result_null(context);
        return;
    }
    const auto difference = dateDifference(QString::fromUtf8(intervalText), *from, *to);
    if (!difference) {
        sqlite3_result_error(context, "datediff: unknown interval", -1);
        return;
    }
    sqlite3_result_int64(context, *difference);
}

void nowFunction(sqlite3_context *context, int, sqlite3_value **)
{
    const QByteArray text = storedDateTimeText(QDateTime::currentDateTime()).toUtf8();
    // SQLITE_TRANSIENT makes SQLite copy the text, because the byte array ends when this function
    // returns.
    sqlite3_result_text(context, text.constData(), int(text.size()), SQLITE_TRANSIENT);
}

} // namespace

bool registerSqlFunctions(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    // The handle's type name is checked before its data is read as a sqlite3 pointer, so any other
    // driver answers false.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return false;
    auto *db = *static_cast<sqlite3 *const *>(handle.data());
    if (!db)
        return false;
    const int flags = SQLITE_UTF8;
    // The second function is registered only when the first one was.
    return sqlite3_create_function_v2(db, "datediff", 3, flags, nullptr, datediffFunction, nullptr, nullptr, nullptr) == SQLITE_OK
        && sqlite3_create_function_v2(db, "now", 0, flags, nullptr, nowFunction, nullptr, nullptr, nullptr) == SQLITE_OK;
}

} // namespace quindo::core
