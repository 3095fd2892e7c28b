#include "platform/htmlview.h"

#include <QRegularExpression>

namespace quindo::platform {

QString toJavaScript(const QString &code, ScriptLanguage language)
{
    if (language == ScriptLanguage::JavaScript)
        return code;

    // A VBScript statement that is only a procedure name calls it; JavaScript
    // would merely evaluate the name, so the call is made explicit.
    static const QRegularExpression bareCall(
        QStringLiteral(R"(^\s*([\p{L}_][\p{L}\p{N}_]*(?:\.[\p{L}_][\p{L}\p{N}_]*)*)\s*(?:\(\s*\))?\s*$)"),
        QRegularExpression::UseUnicodePropertiesOption);
    const QRegularExpressionMatch match = bareCall.match(code);
    if (match.hasMatch())
        return match.captured(1) + QStringLiteral("()");
    return code;
}

} // namespace quindo::platform
