/*
 * Converts between request texts, bound SQL values and the texts of record JSON, and cuts long
 * texts without splitting a surrogate pair.
 */
#include "core/store/sqlvalue.h"

#include <QString>

#include <cmath>

namespace quindo::core {

std::optional<QVariant> sqlNumber(QStringView text)
{
    const QStringView trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    bool ok = false;
    // Integers are tried first, so "12" binds as a 64-bit integer. Only texts such as "3.5" become
    // doubles.
    const qlonglong whole = trimmed.toLongLong(&ok);
    if (ok)
        return QVariant(whole);
    const double number = trimmed.toDouble(&ok);
    // A text that the double parse accepts but that gives no finite number is refused.
    if (ok && std::isfinite(number))
        return QVariant(number);
    return std::nullopt;
}

std::optional<QVariant> sqlNumberOrNull(QStringView text)
{
    if (text.trimmed().isEmpty())
        return QVariant();
    return sqlNumber(text);
}

QString sqlValueText(const QVariant &value)
{
    if (value.isNull())
        return {};
    switch (value.typeId()) {
    case QMetaType::Double: {
        const double number = value.toDouble();
        // A whole double below 1e15 loses its decimal point, so 3.0 gives "3". Other doubles get
        // up to 15 significant digits, so 2.5 gives "2.5".
        if (std::trunc(number) == number && std::abs(number) < 1e15)
            return QString::number(qint64(number));
        return QString::number(number, 'g', 15);
    }
    default:
        return value.toString();
    }
}

QString cappedText(const QString &text, qsizetype maxChars)
{
    if (text.size() <= maxChars)
        return text;
    if (maxChars <= 0)
        return QStringLiteral("");
    // When the last kept unit is a high surrogate, it is dropped along with its partner. For
    // example, "ab" followed by a two-unit emoji, capped at 3, gives "ab".
    const qsizetype end = text.at(maxChars - 1).isHighSurrogate() ? maxChars - 1 : maxChars;
    return text.left(end);
}

QVariant cappedText(const QVariant &value, qsizetype maxChars)
{
    if (value.typeId() != QMetaType::QString)
        return value;
    const QString *text = static_cast<const QString *>(value.constData());
    // A text that is already short enough returns the value itself, with no new string made.
    if (text->size() <= maxChars)
        return value;
    return cappedText(*text, maxChars);
}

void capTexts(QVariantList &values, qsizetype maxChars)
{
    for (QVariant &value : values)
        value = cappedText(value, maxChars);
}

} // namespace quindo::core
