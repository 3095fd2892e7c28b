#include "core/store/jsonread.h"

#include <QJsonDocument>
#include <QVarLengthArray>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>

using namespace Qt::StringLiterals;

namespace quindo::core {

namespace {

// Exact name first: the senders' own spelling is the common case and needs
// no scan of the keys.
QJsonObject::const_iterator findMember(const QJsonObject &object, QStringView name)
{
    auto it = object.constFind(name);
    if (it != object.constEnd())
        return it;
    for (it = object.constBegin(); it != object.constEnd(); ++it) {
        if (QStringView(it.key()).compare(name, Qt::CaseInsensitive) == 0)
            return it;
    }
    return object.constEnd();
}

std::optional<QJsonValue> findValue(const QJsonObject &object, QStringView name)
{
    const auto it = findMember(object, name);
    if (it == object.constEnd())
        return std::nullopt;
    return it.value();
}

std::optional<QJsonDocument> parseDocument(QStringView text)
{
    QJsonParseError error{};
    QJsonDocument document = parseJsonText(text, &error);
    if (error.error != QJsonParseError::NoError)
        return std::nullopt;
    return document;
}

// Number to text the way the page's script engine shows it (shortest
// digits that read back to the same double; plain decimal from 1e-6 up to
// 1e21, exponent form outside). Integers the parser kept exactly, such as
// record ids beyond 2^53, are written exactly rather than rounded.
QString numberText(const QJsonValue &value)
{
    const double number = value.toDouble();
    if (std::trunc(number) == number && std::fabs(number) < 9.2e18)
        return QString::number(value.toInteger());
    if (!std::isfinite(number))
        return number > 0 ? u"Infinity"_s : number < 0 ? u"-Infinity"_s : u"NaN"_s;

    char buffer[32];
    const auto result = std::to_chars(std::begin(buffer), std::end(buffer), number, std::chars_format::scientific);
    const std::string_view scientific(buffer, result.ptr - buffer);
    const auto exponentAt = scientific.find('e');
    std::string_view mantissa = scientific.substr(0, exponentAt);
    int exponent = 0;
    std::from_chars(scientific.data() + exponentAt + 1 + (scientific[exponentAt + 1] == '+'),
        scientific.data() + scientific.size(), exponent);

    QString out;
    if (mantissa.front() == '-') {
        out.append(u'-');
        mantissa.remove_prefix(1);
    }
    QString digits;
    for (char c : mantissa) {
        if (c != '.')
            digits.append(QChar(char16_t(c)));
    }
    const int count = int(digits.size());
    const int point = exponent + 1; // digits before the decimal point
    if (count <= point && point <= 21) {
        out.append(digits).append(QString(point - count, u'0'));
    } else if (0 < point && point <= 21) {
        out.append(QStringView(digits).left(point)).append(u'.').append(QStringView(digits).mid(point));
    } else if (-6 < point && point <= 0) {
        out.append(u"0.").append(QString(-point, u'0')).append(digits);
    } else {
        out.append(digits.front());
        if (count > 1)
            out.append(u'.').append(QStringView(digits).mid(1));
        out.append(u'e').append(exponent < 0 ? u'-' : u'+').append(QString::number(std::abs(exponent)));
    }
    return out;
}

std::optional<QJsonArray> listIn(const QJsonObject &object, QStringView listName)
{
    const auto value = findValue(object, listName);
    if (!value)
        return std::nullopt;
    if (value->isArray())
        return value->toArray();
    // Pages send nested data as a text holding JSON; a list may come so too.
    if (value->isString()) {
        const auto document = parseDocument(value->toString());
        if (document && document->isArray())
            return document->array();
    }
    return std::nullopt;
}

} // namespace

QJsonDocument parseJsonText(QStringView text, QJsonParseError *error)
{
    // Inside string values, every character outside ASCII goes to the
    // parser as a \uXXXX escape, which it decodes to exactly that code unit.
    // Outside strings the text is left as it is (a leading byte order mark
    // of the whole document is still skipped, anything else still fails).
    // Only a U+FEFF or a lone surrogate needs this; other text goes as UTF-8.
    bool plain = true;
    for (qsizetype i = 0; i < text.size() && plain; ++i) {
        const char16_t unit = text[i].unicode();
        if (unit < 0xD800)
            continue;
        if (unit == 0xFEFF || QChar::isLowSurrogate(unit))
            plain = false;
        else if (QChar::isHighSurrogate(unit))
            plain = i + 1 < text.size() && text[i + 1].isLowSurrogate() && (++i, true);
    }
    if (plain)
        return QJsonDocument::fromJson(text.toUtf8(), error);

    static constexpr char hex[] = "0123456789abcdef";
    QByteArray bytes;
    bytes.reserve(text.size() + text.size() / 2);
    bool inString = false;
    bool escaped = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t unit = text[i].unicode();
        if (inString && unit >= 0x80 && !escaped) {
            bytes += "\\u";
            for (int shift = 12; shift >= 0; shift -= 4)
                bytes += hex[(unit >> shift) & 0xF];
            escaped = false;
            continue;
        }
        if (unit >= 0x80) {
            // Outside a string, or after a backslash: passed on unchanged, for
            // the parser to refuse as it always did.
            escaped = false;
            if (QChar::isHighSurrogate(unit) && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
                bytes += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                bytes += text.mid(i, 1).toUtf8();
            }
            continue;
        }
        if (inString) {
            if (escaped)
                escaped = false;
            else if (unit == u'\\')
                escaped = true;
            else if (unit == u'"')
                inString = false;
        } else if (unit == u'"') {
            inString = true;
        }
        bytes += char(unit);
    }
    return QJsonDocument::fromJson(bytes, error);
}

JsonObject::JsonObject(QJsonObject object)
    : m_object(std::move(object))
{ }

std::optional<JsonObject> JsonObject::parse(QStringView text)
{
    const auto document = parseDocument(text);
    if (!document || !document->isObject())
        return std::nullopt;
    return JsonObject(document->object());
}

bool JsonObject::contains(QStringView name) const
{
    return findMember(m_object, name) != m_object.constEnd();
}

std::optional<QJsonValue> JsonObject::value(QStringView name) const
{
    return findValue(m_object, name);
}

std::optional<QString> JsonObject::text(QStringView name) const
{
    const auto value = findValue(m_object, name);
    if (!value)
        return std::nullopt;
    return jsonValueText(*value);
}

QString JsonObject::textOr(QStringView name, const QString &fallback) const
{
    return text(name).value_or(fallback);
}

std::optional<JsonObject> JsonObject::object(QStringView name) const
{
    const auto value = findValue(m_object, name);
    if (!value)
        return std::nullopt;
    if (value->isObject())
        return JsonObject(value->toObject());
    if (value->isString())
        return parse(value->toString());
    return std::nullopt;
}

QString jsonValueText(const QJsonValue &value)
{
    switch (value.type()) {
    case QJsonValue::String:
        return value.toString();
    case QJsonValue::Double:
        return numberText(value);
    case QJsonValue::Bool:
        return value.toBool() ? u"true"_s : u"false"_s;
    case QJsonValue::Object:
        return QString::fromUtf8(QJsonDocument(value.toObject()).toJson(QJsonDocument::Compact));
    case QJsonValue::Array:
        return QString::fromUtf8(QJsonDocument(value.toArray()).toJson(QJsonDocument::Compact));
    case QJsonValue::Null:
    case QJsonValue::Undefined:
        break;
    }
    return {};
}

void readLetterMembers(const JsonObject &object, QStringView letters, QString *texts)
{
    // Found exactly, or still to be looked for in other case.
    QVarLengthArray<bool, 32> found(letters.size(), false);
    const QJsonObject &raw = object.raw();
    for (auto it = raw.constBegin(); it != raw.constEnd(); ++it) {
        const QString key = it.key();
        if (key.size() != 1)
            continue;
        const qsizetype index = letters.indexOf(key.at(0));
        if (index >= 0 && !found[index]) {
            texts[index] = jsonValueText(it.value());
            found[index] = true;
        }
    }
    for (qsizetype i = 0; i < letters.size(); ++i) {
        if (!found[i])
            texts[i] = object.textOr(letters.sliced(i, 1));
    }
}

QString jsonItemText(const QJsonArray &list, qsizetype index)
{
    return index < list.size() ? jsonValueText(list.at(index)) : QString();
}

JsonList::JsonList(QStringView text, QStringView listName)
{
    if (const auto object = JsonObject::parse(text))
        m_entries = listIn(object->raw(), listName).value_or(QJsonArray());
}

JsonList::JsonList(const JsonObject &object, QStringView listName)
    : m_entries(listIn(object.raw(), listName).value_or(QJsonArray()))
{ }

int JsonList::length() const
{
    return int(std::min<qsizetype>(m_entries.size(), std::numeric_limits<int>::max()));
}

QString JsonList::field(int index, QStringView name) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    const QJsonValue entry = m_entries.at(index);
    if (!entry.isObject())
        return {};
    const auto value = findValue(entry.toObject(), name);
    return value ? jsonValueText(*value) : QString();
}

JsonObject JsonList::entry(int index) const
{
    if (index < 0 || index >= m_entries.size())
        return {};
    return JsonObject(m_entries.at(index).toObject());
}

} // namespace quindo::core
