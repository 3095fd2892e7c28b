#pragma once

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QJsonValue>
#include <QString>
#include <QStringView>

#include <array>
#include <cstddef>
#include <optional>

namespace quindo::core {

// Reading of the JSON texts that the page and the service send.
//
// Object style: members are found by name ignoring case (an exact match
// wins), and their values are read as the page's script would show them as
// text. A missing member is a failure of the one step that reads it, so
// lookups answer std::optional.
class JsonObject
{
public:
    JsonObject() = default;
    explicit JsonObject(QJsonObject object);

    // nullopt when the text is not a JSON object.
    static std::optional<JsonObject> parse(QStringView text);

    bool contains(QStringView name) const;
    std::optional<QJsonValue> value(QStringView name) const;
    // The member as text: strings as they are, numbers in plain decimal
    // ("7", "1.5", "10000000000"; exponent form only below 1e-6 or from
    // 1e21 as script shows them), booleans "true"/"false", null as "",
    // objects and arrays as compact JSON. nullopt when missing.
    std::optional<QString> text(QStringView name) const;
    // The member as text, or `fallback` when missing.
    QString textOr(QStringView name, const QString &fallback = QString()) const;
    // A member that is itself an object, or a text holding a JSON object
    // (pages send nested data such as JData that way).
    std::optional<JsonObject> object(QStringView name) const;

    const QJsonObject &raw() const { return m_object; }

private:
    QJsonObject m_object;
};

// Parses JSON text exactly: every character of a string value comes back as
// it was written, a leading U+FEFF and lone surrogates included (handed to
// the parser as UTF-8, those would be dropped or replaced).
QJsonDocument parseJsonText(QStringView text, QJsonParseError *error = nullptr);

// Text form of one JSON value as described for JsonObject::text.
QString jsonValueText(const QJsonValue &value);
// The same for item `index` of a list (the arguments of a page call);
// empty past its end.
QString jsonItemText(const QJsonArray &list, qsizetype index);

// The members of `object` named by the single letters of `letters`, in
// that order, read in one walk over it (bulk loads read thousands of
// entries): a name written in other case is looked for only when the
// exact one is missing, and a member the object lacks is an empty text, as
// list reading gives it. `texts` has one place for each letter.
void readLetterMembers(const JsonObject &object, QStringView letters, QString *texts);

template<std::size_t Size>
std::array<QString, Size - 1> letterMembers(const JsonObject &object, const char16_t (&letters)[Size])
{
    std::array<QString, Size - 1> texts;
    readLetterMembers(object, QStringView(letters, qsizetype(Size - 1)), texts.data());
    return texts;
}

// List style: the entries of one list member of a JSON object (for example
// the "datalist" of {"datalist":[{...},{...}]}), read by index and field.
// The list member is found like an object member and may also be a text
// holding a JSON array. A text that does not parse, or has no such list,
// is an empty list. An entry that is not an object has no fields.
class JsonList
{
public:
    JsonList() = default;
    JsonList(QStringView text, QStringView listName);
    JsonList(const JsonObject &object, QStringView listName);

    // The number of entries, however many (not cut to a 16-bit count:
    // entries past 32767 would be lost).
    int length() const;
    // The field of entry i as text; "" when the entry lacks it or i is out
    // of range.
    QString field(int index, QStringView name) const;
    JsonObject entry(int index) const;

private:
    QJsonArray m_entries;
};

} // namespace quindo::core
