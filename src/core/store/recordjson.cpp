/*
 * Builds record JSON text and JavaScript string literals from UTF-16 text. RecordWriter appends
 * records and members either to its own string or to a caller's string. Its only state is whether
 * the next member needs a leading comma, so for each record begin, then add or addNumber, then end
 * must be called in that order. Both kinds of escaping copy unchanged runs as they are and escape
 * only the units that need it. A surrogate is escaped only when it has no partner.
 */
#include "core/store/recordjson.h"

namespace quindo::core {

namespace {

constexpr char16_t HexDigits[] = u"0123456789abcdef";

void appendHex(QString &out, char16_t unit, int digits)
{
    // Writes `digits` hex digits, starting from the most significant nibble: 0x1F with 4 digits
    // gives "001f", and 0x7F with 2 digits gives "7f".
    for (int shift = (digits - 1) * 4; shift >= 0; shift -= 4)
        out.append(QChar(HexDigits[(unit >> shift) & 0xF]));
}

// A surrogate without its partner cannot travel as UTF-8; written as an
// escape it reaches the reader unchanged.
bool isLoneSurrogate(QStringView text, qsizetype i)
{
    const QChar ch = text[i];
    // A high surrogate is lone when it is the last unit or when the next unit is not a low
    // surrogate.
    if (ch.isHighSurrogate())
        return i + 1 >= text.size() || !text[i + 1].isLowSurrogate();
    if (ch.isLowSurrogate())
        return i == 0 || !text[i - 1].isHighSurrogate();
    return false;
}

QStringView shortJsEscape(char16_t unit)
{
    switch (unit) {
    case u'\\':
        return u"\\\\";
    case u'\'':
        return u"\\'";
    case u'\n':
        return u"\\n";
    case u'\r':
        return u"\\r";
    case u'\t':
        return u"\\t";
    // Older engines end a string literal at these line separators.
    case 0x2028:
        return u"\\u2028";
    case 0x2029:
        return u"\\u2029";
    // Any other unit has no short escape. The empty view tells the caller to try its remaining
    // cases.
    default:
        return {};
    }
}

bool needsJsonEscape(char16_t unit)
{
    // Surrogates are flagged here so that the caller can check whether each one has its partner.
    return unit < 0x20 || unit == u'"' || unit == u'\\' || QChar::isSurrogate(unit);
}

} // namespace

RecordWriter::RecordWriter(QString *out)
    : m_out(out)
{ }

RecordWriter &RecordWriter::begin()
{
    QString &out = output();
    // Only the output's emptiness is checked, so a caller's string that already holds any text
    // also gets a comma first.
    if (!out.isEmpty())
        out.append(u',');
    out.append(u'{');
    m_firstMember = true;
    return *this;
}

RecordWriter &RecordWriter::add(QStringView key, QStringView value)
{
    QString &out = output();
    if (!m_firstMember)
        out.append(u',');
    m_firstMember = false;
    out.append(u'"');
    appendJsonEscaped(out, key);
    out.append(u"\":\"");
    appendJsonEscaped(out, value);
    out.append(u'"');
    return *this;
}

RecordWriter &RecordWriter::addNumber(QStringView key, qint64 value)
{
    QString &out = output();
    if (!m_firstMember)
        out.append(u',');
    m_firstMember = false;
    out.append(u'"');
    appendJsonEscaped(out, key);
    out.append(u"\":");
    // The number is written as bare decimal digits with no quotes, such as 42 or -7.
    out.append(QString::number(value));
    return *this;
}

RecordWriter &RecordWriter::end()
{
    output().append(u'}');
    return *this;
}

void appendJsonEscaped(QString &out, QStringView value)
{
    // Copy runs of ordinary characters in one go; most values have no
    // character to escape at all.
    qsizetype runStart = 0;
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t unit = value[i].unicode();
        // A paired surrogate stays in the current run, because its two halves together form a
        // valid character.
        if (!needsJsonEscape(unit) || (QChar::isSurrogate(unit) && !isLoneSurrogate(value, i)))
            continue;
        // The unchanged run is flushed before the escape is written. runStart then moves past the
        // escaped unit.
        out.append(value.mid(runStart, i - runStart));
        runStart = i + 1;
        switch (unit) {
        case u'"':
            out.append(u"\\\"");
            break;
        case u'\\':
            out.append(u"\\\\");
            break;
        case u'\n':
            out.append(u"\\n");
            break;
        case u'\r':
            out.append(u"\\r");
            break;
        case u'\t':
            out.append(u"\\t");
            break;
        case u'\b':
            out.append(u"\\b");
            break;
        case u'\f':
            out.append(u"\\f");
            break;
        default:
            out.append(u"\\u");
            appendHex(out, unit, 4);
            break;
        }
    }
    // Appends the run after the last escape, or the whole value when nothing needed escaping.
    out.append(value.mid(runStart));
}

QString jsSingleQuoted(QStringView value)
{
    QString out;
    out.reserve(value.size() + 2);
    out.append(u'\'');
    for (qsizetype i = 0; i < value.size(); ++i) {
        const char16_t unit = value[i].unicode();
        const QStringView rest = value.mid(i + 1);
        // "</script" would end an HTML script element holding the literal,
        // and "<!--" changes how that element's end is found.
        if (unit == u'<' && rest.startsWith(u'/')) {
            out.append(u"<\\/");
            // The slash has already been written as "\/", so the loop skips over it.
            ++i;
        } else if (unit == u'<' && rest.startsWith(u"!--")) {
            // Only the "<" is replaced, by \x3C. The "!--" after it is copied unchanged in the
            // following steps.
            out.append(u"\\x3C");
        } else if (const QStringView escape = shortJsEscape(unit); !escape.isEmpty()) {
            out.append(escape);
        } else if (unit < 0x20 || unit == 0x7F) {
            out.append(u"\\x");
            appendHex(out, unit, 2);
        } else if (QChar::isSurrogate(unit) && isLoneSurrogate(value, i)) {
            out.append(u"\\u");
            appendHex(out, unit, 4);
        } else {
            out.append(QChar(unit));
        }
    }
    out.append(u'\'');
    return out;
}

} // namespace quindo::core
