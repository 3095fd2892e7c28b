#pragma once

#include <QStringView>
#include <QVariant>
#include <QVariantList>

#include <optional>

namespace quindo::core {

// A value the store's statements write bare (a number): the text as an
// integer or a decimal number, or nullopt when it is not a number, which
// fails the statement as a malformed number would.
std::optional<QVariant> sqlNumber(QStringView text);

// Like sqlNumber, but an empty text is a null value.
std::optional<QVariant> sqlNumberOrNull(QStringView text);

// The text form of a column value as record JSON carries it: null gives
// "", whole numbers have no decimal point.
QString sqlValueText(const QVariant &value);

// The longest texts the store keeps, so that a broken or hostile answer
// cannot fill the store and the page with one value: an ordinary field (a
// name, a time, a page address …), and a chat text (one day's record of a
// conversation, which may hold long messages).
constexpr qsizetype MaxFieldChars = 8192;
constexpr qsizetype MaxChatChars = 1024 * 1024;

// The text cut to at most `maxChars` characters, never between the two
// halves of a character.
QString cappedText(const QString &text, qsizetype maxChars);
// The value with a text in it cut so; other values as they are.
QVariant cappedText(const QVariant &value, qsizetype maxChars);
// Cuts every text of a row of values so.
void capTexts(QVariantList &values, qsizetype maxChars = MaxFieldChars);

} // namespace quindo::core
