#pragma once

#include "platform/htmlview.h"

#include <QPointer>

#include <memory>

class QWidget;

namespace quindo::platform {

class Browser;
class SyncBridge;

// An HtmlView that can exist before the browser engine does, and can let
// the engine's view go when it is not needed.
//
// Its widget is a plain container that stands in the window's layout from
// the start. The engine's view is made inside it when the engine is there
// and the view is wanted: at once for an eager view, at the first
// navigation for the others. Until then the view behaves as one with no
// document: reads answer nullopt, writes and scripts do nothing, and a
// navigation waits for the engine.
class LazyHtmlView final : public HtmlView
{
    Q_OBJECT

public:
    enum class Start { Eager, OnNavigation };

    // With a bridge, the pages get the client object; it must outlive the view.
    LazyHtmlView(Browser &browser, QWidget *parentWidget, SyncBridge *bridge = nullptr,
                 Start start = Start::OnNavigation, QObject *parent = nullptr);
    ~LazyHtmlView() override;

    // The container in the window's layout.
    QWidget *viewWidget() const override;
    // The engine's view, when there is one.
    HtmlView *engineView() const { return m_view.get(); }
    // Makes the engine's view now if the engine is there; answers whether
    // there is one.
    bool ensureView();
    // Lets the engine's view and its page go; the next navigation makes a
    // new one.
    void release();

    void navigate(const QUrl &url) override;
    bool isBusy() const override;
    void stop() override;
    QString readyState() const override;
    QUrl currentUrl() const override;
    void setSilent(bool silent) override;
    bool isSilent() const override;
    void setDropEnabled(bool enabled) override;
    void setGeometry(const QRect &rect) override;
    QRect geometry() const override;
    void setVisible(bool visible) override;
    bool isVisible() const override;
    void setFocus() override;
    void outerHtml(TextCallback callback) override;
    void elementProperty(const QString &nameOrId, ElementProperty property, TextCallback callback) override;
    void setElementProperty(const QString &nameOrId, ElementProperty property, const QString &value) override;
    void setBodyStyle(const QString &property, const QString &value) override;
    void runScript(const QString &code, ScriptLanguage language = ScriptLanguage::JavaScript) override;
    void runScriptInFrame(const QString &frameName, const QString &code) override;
    void pageObjectMember(const QString &objectName, const QString &member, TextCallback callback) override;
    void setPageObjectMember(const QString &objectName, const QString &member, const QVariant &value) override;
    void exposeClientObject(const QString &globalName, const QString &frameName = QString()) override;
    void endRenderer() override;

private:
    void engineReady();
    void answerMissing(TextCallback callback);

    Browser &m_browser;
    SyncBridge *m_bridge;
    Start m_start;
    QPointer<QWidget> m_container;
    std::unique_ptr<HtmlView> m_view;
    QUrl m_pendingUrl;
    bool m_silent = false;
    bool m_dropEnabled = true;
};

} // namespace quindo::platform
