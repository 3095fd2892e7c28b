#pragma once

#include "core/result.h"

#include <QObject>

#include <memory>

class QWidget;

namespace quindo::platform {

class HtmlView;
class SyncBridge;

// The embedded browser engine: what makes views on it.
class BrowserEngine
{
public:
    virtual ~BrowserEngine() = default;

    // A view with a page of its own, its widget a child of parentWidget (a
    // hidden window when null). With a bridge, every document the page loads
    // gets the client object and the page's prompt() goes to the bridge,
    // which must outlive the view.
    virtual std::unique_ptr<HtmlView> createView(QWidget *parentWidget, SyncBridge *bridge) = 0;
    // Empties the engine's HTTP cache.
    virtual void clearHttpCache() = 0;
};

// Where the client's views find the engine. Loading the engine and setting
// up its graphics takes a noticeable moment, so the program shows its first
// window before it loads the engine and hands it over here; views made
// before then wait for it (see LazyHtmlView).
class Browser : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~Browser() override;

    // Null until the engine is set.
    BrowserEngine *engine() const { return m_engine.get(); }
    // Takes the engine; once only. Emits engineReady.
    void setEngine(std::unique_ptr<BrowserEngine> engine);

Q_SIGNALS:
    void engineReady();

private:
    std::unique_ptr<BrowserEngine> m_engine;
};

// Loads the engine's module from beside the program.
core::Result<std::unique_ptr<BrowserEngine>> loadBrowserEngine();

// The module's entry point: makes the engine.
using CreateBrowserEngine = BrowserEngine *(*)();
inline constexpr char CreateBrowserEngineSymbol[] = "quindo_create_browser_engine";
inline constexpr char BrowserModuleName[] = "quindo_browser";

} // namespace quindo::platform
