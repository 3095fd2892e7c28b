#pragma once

#include <QString>

namespace quindo::windowkit {

// Text of the page or of a caller as a plain-text label shows it: CR LF and
// lone CR become line breaks. Nothing in it is read as markup.
QString plainDisplayText(const QString &text);

} // namespace quindo::windowkit
