#pragma once

#include "core/bridge/pageaccess.h"

namespace quindo::platform {

class HtmlView;

// The page as the client reaches it outside a call of the page (timers,
// window events): writes and scripts go to the view and run a moment later.
// Element values cannot be read synchronously this way, so elementValue
// answers nullopt; read them through HtmlView::elementProperty instead.
class ViewPageAccess final : public core::PageAccess
{
public:
    explicit ViewPageAccess(HtmlView &view) : m_view(view) { }

    std::optional<QString> elementValue(const QString &nameOrId) override;
    void setElementValue(const QString &nameOrId, const QString &value) override;
    void runScript(const QString &code, core::ScriptLanguage language) override;

private:
    HtmlView &m_view;
};

} // namespace quindo::platform
