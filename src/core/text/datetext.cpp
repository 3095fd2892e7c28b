/*
 * Parses and writes the date and time texts. A small cursor, Reader, walks the loose forms field
 * by field for parseLooseDateTime, and hand-built writers produce the stored form "yyyy-MM-dd
 * HH:mm:ss" and the local form "yyyy/M/d H:mm:ss" through appendNumber. StoredTimes sits between
 * the two for bulk loads: a text already in the exact stored form is returned unchanged when its
 * hour is steady in local time, a fact it caches per hour; any other text goes through the full
 * parse and rewrite. UnixToDateText does plain day arithmetic from the epoch and falls back to the
 * caller's date on unusable input.
 */
#include "core/text/datetext.h"

#include <cmath>

using namespace Qt::StringLiterals;

namespace quindo::core {

namespace {

bool isBlank(QChar ch)
{
    return ch == u' ' || ch == u'\t';
}

// Reads the loose forms left to right; every read either consumes what it
// asked for or leaves the position where it was.
class Reader
{
public:
    explicit Reader(QStringView text)
        : m_text(text)
    { }

    bool atEnd() const { return m_pos >= m_text.size(); }

    // Reads at most maxDigits digits and accepts only when at least minDigits were seen; a short
    // read leaves the position where it was. With "2026-" and (4, 4) it answers 2026 and stops at
    // '-', and with "9:05" and (1, 2) it takes 9 and stops at ':'.
    std::optional<int> number(int minDigits, int maxDigits)
    {
        int value = 0;
        int count = 0;
        while (count < maxDigits && m_pos + count < m_text.size()) {
            const char16_t c = m_text[m_pos + count].unicode();
            if (c < u'0' || c > u'9')
                break;
            value = value * 10 + (c - u'0');
            ++count;
        }
        if (count < minDigits)
            return std::nullopt;
        m_pos += count;
        return value;
    }

    bool accept(QChar ch)
    {
        if (atEnd() || m_text[m_pos] != ch)
            return false;
        ++m_pos;
        return true;
    }

    // Answers how many spaces or tabs it passed, so a caller can require at least one.
    int skipBlanks()
    {
        const qsizetype start = m_pos;
        while (!atEnd() && isBlank(m_text[m_pos]))
            ++m_pos;
        return int(m_pos - start);
    }

    void skipDigits()
    {
        while (!atEnd() && m_text[m_pos] >= u'0' && m_text[m_pos] <= u'9')
            ++m_pos;
    }

private:
    QStringView m_text;
    qsizetype m_pos = 0;
};

// Hour and minute are required, and the seconds default to 0. "9:05" gives 09:05:00 and
// "9:05:03.25" gives 09:05:03, but "9:05:03." fails, because a fraction needs at least one digit.
std::optional<QTime> readTime(Reader &reader)
{
    const auto hour = reader.number(1, 2);
    if (!hour || !reader.accept(u':'))
        return std::nullopt;
    const auto minute = reader.number(1, 2);
    if (!minute)
        return std::nullopt;
    int second = 0;
    if (reader.accept(u':')) {
        const auto read = reader.number(1, 2);
        if (!read)
            return std::nullopt;
        second = *read;
        // Fractions of a second are sent by some pages and mean nothing here.
        if (reader.accept(u'.')) {
            if (!reader.number(1, 1))
                return std::nullopt;
            reader.skipDigits();
        }
    }
    if (!QTime::isValid(*hour, *minute, second))
        return std::nullopt;
    return QTime(*hour, *minute, second);
}

// Collects the digits least significant first, pads with zeros up to `width`, then writes the
// digits back in order: (7, 2) gives "07", (2026, 4) gives "2026", and (12, 1) gives "12".
void appendNumber(QString &out, int value, int width)
{
    if (value < 0) {
        out.append(u'-');
        value = -value;
    }
    char16_t digits[10];
    int count = 0;
    do {
        digits[count++] = char16_t(u'0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (int i = count; i < width; ++i)
        out.append(u'0');
    while (count > 0)
        out.append(QChar(digits[--count]));
}

// Blanks around the number are dropped; infinities and NaN count as not numeric.
std::optional<double> numberIn(QStringView text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace

std::optional<QDateTime> parseLooseDateTime(QStringView text)
{
    Reader reader(text.trimmed());
    const auto year = reader.number(4, 4);
    if (!year)
        return std::nullopt;
    // The separator found after the year must appear again after the month, so "2026-12/12" fails.
    QChar separator;
    if (reader.accept(u'-'))
        separator = u'-';
    else if (reader.accept(u'/'))
        separator = u'/';
    else
        return std::nullopt;
    const auto month = reader.number(1, 2);
    if (!month || !reader.accept(separator))
        return std::nullopt;
    const auto day = reader.number(1, 2);
    if (!day)
        return std::nullopt;

    QTime time(0, 0);
    if (!reader.atEnd()) {
        // Only 'T' or at least one blank may lead into the time: "2026-12-129:05" fails, because
        // the day reads as "12" and no blank follows it.
        if (!reader.accept(u'T') && reader.skipBlanks() == 0)
            return std::nullopt;
        const auto read = readTime(reader);
        if (!read)
            return std::nullopt;
        time = *read;
    }
    if (!reader.atEnd())
        return std::nullopt;

    // The date's validity is checked only after the whole text has been read: "2023-02-29" parses
    // to the end and then fails here.
    const QDate date(*year, *month, *day);
    if (!date.isValid())
        return std::nullopt;
    QDateTime dateTime(date, time, Qt::LocalTime);
    // A local time skipped by a daylight-saving change does not exist.
    if (!dateTime.isValid())
        return std::nullopt;
    return dateTime;
}

namespace {

// Days since the epoch of the calendar times 24 plus the hour, for a valid
// time written exactly in the stored form.
std::optional<qint64> storedFormHour(QStringView text)
{
    // The text must be exactly 19 characters long, with '-', '-', ' ', ':', ':' at positions 4, 7,
    // 10, 13 and 16. "2026-12-12 09:05:03" answers the Julian day of 2026-12-12 times 24, plus 9.
    if (text.size() != 19 || text[4] != u'-' || text[7] != u'-' || text[10] != u' ' || text[13] != u':'
        || text[16] != u':') {
        return std::nullopt;
    }
    const auto number = [&text](int from, int length) {
        int value = 0;
        for (int i = from; i < from + length; ++i) {
            if (text[i].unicode() < u'0' || text[i].unicode() > u'9')
                return -1;
            value = value * 10 + (text[i].unicode() - u'0');
        }
        return value;
    };
    const QDate date(number(0, 4), number(5, 2), number(8, 2));
    const int hour = number(11, 2);
    const int minute = number(14, 2);
    const int second = number(17, 2);
    if (!date.isValid() || hour < 0 || hour > 23 || minute < 0 || minute > 59 || second < 0 || second > 59)
        return std::nullopt;
    return date.toJulianDay() * 24 + hour;
}

// Whether every local time of that hour exists once and keeps its text.
bool steadyHour(qint64 hour)
{
    // The first and last seconds of the hour must exist, share one UTC offset, and the first must
    // keep its date and hour; an hour that a clock change skips or splits fails, so its texts take
    // the full parse.
    const QDate date = QDate::fromJulianDay(hour / 24);
    const QDateTime first(date, QTime(int(hour % 24), 0), Qt::LocalTime);
    const QDateTime last(date, QTime(int(hour % 24), 59, 59), Qt::LocalTime);
    return first.isValid() && last.isValid() && first.offsetFromUtc() == last.offsetFromUtc()
        && first.date() == date && first.time().hour() == int(hour % 24);
}

} // namespace

std::optional<QString> StoredTimes::of(const QString &text)
{
    if (const auto hour = storedFormHour(text)) {
        // Each hour key is checked against the time zone once per StoredTimes instance, and the
        // answer is kept for later texts.
        auto steady = m_steadyHours.constFind(*hour);
        if (steady == m_steadyHours.cend())
            steady = m_steadyHours.insert(*hour, steadyHour(*hour));
        if (*steady)
            return text;
    }
    // Any other form, or a stored-form text in an unsteady hour, is parsed and rewritten; a text
    // that does not parse gives nullopt.
    const auto time = parseLooseDateTime(text);
    if (!time)
        return std::nullopt;
    return storedDateTimeText(*time);
}

// Built by hand rather than with a format string: these run once per row
// of lists that can hold thousands of rows.
QString storedDateTimeText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    // The time is converted to local time first, so a UTC input is written as local clock text.
    const QDateTime local = dateTime.toLocalTime();
    const QDate date = local.date();
    const QTime time = local.time();
    QString out;
    out.reserve(19);
    appendNumber(out, date.year(), 4);
    out.append(u'-');
    appendNumber(out, date.month(), 2);
    out.append(u'-');
    appendNumber(out, date.day(), 2);
    out.append(u' ');
    appendNumber(out, time.hour(), 2);
    out.append(u':');
    appendNumber(out, time.minute(), 2);
    out.append(u':');
    appendNumber(out, time.second(), 2);
    return out;
}

QString localDateTimeText(const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return {};
    const QDateTime local = dateTime.toLocalTime();
    const QTime time = local.time();
    QString out = localDateText(local.date());
    out.append(u' ');
    // A width of 1 drops the hour's leading zero: 09:05:03 is written as "9:05:03".
    appendNumber(out, time.hour(), 1);
    out.append(u':');
    appendNumber(out, time.minute(), 2);
    out.append(u':');
    appendNumber(out, time.second(), 2);
    return out;
}

QString localDateText(const QDate &date)
{
    if (!date.isValid())
        return {};
    QString out;
    out.reserve(10);
    appendNumber(out, date.year(), 4);
    out.append(u'/');
    // Month and day use a width of 1, so 2026-03-07 becomes "2026/3/7".
    appendNumber(out, date.month(), 1);
    out.append(u'/');
    appendNumber(out, date.day(), 1);
    return out;
}

QString UnixToDateText(QStringView seconds, QStringView hours, const QDate &today)
{
    const auto secondsValue = numberIn(seconds);
    if (!secondsValue)
        return localDateText(today);
    // A plain calendar count from the epoch: the offset is the caller's
    // `hours`, never the machine's time zone.
    const double total = *secondsValue + numberIn(hours).value_or(0.0) * 3600.0;
    const double days = std::floor(total / 86400.0);
    // Beyond the years a date text can show the value is as good as absent.
    constexpr double MaxDays = 3000000.0;
    // Bounds the double before it is cast to qint64; 3,000,000 days is roughly 8,200 years either
    // side of 1970.
    if (std::fabs(days) > MaxDays)
        return localDateText(today);
    const QDate date = QDate(1970, 1, 1).addDays(qint64(days));
    // Years outside 1 to 9999 fall back to today's date, just as non-numeric seconds do.
    if (date.year() < 1 || date.year() > 9999)
        return localDateText(today);
    return localDateText(date);
}

QString correctedTimeText(QString text)
{
    // A text without "60" comes back as it is, uncopied.
    text.replace(u"60"_s, u"59"_s);
    // Every "60" is replaced wherever it stands: "12:60:60" becomes "12:59:59".
    return text;
}

} // namespace quindo::core
