/*
 * Routes core page access to an HtmlView: value writes become element property sets and scripts
 * run later as JavaScript, while reads always come back empty.
 */
#include "viewpageaccess.h"

#include "htmlview.h"

namespace quindo::platform {

std::optional<QString> ViewPageAccess::elementValue(const QString &)
{
    return std::nullopt;
}

void ViewPageAccess::setElementValue(const QString &nameOrId, const QString &value)
{
    m_view.setElementProperty(nameOrId, ElementProperty::Value, value);
}

void ViewPageAccess::runScript(const QString &code, core::ScriptLanguage language)
{
    m_view.runScript(core::scriptStatement(code, language), ScriptLanguage::JavaScript);
}

} // namespace quindo::platform
