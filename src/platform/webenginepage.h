#pragma once

#include <QWebEnginePage>

namespace quindo::platform {

class PromptHandler;

// The page behind WebEngineHtmlView. It routes prompt() to the client's
// handler, keeps script dialogs and errors quiet in silent mode, turns the
// private event messages of its injected scripts into signals, and reports
// every window.close() of the top document as windowCloseRequested.
class WebEnginePage : public QWebEnginePage
{
    Q_OBJECT

public:
    explicit WebEnginePage(QObject *parent = nullptr);
    explicit WebEnginePage(QWebEngineProfile *profile, QObject *parent = nullptr);

    // Not owned; must outlive the page or be reset to nullptr first.
    void setPromptHandler(PromptHandler *handler);
    PromptHandler *promptHandler() const;

    // Silent: no alert, confirm or prompt dialogs and no console output.
    void setSilent(bool silent);
    bool isSilent() const;

Q_SIGNALS:
    // A subframe's document finished loading.
    void frameDocumentComplete(const QUrl &url);
    // Mouse events in the top document; moves arrive at most every 50 ms.
    void mousePressed();
    void mouseMoved();

protected:
    void javaScriptAlert(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptConfirm(const QUrl &securityOrigin, const QString &msg) override;
    bool javaScriptPrompt(const QUrl &securityOrigin, const QString &msg, const QString &defaultValue,
                          QString *result) override;
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel level, const QString &message,
                                  int lineNumber, const QString &sourceID) override;

private:
    void installScripts();
    bool handleEventMessage(const QString &message);

    PromptHandler *m_promptHandler = nullptr;
    bool m_silent = false;
};

} // namespace quindo::platform
