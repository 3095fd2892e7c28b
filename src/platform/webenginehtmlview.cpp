#include "platform/webenginehtmlview.h"

#include "platform/webenginepage.h"

#include <QChildEvent>
#include <QLocale>
#include <QLoggingCategory>
#include <QWebEngineScript>
#include <QWebEngineView>

#ifdef Q_OS_WIN
#include <windows.h>
#else
#include <csignal>
#include <sys/types.h>
#endif

namespace quindo::platform {

namespace {

Q_LOGGING_CATEGORY(lcView, "quindo.platform")

// Name under which the page bridge installs the client object in the top
// window.
const QString clientObjectName = QStringLiteral("__quindoClient");

// A JavaScript string literal for any text. Everything outside printable
// ASCII is escaped, so the literal survives quotes, line breaks, lone
// surrogates and U+2028 alike.
QString jsString(const QString &text)
{
    QString literal;
    literal.reserve(text.size() + 2);
    literal += u'"';
    for (const QChar c : text) {
        const char16_t unit = c.unicode();
        if (unit == u'"' || unit == u'\\') {
            literal += u'\\';
            literal += c;
        } else if (unit >= 0x20 && unit < 0x7f) {
            literal += c;
        } else {
            literal += QStringLiteral("\\u") + QString::number(unit, 16).rightJustified(4, u'0');
        }
    }
    literal += u'"';
    return literal;
}

std::optional<QString> jsLiteral(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    case QMetaType::Short:
    case QMetaType::Int:
    case QMetaType::Long:
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::UShort:
    case QMetaType::UInt:
    case QMetaType::ULong:
    case QMetaType::ULongLong:
        return QString::number(value.toULongLong());
    case QMetaType::Float:
    case QMetaType::Double: {
        const double number = value.toDouble();
        if (qIsNaN(number))
            return QStringLiteral("NaN");
        if (qIsInf(number))
            return number > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
        return QString::number(number, 'g', QLocale::FloatingPointShortest);
    }
    default:
        if (value.isValid() && value.canConvert<QString>())
            return jsString(value.toString());
        return std::nullopt;
    }
}

// Calls the JavaScript function expression `function` with literal arguments.
QString call(QStringView function, std::initializer_list<QString> arguments)
{
    QString script = u'(' + function.toString() + QStringLiteral(")(");
    bool first = true;
    for (const QString &argument : arguments) {
        if (!first)
            script += u',';
        script += argument;
        first = false;
    }
    script += QStringLiteral(");");
    return script;
}

const QString findElement = QStringLiteral(
    "var e = document.getElementsByName(key)[0] || document.getElementById(key);"
    "if (!e) return null;");

QString readExpression(ElementProperty property)
{
    switch (property) {
    case ElementProperty::Value:
        return QStringLiteral("('value' in e) ? String(e.value) : null");
    case ElementProperty::InnerText:
        return QStringLiteral("e.innerText");
    case ElementProperty::ClassName:
        return QStringLiteral("String(e.className)");
    case ElementProperty::Style:
        return QStringLiteral("e.style.cssText");
    }
    return QStringLiteral("null");
}

QString writeStatement(ElementProperty property)
{
    switch (property) {
    case ElementProperty::Value:
        return QStringLiteral("if ('value' in e) e.value = value;");
    case ElementProperty::InnerText:
        return QStringLiteral("e.innerText = value;");
    case ElementProperty::ClassName:
        return QStringLiteral("e.className = value;");
    case ElementProperty::Style:
        return QStringLiteral("e.style.cssText = value;");
    }
    return QString();
}

bool isDragEvent(QEvent::Type type)
{
    return type == QEvent::DragEnter || type == QEvent::DragMove || type == QEvent::Drop;
}

} // namespace

WebEngineHtmlView::WebEngineHtmlView(QWidget *parentWidget, WebEnginePage *page, QObject *parent)
    : HtmlView(parent)
    , m_view(new QWebEngineView(parentWidget))
    , m_page(page ? page : new WebEnginePage(this))
{
    m_view->setPage(m_page);
    if (!m_page->url().isEmpty())
        m_loadState = LoadState::Complete;

    // A drop handed to the engine may open the dropped file in place of the
    // page. Qt offers drags to the engine's render widget inside the view,
    // which today follows the view's acceptDrops; the filter on the view and
    // its render widget refuses them without relying on that.
    m_view->installEventFilter(this);
    const QList<QWidget *> children = m_view->findChildren<QWidget *>(Qt::FindDirectChildrenOnly);
    for (QWidget *child : children)
        child->installEventFilter(this);

    connect(m_page, &QWebEnginePage::loadStarted, this, [this] { m_loadState = LoadState::Loading; });
    connect(m_page, &QWebEnginePage::loadFinished, this, [this](bool ok) {
        m_loadState = LoadState::Complete;
        // Failed and interrupted loads both end here with ok false; neither
        // left a document that is complete.
        if (ok)
            Q_EMIT documentComplete(m_page->url(), true);
        else
            Q_EMIT loadFailed(m_page->requestedUrl());
    });
    connect(m_page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int exitCode) {
        qCInfo(lcView) << "the page's renderer ended:" << status << exitCode;
        m_loadState = LoadState::Uninitialized;
        Q_EMIT renderProcessEnded(status != QWebEnginePage::NormalTerminationStatus);
    });
    connect(m_page, &WebEnginePage::frameDocumentComplete, this,
            [this](const QUrl &url) { Q_EMIT documentComplete(url, false); });
    connect(m_page, &WebEnginePage::mousePressed, this, &HtmlView::mousePressed);
    connect(m_page, &WebEnginePage::mouseMoved, this, &HtmlView::mouseMoved);
    connect(m_page, &QWebEnginePage::windowCloseRequested, this, &HtmlView::windowCloseRequested);
}

WebEngineHtmlView::~WebEngineHtmlView()
{
    m_closing = true;
    // The widget goes first so that it never shows a page already deleted.
    delete m_view.data();
}

QWebEngineView *WebEngineHtmlView::widget() const
{
    return m_view.data();
}

QWidget *WebEngineHtmlView::viewWidget() const
{
    return m_view.data();
}

WebEnginePage *WebEngineHtmlView::page() const
{
    return m_page;
}

void WebEngineHtmlView::navigate(const QUrl &url)
{
    m_page->load(url);
}

bool WebEngineHtmlView::isBusy() const
{
    return m_loadState == LoadState::Loading;
}

void WebEngineHtmlView::stop()
{
    m_page->triggerAction(QWebEnginePage::Stop);
}

QString WebEngineHtmlView::readyState() const
{
    switch (m_loadState) {
    case LoadState::Uninitialized:
        return QStringLiteral("uninitialized");
    case LoadState::Loading:
        return QStringLiteral("loading");
    case LoadState::Complete:
        return QStringLiteral("complete");
    }
    return QString();
}

QUrl WebEngineHtmlView::currentUrl() const
{
    return m_page->url();
}

void WebEngineHtmlView::setSilent(bool silent)
{
    m_page->setSilent(silent);
}

bool WebEngineHtmlView::isSilent() const
{
    return m_page->isSilent();
}

void WebEngineHtmlView::setDropEnabled(bool enabled)
{
    m_dropEnabled = enabled;
    if (m_view)
        m_view->setAcceptDrops(enabled);
}

void WebEngineHtmlView::setGeometry(const QRect &rect)
{
    if (m_view)
        m_view->setGeometry(rect);
}

QRect WebEngineHtmlView::geometry() const
{
    return m_view ? m_view->geometry() : QRect();
}

void WebEngineHtmlView::setVisible(bool visible)
{
    if (m_view)
        m_view->setVisible(visible);
}

bool WebEngineHtmlView::isVisible() const
{
    if (!m_view)
        return false;
    // Visible within the owning window, whether or not that window is shown.
    QWidget *owner = m_view->parentWidget();
    return owner ? m_view->isVisibleTo(owner) : m_view->isVisible();
}

void WebEngineHtmlView::setFocus()
{
    if (m_view)
        m_view->setFocus();
}

void WebEngineHtmlView::outerHtml(TextCallback callback)
{
    evaluateText(QStringLiteral("document.documentElement ? document.documentElement.outerHTML : null;"),
                 std::move(callback));
}

void WebEngineHtmlView::elementProperty(const QString &nameOrId, ElementProperty property, TextCallback callback)
{
    const QString function = QStringLiteral("function (key) { try {") + findElement + QStringLiteral("return ")
        + readExpression(property) + QStringLiteral("; } catch (error) { return null; } }");
    evaluateText(call(function, {jsString(nameOrId)}), std::move(callback));
}

void WebEngineHtmlView::setElementProperty(const QString &nameOrId, ElementProperty property, const QString &value)
{
    const QString function = QStringLiteral("function (key, value) { try {") + findElement
        + writeStatement(property) + QStringLiteral("} catch (error) {} }");
    run(call(function, {jsString(nameOrId), jsString(value)}));
}

void WebEngineHtmlView::setBodyStyle(const QString &property, const QString &value)
{
    // Takes CSS names ("border-width") and script names ("borderWidth").
    static const QString function = QStringLiteral(
        "function (name, value) { try {"
        "  var style = document.body && document.body.style;"
        "  if (!style) return;"
        "  if (name.indexOf('-') < 0 && name in style) style[name] = value;"
        "  else style.setProperty(name, value);"
        "} catch (error) {} }");
    run(call(function, {jsString(property), jsString(value)}));
}

void WebEngineHtmlView::runScript(const QString &code, ScriptLanguage language)
{
    // Indirect eval runs the code in global scope and turns a syntax error
    // into an exception we can catch, like any other failure of the code.
    static const QString function = QStringLiteral(
        "function (code) { try { (0, eval)(code); } catch (error) {} }");
    run(call(function, {jsString(toJavaScript(code, language))}));
}

void WebEngineHtmlView::runScriptInFrame(const QString &frameName, const QString &code)
{
    // frames[name] also finds forms, images and window properties by that
    // name; only a child window of the top window is taken. A cross-origin
    // frame throws on eval and so runs nothing.
    static const QString function = QStringLiteral(
        "function (name, code) { try {"
        "  var frame = window.frames[name];"
        "  if (frame && frame !== window && frame.parent === window) frame.eval(code);"
        "} catch (error) {} }");
    run(call(function, {jsString(frameName), jsString(code)}));
}

void WebEngineHtmlView::pageObjectMember(const QString &objectName, const QString &member, TextCallback callback)
{
    static const QString function = QStringLiteral(
        "function (objectName, member) { try {"
        "  var object = window[objectName];"
        "  if (object === undefined || object === null) return null;"
        "  var value = object[member];"
        "  return value === undefined ? null : String(value);"
        "} catch (error) { return null; } }");
    evaluateText(call(function, {jsString(objectName), jsString(member)}), std::move(callback));
}

void WebEngineHtmlView::setPageObjectMember(const QString &objectName, const QString &member, const QVariant &value)
{
    const std::optional<QString> literal = jsLiteral(value);
    if (!literal) {
        qCWarning(lcView) << "Page object member not set: a value of type" << value.typeName()
                          << "has no script literal";
        return;
    }
    static const QString function = QStringLiteral(
        "function (objectName, member, value) { try {"
        "  var object = window[objectName];"
        "  if (object !== undefined && object !== null) object[member] = value;"
        "} catch (error) {} }");
    run(call(function, {jsString(objectName), jsString(member), *literal}));
}

void WebEngineHtmlView::exposeClientObject(const QString &globalName, const QString &frameName)
{
    static const QString function = QStringLiteral(
        "function (name, frameName, clientName) { try {"
        "  var client = window[clientName];"
        "  if (client === undefined || client === null) return;"
        "  if (!frameName) { window[name] = client; return; }"
        "  var frame = window.frames[frameName];"
        "  if (frame && frame !== window && frame.parent === window) frame[name] = client;"
        "} catch (error) {} }");
    run(call(function, {jsString(globalName), jsString(frameName), jsString(clientObjectName)}));
}

void WebEngineHtmlView::endRenderer()
{
    // A renderer busy in an endless script answers nothing and takes no
    // navigation; only ending its process frees the page.
    const qint64 pid = m_page->renderProcessPid();
    if (pid <= 0)
        return;
    qCWarning(lcView) << "ending the page's renderer" << pid << "that stopped answering";
#ifdef Q_OS_WIN
    if (HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, DWORD(pid))) {
        TerminateProcess(process, 1);
        CloseHandle(process);
    }
#else
    ::kill(pid_t(pid), SIGKILL);
#endif
}

bool WebEngineHtmlView::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::ChildAdded && watched == m_view) {
        // The engine replaces its render widget, e.g. after a renderer crash.
        if (QObject *child = static_cast<QChildEvent *>(event)->child(); child->isWidgetType())
            child->installEventFilter(this);
    } else if (!m_dropEnabled && isDragEvent(event->type())) {
        event->ignore();
        return true;
    }
    return HtmlView::eventFilter(watched, event);
}

void WebEngineHtmlView::run(const QString &script)
{
    m_page->runJavaScript(script, QWebEngineScript::MainWorld);
}

void WebEngineHtmlView::evaluateText(const QString &script, TextCallback callback)
{
    if (!callback)
        return;
    // A page runs its pending callbacks as it is destroyed, which may be
    // after this view and whatever the callback reaches are gone: those
    // answers are dropped.
    m_page->runJavaScript(script, QWebEngineScript::MainWorld,
                          [self = QPointer<const WebEngineHtmlView>(this), callback = std::move(callback)](const QVariant &result) {
        if (!self || self->m_closing)
            return;
        if (result.typeId() == QMetaType::QString)
            callback(result.toString());
        else
            callback(std::nullopt);
    });
}

} // namespace quindo::platform
