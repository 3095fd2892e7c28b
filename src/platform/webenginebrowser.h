#pragma once

#include "platform/browserengine.h"

namespace quindo::platform {

class SyncBridge;
class WebEnginePage;

// The browser engine on Qt WebEngine, with the default profile.
class WebEngineBrowser final : public BrowserEngine
{
public:
    // Views are WebEngineHtmlViews with pages of their own.
    std::unique_ptr<HtmlView> createView(QWidget *parentWidget, SyncBridge *bridge) override;
    void clearHttpCache() override;
};

// Installs the bridge's client object into every document the page loads
// from now on and hands it the page's prompt() calls. Add the operations
// first; attaching again replaces the earlier object.
void attachSyncBridge(SyncBridge &bridge, WebEnginePage &page);

} // namespace quindo::platform
