#pragma once

#include <QString>
#include <QStringView>

namespace quindo::alerts {

// The texts of the page's messages as the conversation prompt shows them.

// StripTags: removes every "<" with the first ">" after it and what stands
// between. A ">" with no "<" before it stays, as does a "<" with no ">"
// after it, so the removal ends on every text and never makes it longer.
[[nodiscard]] QString StripTags(QStringView text);

// The cleaning of a message for the prompt: from the first "color:#" on
// (when there is one), after the first ">", before the first "</span>"
// (when there is one), without tags.
[[nodiscard]] QString cleanMessageText(const QString &neirong);

// A text longer than 12 characters becomes its first 11 and "..".
// A character made of two UTF-16 units is never cut in half.
[[nodiscard]] QString shortenForPrompt(const QString &text);

// The number a page value stands for, as the page's numbers have always been
// read: the leading number after blanks ("1", " 2 ", "3abc"), 0 without one.
[[nodiscard]] double leadingNumber(QStringView text);

} // namespace quindo::alerts
