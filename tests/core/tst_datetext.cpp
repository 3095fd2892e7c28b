/*
 * Tests the loose date-time reader, the stored and local text forms, the Unix-seconds-to-date
 * conversion, the "60" correction, and StoredTimes in a zone with clock changes. Most cases are
 * QTest data-driven: each `_data` function adds named rows, and its matching slot fetches the
 * columns and checks one call. The `parse` and `texts` tests also check that reading the stored
 * form gives back the original value. `storedTimes` changes the process time zone for its run and
 * puts it back afterwards, so no other test sees the change.
 */
#include "core/text/datetext.h"

#include <QScopeGuard>
#include <QTest>

#include <ctime>

using namespace Qt::StringLiterals;
using namespace quindo::core;

class TestDateText : public QObject
{
    Q_OBJECT

private slots:
    void parse_data();
    void parse();
    void parseRejects_data();
    void parseRejects();
    void texts_data();
    void texts();
    void unixToDateText_data();
    void unixToDateText();
    void correctedTimeText_data();
    void correctedTimeText();
    void storedTimes_data();
    void storedTimes();
};

void TestDateText::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QDateTime>("expected");

    // Builds each expected value as local wall-clock time. The hour, minute and second default to
    // zero, so a date-only row expects midnight.
    const auto at = [](int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    };
    QTest::newRow("date with dashes") << u"2026-12-12"_s << at(2026, 12, 12);
    QTest::newRow("date with slashes, one digit") << u"2026/1/2"_s << at(2026, 1, 2);
    QTest::newRow("one-digit hour") << u"2026-12-12 9:05:03"_s << at(2026, 12, 12, 9, 5, 3);
    QTest::newRow("no seconds") << u"2026/12/12 09:05"_s << at(2026, 12, 12, 9, 5);
    QTest::newRow("T separator") << u"2026-01-02T3:4:5"_s << at(2026, 1, 2, 3, 4, 5);
    // The fraction is dropped, not rounded. With .999 the result stays at 23:59:59 and does not
    // move into the next day.
    QTest::newRow("fraction ignored") << u"2026-12-12 23:59:59.999"_s << at(2026, 12, 12, 23, 59, 59);
    // A tab mixed with spaces counts as one gap between the date and the time.
    QTest::newRow("several blanks") << u"2026-12-12 \t 10:00"_s << at(2026, 12, 12, 10);
    QTest::newRow("blanks around") << u"  2026-12-12 10:00:01 "_s << at(2026, 12, 12, 10, 0, 1);
    QTest::newRow("leap day") << u"2024-2-29"_s << at(2024, 2, 29);
}

void TestDateText::parse()
{
    QFETCH(QString, text);
    QFETCH(QDateTime, expected);
    const auto parsed = parseLooseDateTime(text);
    QVERIFY(parsed);
    QCOMPARE(*parsed, expected);
    // QDateTime equality compares instants, so a UTC result for the same moment would pass the
    // line above. The spec is therefore checked on its own.
    QCOMPARE(parsed->timeSpec(), Qt::LocalTime);
}

void TestDateText::parseRejects_data()
{
    QTest::addColumn<QString>("text");

    QTest::newRow("empty") << QString();
    QTest::newRow("month 13") << u"2026-13-01"_s;
    QTest::newRow("day 0") << u"2026-12-00"_s;
    QTest::newRow("not a leap year") << u"2023-02-29"_s;
    QTest::newRow("hour 24") << u"2026-12-12 24:00"_s;
    QTest::newRow("minute 61") << u"2026-12-12 10:61"_s;
    QTest::newRow("second 60") << u"2026-12-12 10:05:60"_s;
    QTest::newRow("trailing text") << u"2026-12-12x"_s;
    QTest::newRow("am/pm") << u"2026-12-12 10:05:03 PM"_s;
    // An hour alone is rejected: a time needs at least hours and minutes.
    QTest::newRow("hour only") << u"2026-12-12 9"_s;
    QTest::newRow("three-digit month") << u"2026-012-12"_s;
    QTest::newRow("two-digit year") << u"26-12-12"_s;
    QTest::newRow("mixed separators") << u"2026-12/12"_s;
    QTest::newRow("no day") << u"2026-12"_s;
    // After 'T' the time has to follow directly. A blank is accepted only as the separator itself.
    QTest::newRow("blank after T") << u"2026-12-12T 10:05"_s;
    QTest::newRow("empty fraction") << u"2026-12-12 10:05:03."_s;
    // The time needs a separator; without one the day digits run into the hour.
    QTest::newRow("time glued to date") << u"2026-12-1210:05"_s;
}

void TestDateText::parseRejects()
{
    QFETCH(QString, text);
    QCOMPARE(parseLooseDateTime(text), std::nullopt);
}

void TestDateText::texts_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("local");
    QTest::addColumn<QString>("localDate");

    // The stored form pads every field to two digits. The local form pads only minutes and
    // seconds, so 3:04:05 keeps its one-digit hour and 2026/1/2 keeps its one-digit month and day.
    QTest::newRow("small fields") << QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5)) << u"2026-01-02 03:04:05"_s
                                  << u"2026/1/2 3:04:05"_s << u"2026/1/2"_s;
    QTest::newRow("large fields") << QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59)) << u"2026-12-31 23:59:59"_s
                                  << u"2026/12/31 23:59:59"_s << u"2026/12/31"_s;
    QTest::newRow("midnight") << QDateTime(QDate(2026, 10, 1), QTime(0, 0)) << u"2026-10-01 00:00:00"_s
                              << u"2026/10/1 0:00:00"_s << u"2026/10/1"_s;
    // An invalid QDateTime, and its invalid date, give empty text in all three forms.
    QTest::newRow("invalid") << QDateTime() << QString() << QString() << QString();
}

void TestDateText::texts()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(QString, stored);
    QFETCH(QString, local);
    QFETCH(QString, localDate);
    QCOMPARE(storedDateTimeText(dateTime), stored);
    QCOMPARE(localDateTimeText(dateTime), local);
    QCOMPARE(localDateText(dateTime.date()), localDate);
    // Round trip: reading the stored text must give back the same local date-time. Invalid rows
    // are skipped because they have no stored text.
    if (dateTime.isValid())
        QCOMPARE(parseLooseDateTime(stored), std::optional<QDateTime>(dateTime));
}

void TestDateText::unixToDateText_data()
{
    QTest::addColumn<QString>("seconds");
    QTest::addColumn<QString>("hours");
    QTest::addColumn<QString>("expected");

    // The hours argument shifts the instant before the date is taken. The epoch plus 8 hours is
    // 08:00, still January 1.
    QTest::newRow("epoch") << u"0"_s << u"8"_s << u"1970/1/1"_s;
    QTest::newRow("last second of day one") << u"86399"_s << u"0"_s << u"1970/1/1"_s;
    // 57600 s is 16 hours. Adding 8 hours reaches 24:00, which is January 2.
    QTest::newRow("hours carry into next day") << u"57600"_s << u"8"_s << u"1970/1/2"_s;
    QTest::newRow("negative goes back") << u"-1"_s << u"0"_s << u"1969/12/31"_s;
    // 3600 s minus 2 hours is -3600 s, which is 23:00 on the previous day.
    QTest::newRow("negative hours") << u"3600"_s << u"-2"_s << u"1969/12/31"_s;
    QTest::newRow("fraction") << u"86399.9"_s << u"0"_s << u"1970/1/1"_s;
    // 1700000000 s is 22:13:20 UTC on 2023-11-14, so the 8-hour offset moves it into November 15.
    // The next two rows show that a non-numeric or empty hours value adds no offset, and that
    // blanks around the seconds are accepted.
    QTest::newRow("recent") << u"1700000000"_s << u"8"_s << u"2023/11/15"_s;
    QTest::newRow("blanks, hours not numeric") << u" 1700000000 "_s << u"x"_s << u"2023/11/14"_s;
    QTest::newRow("hours empty") << u"1700000000"_s << QString() << u"2023/11/14"_s;
    // A fractional offset counts too: -0.5 hours is -1800 s, which lands on the previous day.
    QTest::newRow("fractional hours") << u"0"_s << u"-0.5"_s << u"1969/12/31"_s;
    // When the seconds are empty, have trailing junk, are infinite or fall outside any date, the
    // result is the fallback date passed as the third argument.
    QTest::newRow("seconds empty") << QString() << u"8"_s << u"2030/6/7"_s;
    QTest::newRow("seconds not numeric") << u"12abc"_s << u"8"_s << u"2030/6/7"_s;
    QTest::newRow("infinity") << u"inf"_s << u"0"_s << u"2030/6/7"_s;
    QTest::newRow("beyond any date") << u"1e300"_s << u"0"_s << u"2030/6/7"_s;
}

void TestDateText::unixToDateText()
{
    QFETCH(QString, seconds);
    QFETCH(QString, hours);
    QFETCH(QString, expected);
    QCOMPARE(UnixToDateText(seconds, hours, QDate(2030, 6, 7)), expected);
}

void TestDateText::correctedTimeText_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected");

    // Each "60" is replaced by "59" wherever it appears, not only in time fields. Inside "1606" it
    // becomes "1596", and "6060" becomes "5959".
    QTest::newRow("minute and second") << u"2026-12-12 10:60:60"_s << u"2026-12-12 10:59:59"_s;
    QTest::newRow("nothing to do") << u"2026-12-12 10:05:03"_s << u"2026-12-12 10:05:03"_s;
    QTest::newRow("adjacent") << u"6060"_s << u"5959"_s;
    QTest::newRow("inside a number") << u"1606"_s << u"1596"_s;
    QTest::newRow("empty") << QString() << QString();
}

void TestDateText::correctedTimeText()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    QCOMPARE(quindo::core::correctedTimeText(text), expected);
}

void TestDateText::storedTimes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("expected"); // "-" for no time

    QTest::newRow("stored form") << u"2026-12-12 10:05:03"_s << u"2026-12-12 10:05:03"_s;
    QTest::newRow("loose form") << u"2026/12/12 9:05"_s << u"2026-12-12 09:05:00"_s;
    QTest::newRow("blanks around") << u" 2026-12-12 10:05:03"_s << u"2026-12-12 10:05:03"_s;
    QTest::newRow("hour before the change") << u"2026-03-29 01:30:00"_s << u"2026-03-29 01:30:00"_s;
    // In the zone set by `storedTimes`, clocks jump from 02:00 to 03:00 on this Sunday, so 02:30
    // does not exist and no time is expected.
    QTest::newRow("skipped hour") << u"2026-03-29 02:30:00"_s << u"-"_s;
    // 02:30 happens twice on this day. The expected value is whatever the formatter gives for that
    // wall time, not a literal string.
    QTest::newRow("repeated hour") << u"2026-10-25 02:30:00"_s
                                   << storedDateTimeText(QDateTime(QDate(2026, 10, 25), QTime(2, 30)));
    QTest::newRow("no such day") << u"2026-02-30 10:00:00"_s << u"-"_s;
    QTest::newRow("second 60") << u"2026-12-12 10:05:60"_s << u"-"_s;
    QTest::newRow("no time") << u"soon"_s << u"-"_s;
}

// Bulk loads take a text in stored form as its own form unless its hour
// has a clock change: the answers are those of reading and writing it.
void TestDateText::storedTimes()
{
    QFETCH(QString, text);
    QFETCH(QString, expected);
    // A zone with daylight saving, written out so that no zone files are
    // needed.
    const QByteArray zone = qgetenv("TZ");
    // qgetenv gives an empty array both when TZ is unset and when it is set to empty. This flag
    // records which case applies, so the restore can unset TZ rather than leave it empty.
    const bool hadZone = qEnvironmentVariableIsSet("TZ");
    // POSIX rule: one hour ahead of UTC in standard time, with summer time from the last Sunday of
    // March to the last Sunday of October at 03:00. In 2026 those are the 29th and the 25th, the
    // dates the rows use.
    qputenv("TZ", "CET-1CEST,M3.5.0,M10.5.0/3");
    // The C library reads TZ again only when tzset is called, so local-time conversions would
    // otherwise keep the old zone.
    tzset();
    // A failing QCOMPARE returns from this slot early. The guard still runs, so the zone is
    // restored on every exit path.
    const auto restore = qScopeGuard([&] {
        if (hadZone)
            qputenv("TZ", zone);
        else
            qunsetenv("TZ");
        tzset();
    });
    // Confirms that the zone is in effect. If it were not, the skipped-hour row would not test
    // anything.
    QVERIFY(!QDateTime(QDate(2026, 3, 29), QTime(2, 30)).isValid());

    const auto parsed = parseLooseDateTime(text);
    // Parsing and then formatting must give the same answer that StoredTimes gives below.
    QCOMPARE(parsed ? storedDateTimeText(*parsed) : u"-"_s, expected);
    StoredTimes times;
    for (int i = 0; i < 2; ++i) // the second from what the first learned of the hour
        QCOMPARE(times.of(text).value_or(u"-"_s), expected);
}

QTEST_GUILESS_MAIN(TestDateText)
#include "tst_datetext.moc"
