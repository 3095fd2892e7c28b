/*
 * Creates WebEngine views and connects the sync bridge to their pages. attachSyncBridge injects
 * the bridge script into every frame at document creation, replacing any earlier copy by name,
 * then routes the page's prompts to the bridge.
 */
#include "webenginebrowser.h"

#include "platform/syncbridge.h"
#include "platform/webenginehtmlview.h"
#include "platform/webenginepage.h"

#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace quindo::platform {

using namespace Qt::StringLiterals;

std::unique_ptr<HtmlView> WebEngineBrowser::createView(QWidget *parentWidget, SyncBridge *bridge)
{
    auto view = std::make_unique<WebEngineHtmlView>(parentWidget);
    if (bridge)
        attachSyncBridge(*bridge, *view->page());
    return view;
}

void WebEngineBrowser::clearHttpCache()
{
    QWebEngineProfile::defaultProfile()->clearHttpCache();
}

void attachSyncBridge(SyncBridge &bridge, WebEnginePage &page)
{
    QWebEngineScript script;
    script.setName(u"quindo-bridge"_s);
    script.setInjectionPoint(QWebEngineScript::DocumentCreation);
    script.setWorldId(QWebEngineScript::MainWorld);
    script.setRunsOnSubFrames(true);
    // The script is built once here, so operations added after attaching are missing from it.
    script.setSourceCode(bridge.pageScript());
    QWebEngineScriptCollection &scripts = page.scripts();
    for (const QWebEngineScript &old : scripts.find(script.name()))
        scripts.remove(old);
    scripts.insert(script);
    page.setPromptHandler(&bridge);
}

} // namespace quindo::platform
