#pragma once

#include <QString>
#include <QStringView>

#include <utility>

namespace quindo::core {

// Writes record JSON: {"key":"value",...} with every value as a JSON
// string, keys in the order they are added, no blanks. Ordinary values are
// written unchanged; a double quote, backslash or control character is
// escaped as JSON requires, so the page always receives valid JSON.
class RecordWriter
{
public:
    // Writes into a string of its own, or appends to `out`, which must
    // outlive the writer.
    RecordWriter() = default;
    explicit RecordWriter(QString *out);

    // Starts a record; when the output already holds records, a ","
    // separates them.
    RecordWriter &begin();
    RecordWriter &add(QStringView key, QStringView value);
    // A member whose value is a bare number (some records carry one).
    RecordWriter &addNumber(QStringView key, qint64 value);
    RecordWriter &end();

    const QString &text() const { return m_out ? *m_out : m_own; }
    QString take() { return std::move(output()); }

private:
    QString &output() { return m_out ? *m_out : m_own; }

    QString m_own;
    // Null when writing into m_own, so that a copied writer never points
    // into the string of the writer it was copied from.
    QString *m_out = nullptr;
    bool m_firstMember = true;
};

// Appends `value` to `out` escaped for a JSON string (without quotes).
void appendJsonEscaped(QString &out, QStringView value);

// A JavaScript string literal in single quotes whose value is `value`:
// quotes, backslashes, line breaks, U+2028/U+2029 and other control
// characters are escaped; every other character stands as it is, except
// that "</" and "<!--" are broken up so the literal cannot end or confuse
// an HTML script element it is written into.
QString jsSingleQuoted(QStringView value);

} // namespace quindo::core
