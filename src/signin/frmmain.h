#pragma once

#include "core/clientsettings.h"
#include "core/scriptbridge.h"
#include "platform/syncbridge.h"

#include <QIcon>
#include <QMainWindow>
#include <QUrl>

#include <memory>

namespace quindo::core {
class PageAccess;
class PeizhiFile;
class ProgramStore;
class Waiter;
}

namespace quindo::platform {
class Autostart;
class HtmlView;
class TrayIcon;
class WebEngineHtmlView;
class WebEnginePage;
}

namespace quindo::alerts {
class AlertDispatch;
class ConfirmPopup;
class Duihuatishi;
class Showtishi;
class Tanchu;
class TrayHandler;
class Trayico;
}

namespace quindo::signin {

class Lifecycle;
class OptionMenus;

// The services the main window works with; all outlive it.
struct FrmMainServices
{
    core::ScriptBridge &scriptBridge;
    const core::ClientSettings &settings;
    core::PeizhiFile &peizhi;
    core::ProgramStore &programStore;
    platform::Autostart &autostart;
    platform::TrayIcon &tray;
    core::Waiter &waiter;
};

// FrmMain: the main window. It hosts the workbench page in WebBrowser1 and
// offers the page its public operations through the client object.
class FrmMain : public QMainWindow
{
    Q_OBJECT

public:
    explicit FrmMain(const FrmMainServices &services, QWidget *parent = nullptr);
    ~FrmMain() override;

    // WebBrowser1: the workbench view.
    platform::HtmlView *WebBrowser1() const;
    core::ScriptBridge &scriptBridge() { return m_scriptBridge; }
    platform::SyncBridge &syncBridge() { return m_syncBridge; }
    platform::WebEnginePage *workbenchPage() const { return m_page; }
    OptionMenus *options() const { return m_options; }
    Lifecycle *lifecycle() const { return m_lifecycle; }
    alerts::AlertDispatch *alerts() const { return m_alerts; }
    alerts::Duihuatishi *duihuatishi() const { return m_prompt; }

    // Opens a page of the service as the workbench without signing in, for
    // page developers and tests. Answers false for pages of other hosts.
    bool openWorkbench(const QUrl &url);

    // Form_Initialize and Form_Load: the steps before the first showing.
    void Form_Initialize();
    void Form_Load();
    // The window's icon for an operating-system version such as "6.1".
    static QIcon iconForSystem(const QString &version);

    // Public operations of the page (reached through `quindovb`).
    void VBMache(const QString &paras, core::PageAccess &page);
    // js: runs a statement in the workbench page.
    void js(const QString &code, core::PageAccess &page);
    // huichuan: opens a conversation in the page ("cmsg(id,laiyuan)"); the
    // caller supplies any quotes of the two values.
    void huichuan(const QString &id, const QString &laiyuan, core::PageAccess &page);
    // Utf8ToUnicode: UTF-8 bytes to text.
    static QString Utf8ToUnicode(const QByteArray &bytes);
    // Pause: waits while the program's events go on.
    void Pause(int milliseconds);

protected:
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void registerPageOperations();
    void createAlerts();
    // js outside a call of the page: timers and clicks of the alert windows.
    void runInPage(const QString &statement);

    const core::ClientSettings &m_settings;
    core::ScriptBridge &m_scriptBridge;
    platform::TrayIcon &m_tray;
    core::Waiter &m_waiter;
    platform::SyncBridge m_syncBridge;
    platform::WebEnginePage *m_page = nullptr;
    std::unique_ptr<platform::WebEngineHtmlView> m_view;
    OptionMenus *m_options = nullptr;
    Lifecycle *m_lifecycle = nullptr;
    alerts::Tanchu *m_tanchu = nullptr;
    alerts::ConfirmPopup *m_tanchuqueren = nullptr;
    std::unique_ptr<alerts::Trayico> m_trayico;
    alerts::AlertDispatch *m_alerts = nullptr;
    alerts::TrayHandler *m_trayHandler = nullptr;
    alerts::Duihuatishi *m_prompt = nullptr;
    alerts::Showtishi *m_tip = nullptr;
    // YNOline: the presence code, "1" online, "2" away, "0" invisible.
    QString m_YNOline = QStringLiteral("1");
};

} // namespace quindo::signin
