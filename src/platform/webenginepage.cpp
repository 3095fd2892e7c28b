#include "platform/webenginepage.h"

#include "platform/prompthandler.h"

#include <QUuid>
#include <QWebEngineScript>
#include <QWebEngineScriptCollection>

namespace quindo::platform {

namespace {

// Prefix of the console messages our injected script sends. Random per
// process so that a page cannot forge events by guessing it. Markers are
// letters, digits and dashes only, so they can be quoted into script as is.
const QString &eventMarker()
{
    static const QString marker =
        QStringLiteral("quindo-event-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return marker;
}

// Separate from the event marker because page scripts can read it; all it
// lets them fake is a close request, which they may make anyway.
const QString &closeMarker()
{
    static const QString marker =
        QStringLiteral("quindo-close-") + QUuid::createUuid().toString(QUuid::WithoutBraces);
    return marker;
}

// Runs in an isolated world, so page scripts can neither read the marker nor
// replace the console it reports through; DOM events reach listeners of
// every world.
const char eventScriptSource[] = R"JS(
(function (marker) {
    function report(kind, detail) {
        console.debug(marker + ' ' + kind + (detail === undefined ? '' : ' ' + detail));
    }
    if (window.top !== window) {
        var done = function () { report('frame', location.href); };
        if (document.readyState === 'complete')
            done();
        else
            window.addEventListener('load', done, { once: true });
        return;
    }
    window.addEventListener('mousedown', function () { report('press'); }, true);
    var lastMove = 0;
    window.addEventListener('mousemove', function () {
        var now = Date.now();
        if (now - lastMove < 50)
            return;
        lastMove = now;
        report('move');
    }, true);
})(%1);
)JS";

// The engine honours window.close() only for windows opened by script or
// with a single history entry, and then closes nothing itself: it asks
// through windowCloseRequested. Our pages may ask at any time, so the request
// is passed on directly. The console is taken before page scripts run.
const char closeScriptSource[] = R"JS(
(function (marker, debug) {
    window.close = function () { debug(marker); };
})(%1, console.debug.bind(console));
)JS";

QString quoted(const QString &marker)
{
    return u'"' + marker + u'"';
}

} // namespace

WebEnginePage::WebEnginePage(QObject *parent)
    : QWebEnginePage(parent)
{
    installScripts();
}

WebEnginePage::WebEnginePage(QWebEngineProfile *profile, QObject *parent)
    : QWebEnginePage(profile, parent)
{
    installScripts();
}

void WebEnginePage::setPromptHandler(PromptHandler *handler)
{
    m_promptHandler = handler;
}

PromptHandler *WebEnginePage::promptHandler() const
{
    return m_promptHandler;
}

void WebEnginePage::setSilent(bool silent)
{
    m_silent = silent;
}

bool WebEnginePage::isSilent() const
{
    return m_silent;
}

void WebEnginePage::installScripts()
{
    QWebEngineScript events;
    events.setName(QStringLiteral("quindo-view-events"));
    events.setSourceCode(QString::fromLatin1(eventScriptSource).arg(quoted(eventMarker())));
    events.setInjectionPoint(QWebEngineScript::DocumentReady);
    events.setWorldId(QWebEngineScript::ApplicationWorld);
    events.setRunsOnSubFrames(true);
    scripts().insert(events);

    QWebEngineScript close;
    close.setName(QStringLiteral("quindo-window-close"));
    close.setSourceCode(QString::fromLatin1(closeScriptSource).arg(quoted(closeMarker())));
    close.setInjectionPoint(QWebEngineScript::DocumentCreation);
    close.setWorldId(QWebEngineScript::MainWorld);
    close.setRunsOnSubFrames(false);
    scripts().insert(close);
}

void WebEnginePage::javaScriptAlert(const QUrl &securityOrigin, const QString &msg)
{
    if (!m_silent)
        QWebEnginePage::javaScriptAlert(securityOrigin, msg);
}

bool WebEnginePage::javaScriptConfirm(const QUrl &securityOrigin, const QString &msg)
{
    if (m_silent)
        return false;
    return QWebEnginePage::javaScriptConfirm(securityOrigin, msg);
}

bool WebEnginePage::javaScriptPrompt(const QUrl &securityOrigin, const QString &msg,
                                     const QString &defaultValue, QString *result)
{
    if (m_promptHandler) {
        if (std::optional<QString> answer = m_promptHandler->handlePrompt(securityOrigin, msg, defaultValue)) {
            *result = std::move(*answer);
            return true;
        }
    }
    if (m_silent)
        return false;
    return QWebEnginePage::javaScriptPrompt(securityOrigin, msg, defaultValue, result);
}

void WebEnginePage::javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                             int lineNumber, const QString &sourceID)
{
    if (handleEventMessage(message) || m_silent)
        return;
    QWebEnginePage::javaScriptConsoleMessage(level, message, lineNumber, sourceID);
}

bool WebEnginePage::handleEventMessage(const QString &message)
{
    if (message == closeMarker()) {
        Q_EMIT windowCloseRequested();
        return true;
    }

    const QString &marker = eventMarker();
    if (!message.startsWith(marker) || message.size() <= marker.size() || message.at(marker.size()) != u' ')
        return false;

    const QStringView rest = QStringView(message).mid(marker.size() + 1);
    const qsizetype space = rest.indexOf(u' ');
    const QStringView kind = space < 0 ? rest : rest.left(space);
    if (kind == u"frame" && space >= 0)
        Q_EMIT frameDocumentComplete(QUrl(rest.mid(space + 1).toString()));
    else if (kind == u"press")
        Q_EMIT mousePressed();
    else if (kind == u"move")
        Q_EMIT mouseMoved();
    return true;
}

} // namespace quindo::platform
