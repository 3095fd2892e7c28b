#pragma once

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringView>

#include <optional>

namespace quindo::core {

// Date and time texts as the page, the service and the store exchange them.
//
// The page and the service send times in several loose forms
// ("2026-12-12 9:05:03", "2026/12/12 09:05", "2026-12-12"); the store keeps
// them as sortable ISO text ("2026-12-12 09:05:03"); the page receives the
// local text form of a Chinese desktop ("2026/12/12 9:05:03").

// Parses the loose forms: year-month-day with '-' or '/' separators and
// one- or two-digit month and day, optionally followed by blanks and
// hour:minute[:second] (one or two digits each), or 'T' in place of the
// blank. A fraction after the seconds is ignored; blanks around the text
// are allowed, anything else after it is not. Out-of-range fields
// (month 13, minute 61, 2023-02-29) give nullopt. The answer is local time.
std::optional<QDateTime> parseLooseDateTime(QStringView text);

// "yyyy-MM-dd HH:mm:ss" in local time: the form kept in date columns of
// the store. An invalid time gives "".
QString storedDateTimeText(const QDateTime &dateTime);

// The stored form of many time texts, for bulk loads: the same answer as
// storedDateTimeText(parseLooseDateTime(text)), nullopt for no time. A
// text already in that form is its own when its hour has no clock change
// (asked once for each hour met), so most texts need no conversion.
class StoredTimes
{
public:
    std::optional<QString> of(const QString &text);

private:
    QHash<qint64, bool> m_steadyHours;
};

// "yyyy/M/d H:mm:ss" in local time: the local text form the page receives.
// An invalid time gives "".
QString localDateTimeText(const QDateTime &dateTime);

// "yyyy/M/d": the date part of the local text form. An invalid date gives "".
QString localDateText(const QDate &date);

// Seconds after 1970-01-01 00:00:00 plus hours, as the date part of the
// local text form; when seconds is not numeric the answer is today's date.
// Non-numeric hours count as 0. Both may be fractional or negative and
// have blanks around them. The count is plain calendar arithmetic, with no
// time zone of the machine in it. `today` is the caller's clock; it is
// also the answer for a count beyond the years 1 to 9999.
QString UnixToDateText(QStringView seconds, QStringView hours, const QDate &today);

// Replaces every "60" in a time text by "59", as the page's and the
// service's times need before use (a minute or second of 60 becomes 59).
QString correctedTimeText(QString text);

} // namespace quindo::core
