#pragma once

#include <QStringView>
#include <QVariant>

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

} // namespace quindo::core
