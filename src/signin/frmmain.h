#pragma once

#include "core/clientsettings.h"
#include "core/scriptbridge.h"
#include "platform/syncbridge.h"

#include <QMainWindow>
#include <QUrl>

#include <memory>

namespace quindo::core {
class PageAccess;
}

namespace quindo::platform {
class HtmlView;
class WebEngineHtmlView;
class WebEnginePage;
}

namespace quindo::signin {

// FrmMain: the main window. It hosts the workbench page in WebBrowser1 and
// offers the page its public operations through the client object.
class FrmMain : public QMainWindow
{
    Q_OBJECT

public:
    // `scriptBridge` serves the page's data requests; it must outlive the window.
    FrmMain(core::ScriptBridge &scriptBridge, const core::ClientSettings &settings, QWidget *parent = nullptr);
    ~FrmMain() override;

    // WebBrowser1: the workbench view.
    platform::HtmlView *WebBrowser1() const;
    core::ScriptBridge &scriptBridge() { return m_scriptBridge; }
    platform::SyncBridge &syncBridge() { return m_syncBridge; }
    platform::WebEnginePage *workbenchPage() const { return m_page; }

    // Opens a page of the service as the workbench without signing in, for
    // page developers and tests. Answers false for pages of other hosts.
    bool openWorkbench(const QUrl &url);

    // Public operations of the page (reached through `quindovb`).
    void VBMache(const QString &paras, core::PageAccess &page);
    // js: runs a statement in the workbench page.
    void js(const QString &code, core::PageAccess &page);
    // huichuan: opens a conversation in the page ("cmsg(id,laiyuan)"); the
    // caller supplies any quotes of the two values.
    void huichuan(const QString &id, const QString &laiyuan, core::PageAccess &page);
    // Utf8ToUnicode: UTF-8 bytes to text.
    static QString Utf8ToUnicode(const QByteArray &bytes);

private:
    void registerPageOperations();

    const core::ClientSettings &m_settings;
    core::ScriptBridge &m_scriptBridge;
    platform::SyncBridge m_syncBridge;
    platform::WebEnginePage *m_page = nullptr;
    std::unique_ptr<platform::WebEngineHtmlView> m_view;
};

} // namespace quindo::signin
