#pragma once

#include "platform/htmlview.h"

#include <QPointer>

class QWebEngineView;
class QWidget;

namespace quindo::platform {

class WebEnginePage;

// HtmlView on a QWebEngineView widget. Document access runs as script in the
// page's main world; every name and value is passed in as a string literal.
//
// Element property Value applies to elements that have a value (input,
// textarea, select, button, option, ...). On other elements it is missing:
// reads answer nullopt and writes do nothing.
//
// Callbacks never run once the view is being destroyed, even where the page
// outlives it.
class WebEngineHtmlView : public HtmlView
{
    Q_OBJECT

public:
    // The widget is created as a child of parentWidget and deleted with this
    // object. Without a page, the view makes its own; a given page is not
    // owned and must outlive the view.
    explicit WebEngineHtmlView(QWidget *parentWidget, WebEnginePage *page = nullptr,
                               QObject *parent = nullptr);
    ~WebEngineHtmlView() override;

    QWebEngineView *widget() const;
    QWidget *viewWidget() const override;
    WebEnginePage *page() const;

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

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class LoadState { Uninitialized, Loading, Complete };

    void run(const QString &script);
    void evaluateText(const QString &script, TextCallback callback);

    QPointer<QWebEngineView> m_view;
    WebEnginePage *m_page = nullptr;
    LoadState m_loadState = LoadState::Uninitialized;
    bool m_dropEnabled = true;
    bool m_closing = false;
};

} // namespace quindo::platform
