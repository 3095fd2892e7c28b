#pragma once

#include <QObject>
#include <QRect>
#include <QString>
#include <QUrl>
#include <QVariant>

#include <functional>
#include <optional>

class QWidget;

namespace quindo::platform {

// Language of a piece of script run in a page. "vbscript" runs keep their
// meaning where the page relies on it: a bare function name calls that
// function; any other statement is run as JavaScript.
enum class ScriptLanguage { JavaScript, VBScript };

// Readable and writable properties of a page element.
enum class ElementProperty { Value, InnerText, ClassName, Style };

// An embedded HTML view: what the client needs of the platform's browser
// control, and nothing more. Reads of the document are asynchronous because
// the page lives in another process; callbacks run on the UI thread, with
// nullopt when the thing asked for does not exist.
class HtmlView : public QObject
{
    Q_OBJECT

public:
    using TextCallback = std::function<void(std::optional<QString>)>;

    using QObject::QObject;
    ~HtmlView() override = default;

    // Loading
    virtual void navigate(const QUrl &url) = 0;
    virtual bool isBusy() const = 0;
    virtual void stop() = 0;
    // "uninitialized", "loading" or "complete".
    virtual QString readyState() const = 0;
    // Address of the loaded top document.
    virtual QUrl currentUrl() const = 0;

    // Behaviour
    // Script errors and script dialogs of the page raise nothing.
    virtual void setSilent(bool silent) = 0;
    virtual bool isSilent() const = 0;
    // Files dropped on the view are refused when disabled.
    virtual void setDropEnabled(bool enabled) = 0;

    // Placement inside the owning window, in pixels.
    virtual void setGeometry(const QRect &rect) = 0;
    virtual QRect geometry() const = 0;
    virtual void setVisible(bool visible) = 0;
    virtual bool isVisible() const = 0;
    virtual void setFocus() = 0;
    // The widget that shows the page, where the view has one.
    virtual QWidget *viewWidget() const { return nullptr; }

    // Document
    // The whole markup of the document (root element's outer HTML).
    virtual void outerHtml(TextCallback callback) = 0;
    // Element looked up by name first, then by id.
    virtual void elementProperty(const QString &nameOrId, ElementProperty property,
                                 TextCallback callback) = 0;
    virtual void setElementProperty(const QString &nameOrId, ElementProperty property,
                                    const QString &value) = 0;
    // One property of the body's style, e.g. ("border", "0"), ("overflow", "hidden").
    virtual void setBodyStyle(const QString &property, const QString &value) = 0;

    // Script
    // Runs the statement in the top document's window; failures are ignored.
    virtual void runScript(const QString &code, ScriptLanguage language = ScriptLanguage::JavaScript) = 0;
    // Runs the statement in the window of the named frame of the top document.
    virtual void runScriptInFrame(const QString &frameName, const QString &code) = 0;
    // Value of objectName.member of the page as text (as the page's script
    // converts it with String()); nullopt when the object or member is missing.
    virtual void pageObjectMember(const QString &objectName, const QString &member,
                                  TextCallback callback) = 0;
    // Sets objectName.member to a text or number value; `value` is placed in
    // the page as a literal, never as script.
    virtual void setPageObjectMember(const QString &objectName, const QString &member,
                                     const QVariant &value) = 0;
    // Makes the client object reachable as window[globalName] in the top
    // document, or in the named frame's document when frameName is given.
    virtual void exposeClientObject(const QString &globalName, const QString &frameName = QString()) = 0;

    // Renderer
    // Ends the process that runs the page, for a page that stopped
    // answering; renderProcessEnded follows. Views without one do nothing.
    virtual void endRenderer() { }

Q_SIGNALS:
    // A document finished loading: the top document (topLevel) or a frame.
    void documentComplete(const QUrl &url, bool topLevel);
    // The page asked to close its window (window.close()).
    void windowCloseRequested();
    // Mouse events of the top document.
    void mousePressed();
    void mouseMoved();
    // The process that ran the page ended (a crash, a kill, out of memory):
    // the view holds no document until it navigates again.
    void renderProcessEnded(bool abnormal);
    // A navigation of the top document ended without a document (no
    // answer, an error, or another navigation took its place).
    void loadFailed(const QUrl &url);
};

// The JavaScript statement that runs `code` given in `language`.
QString toJavaScript(const QString &code, ScriptLanguage language);

} // namespace quindo::platform
