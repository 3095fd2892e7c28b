#include "core/bridge/pageaccess.h"

#include <QRegularExpression>

namespace quindo::core {

QString scriptStatement(const QString &code, ScriptLanguage language)
{
    if (language == ScriptLanguage::JavaScript)
        return code;
    // A bare (possibly dotted) name, with or without empty parentheses, is
    // a call of that function without arguments.
    static const QRegularExpression bareName(
        QStringLiteral(R"(^\s*([A-Za-z_$][\w$]*(?:\.[A-Za-z_$][\w$]*)*)\s*(?:\(\s*\))?\s*;?\s*$)"));
    const QRegularExpressionMatch match = bareName.match(code);
    if (match.hasMatch())
        return match.captured(1) + u"()";
    return code;
}

} // namespace quindo::core
