/*
 * Stands in a window's layout as a bare container widget and makes the browser engine's view
 * inside it only once the engine exists and a view is wanted. The constructor either defers to the
 * event loop or waits for Browser::engineReady, and engineReady calls ensureView for an eager view
 * or a held navigation. ensureView copies the remembered silent and drop settings onto the new
 * view, puts its widget in the container's layout, re-emits its signals as this object's own and
 * hands it any held URL. Until then reads answer nullopt from the event loop and writes are
 * dropped. release hands the view to deferred deletion, so the next navigation builds a fresh one.
 */
#include "lazyhtmlview.h"

#include "browserengine.h"

#include <QTimer>
#include <QVBoxLayout>
#include <QWidget>

namespace quindo::platform {

using namespace Qt::StringLiterals;

LazyHtmlView::LazyHtmlView(Browser &browser, QWidget *parentWidget, SyncBridge *bridge, Start start,
                           QObject *parent)
    : HtmlView(parent)
    , m_browser(browser)
    , m_bridge(bridge)
    , m_start(start)
    , m_container(new QWidget(parentWidget))
{
    // Zero margins and spacing let the engine's widget fill the container exactly, so the geometry
    // set through setGeometry is the page's own.
    auto *layout = new QVBoxLayout(m_container);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    // An engine already there is used once control is back in the event
    // loop, after the owner has set the view and its bridge up.
    if (m_browser.engine())
        QTimer::singleShot(0, this, &LazyHtmlView::engineReady);
    else
        connect(&m_browser, &Browser::engineReady, this, &LazyHtmlView::engineReady);
}

LazyHtmlView::~LazyHtmlView()
{
    // The engine's view goes before its container, which would otherwise
    // delete the view's widget under it.
    m_view.reset();
    // m_container is a QPointer: if the parent widget already deleted the container, data() is
    // null and the delete does nothing.
    delete m_container.data();
}

QWidget *LazyHtmlView::viewWidget() const
{
    return m_container.data();
}

void LazyHtmlView::engineReady()
{
    // An OnNavigation view with no held URL is not built here; it waits for navigate.
    if (m_start == Start::Eager || !m_pendingUrl.isEmpty())
        (void)ensureView();
}

bool LazyHtmlView::ensureView()
{
    // Repeated calls, such as engineReady followed by navigate, build one view only.
    if (m_view)
        return true;
    BrowserEngine *engine = m_browser.engine();
    // Without an engine nothing happens; a held URL stays in m_pendingUrl until engineReady calls
    // again.
    if (!engine)
        return false;
    m_view = engine->createView(m_container, m_bridge);
    // Settings made while no view existed are carried over, so setSilent and setDropEnabled called
    // early are not lost.
    m_view->setSilent(m_silent);
    m_view->setDropEnabled(m_dropEnabled);
    if (QWidget *inner = m_view->viewWidget())
        m_container->layout()->addWidget(inner);
    // Callers connect once to this object whether or not the engine's view exists yet; release
    // cuts these links again.
    connect(m_view.get(), &HtmlView::documentComplete, this, &HtmlView::documentComplete);
    connect(m_view.get(), &HtmlView::windowCloseRequested, this, &HtmlView::windowCloseRequested);
    connect(m_view.get(), &HtmlView::mousePressed, this, &HtmlView::mousePressed);
    connect(m_view.get(), &HtmlView::mouseMoved, this, &HtmlView::mouseMoved);
    connect(m_view.get(), &HtmlView::renderProcessEnded, this, &HtmlView::renderProcessEnded);
    connect(m_view.get(), &HtmlView::loadFailed, this, &HtmlView::loadFailed);
    // std::exchange hands the URL over and empties m_pendingUrl in one step, so isBusy and
    // readyState then ask the view.
    if (!m_pendingUrl.isEmpty())
        m_view->navigate(std::exchange(m_pendingUrl, QUrl()));
    return true;
}

void LazyHtmlView::release()
{
    // Clearing the held URL keeps a later engineReady from building the view again.
    m_pendingUrl.clear();
    if (!m_view)
        return;
    // This may run inside one of the view's own signals: it goes once
    // control is back in the event loop, or with this object.
    HtmlView *view = m_view.release();
    // After this, no late signal from the departing view reaches this object's forwarders.
    disconnect(view, nullptr, this, nullptr);
    view->setParent(this);
    view->deleteLater();
}

void LazyHtmlView::answerMissing(TextCallback callback)
{
    // As the engine's reads do: later, never inside the call.
    QTimer::singleShot(0, this, [callback = std::move(callback)] { callback(std::nullopt); });
}

void LazyHtmlView::navigate(const QUrl &url)
{
    if (m_view) {
        m_view->navigate(url);
        return;
    }
    // Made now, the view takes the navigation itself.
    m_pendingUrl = url;
    (void)ensureView();
}

bool LazyHtmlView::isBusy() const
{
    // A navigation waiting for the engine counts as busy, so the load looks under way before any
    // view exists.
    return m_view ? m_view->isBusy() : !m_pendingUrl.isEmpty();
}

void LazyHtmlView::stop()
{
    m_pendingUrl.clear();
    if (m_view)
        m_view->stop();
}

QString LazyHtmlView::readyState() const
{
    if (m_view)
        return m_view->readyState();
    // Without a view the state is "loading" while a URL is held, else "uninitialized".
    return m_pendingUrl.isEmpty() ? u"uninitialized"_s : u"loading"_s;
}

QUrl LazyHtmlView::currentUrl() const
{
    return m_view ? m_view->currentUrl() : QUrl();
}

void LazyHtmlView::setSilent(bool silent)
{
    // isSilent answers from this copy, not from the view.
    m_silent = silent;
    if (m_view)
        m_view->setSilent(silent);
}

bool LazyHtmlView::isSilent() const
{
    return m_silent;
}

void LazyHtmlView::setDropEnabled(bool enabled)
{
    m_dropEnabled = enabled;
    if (m_view)
        m_view->setDropEnabled(enabled);
}

void LazyHtmlView::setGeometry(const QRect &rect)
{
    // Geometry and visibility act on the container, which exists from the start; the engine's
    // widget follows through the layout.
    m_container->setGeometry(rect);
}

QRect LazyHtmlView::geometry() const
{
    return m_container->geometry();
}

void LazyHtmlView::setVisible(bool visible)
{
    m_container->setVisible(visible);
}

bool LazyHtmlView::isVisible() const
{
    return m_container->isVisible();
}

void LazyHtmlView::setFocus()
{
    if (m_view)
        m_view->setFocus();
    else
        m_container->setFocus();
}

void LazyHtmlView::outerHtml(TextCallback callback)
{
    // Without a view the callback still runs once, with nullopt, from the event loop.
    if (m_view)
        m_view->outerHtml(std::move(callback));
    else
        answerMissing(std::move(callback));
}

void LazyHtmlView::elementProperty(const QString &nameOrId, ElementProperty property, TextCallback callback)
{
    if (m_view)
        m_view->elementProperty(nameOrId, property, std::move(callback));
    else
        answerMissing(std::move(callback));
}

void LazyHtmlView::setElementProperty(const QString &nameOrId, ElementProperty property, const QString &value)
{
    // Writes and scripts without a view are dropped, not kept for a view made later.
    if (m_view)
        m_view->setElementProperty(nameOrId, property, value);
}

void LazyHtmlView::setBodyStyle(const QString &property, const QString &value)
{
    if (m_view)
        m_view->setBodyStyle(property, value);
}

void LazyHtmlView::runScript(const QString &code, ScriptLanguage language)
{
    if (m_view)
        m_view->runScript(code, language);
}

void LazyHtmlView::runScriptInFrame(const QString &frameName, const QString &code)
{
    if (m_view)
        m_view->runScriptInFrame(frameName, code);
}

void LazyHtmlView::pageObjectMember(const QString &objectName, const QString &member, TextCallback callback)
{
    if (m_view)
        m_view->pageObjectMember(objectName, member, std::move(callback));
    else
        answerMissing(std::move(callback));
}

void LazyHtmlView::setPageObjectMember(const QString &objectName, const QString &member, const QVariant &value)
{
    if (m_view)
        m_view->setPageObjectMember(objectName, member, value);
}

void LazyHtmlView::exposeClientObject(const QString &globalName, const QString &frameName)
{
    if (m_view)
        m_view->exposeClientObject(globalName, frameName);
}

void LazyHtmlView::endRenderer()
{
    if (m_view)
        m_view->endRenderer();
}

} // namespace quindo::platform
