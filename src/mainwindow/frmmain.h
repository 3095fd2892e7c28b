#pragma once

#include "core/settings/clientsettings.h"
#include "core/settings/presence.h"
#include "core/bridge/scriptbridge.h"
#include "platform/syncbridge.h"

#include <QIcon>
#include <QMainWindow>
#include <QTimer>
#include <QUrl>

#include <memory>
#include <optional>

class QPushButton;
class QStackedWidget;

namespace quindo::core {
class AccountHistory;
class Clock;
class PageAccess;
class PeizhiFile;
class ProgramStore;
class Waiter;
}

namespace quindo::platform {
class Autostart;
class CredentialStore;
class HotKey;
class HtmlView;
class Browser;
class IdleTime;
class LazyHtmlView;
class NetworkState;
class SessionLock;
class SleepWake;
class TrayIcon;
class DesktopOpener;
}

namespace quindo::webwin {
class WebWindows;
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

namespace quindo::capture {
class CaptureOperations;
}

namespace quindo::platform {
class FileDialogs;
class ScreenGrabber;
}

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::signin {
class LoginWindow;
class SigninFlow;
struct SigninFailure;
struct SigninRequest;
}

namespace quindo::upkeep {
class Maintenance;
}

namespace quindo::mainwindow {

class IdleRule;
class Lifecycle;
class OptionMenus;
class PageRecovery;
class WindowPlacement;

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
    const core::Clock &clock;
    core::AccountHistory &accountHistory;
    platform::CredentialStore &credentials;
    platform::HotKey &hotKey;
    platform::IdleTime &idleTime;
    // The browser engine of the pages, once it is loaded.
    platform::Browser &browser;
    // The system browser for addresses the pages hand out; null: the desktop's own.
    platform::DesktopOpener *desktop = nullptr;
    // The screen grabber and file dialogs of the capture; the desktop's own when null.
    platform::ScreenGrabber *screenGrabber = nullptr;
    platform::FileDialogs *fileDialogs = nullptr;
    // The session's lock, sleep and wake, and the network, from the system;
    // none where null.
    platform::SessionLock *sessionLock = nullptr;
    platform::SleepWake *sleepWake = nullptr;
    platform::NetworkState *network = nullptr;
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
    OptionMenus *options() const { return m_options; }
    Lifecycle *lifecycle() const { return m_lifecycle; }
    alerts::AlertDispatch *alerts() const { return m_alerts; }
    alerts::Duihuatishi *duihuatishi() const { return m_prompt; }
    capture::CaptureOperations *capture() const { return m_capture; }
    signin::SigninFlow *signinFlow() const { return m_signin; }
    // WebBrowser3: the sign-in's hidden view.
    platform::LazyHtmlView *WebBrowser3() const { return m_WebBrowser3.get(); }
    signin::LoginWindow *loginWindow() const { return m_login; }
    WindowPlacement *placement() const { return m_placement; }
    IdleRule *idleRule() const { return m_idle; }
    // GetTim, for tests: the tooltip's status lines are being kept current.
    bool statusLinesRunning() const { return m_GetTim.isActive(); }
    webwin::WebWindows *webWindows() const { return m_webWindows; }
    upkeep::Maintenance *maintenance() const { return m_maintenance; }
    const core::Presence &presence() const { return m_presence; }
    // Brings the workbench page back when its renderer ends or hangs.
    PageRecovery *pageRecovery() const { return m_recovery; }
    // Shown in place of the page when it ended too often; its button
    // "重新加载" loads it again.
    QWidget *pageEndedPanel() const { return m_pageEnded; }
    QPushButton *reloadButton() const { return m_reloadButton; }
    // dakai: the post-load step has bound the workbench page.
    bool isSignedIn() const;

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
    // WebBrowserctDoc_onmousedown: a press in the page; asks the page for
    // unhandled conversations and closes the tip window.
    void WebBrowserctDoc_onmousedown();
    // Pause: waits while the program's events go on.
    void Pause(int milliseconds);

    // Sign-in and presence.
    // LoginCmd_Click: the sign-in request; ignored while one runs.
    void LoginCmd_Click(const signin::SigninRequest &request);
    // gaibianzt: the page took a presence.
    void gaibianzt(const QString &code);
    // gaibianchuangtai: the tray picture and tip of the presence, after an alert.
    void gaibianchuangtai();
    // pandingwangluo: the page reports the network, "1" up or "0" down.
    void pandingwangluo(const QString &state);
    // GetNet: no source tells the network status text; always false.
    bool GetNet();
    // Timer1: the post-load step, once per sign-in.
    void Timer1_Timer();
    // Timer17: the second binding, 3500 ms after the first post-load step.
    void Timer17_Timer();
    // GetTim: the status lines of the tooltip, every second.
    void GetTim_Timer();

    // Window modes and placement (the rest is WindowPlacement's).
    // Form_Resize: after every resize and change of the window's state.
    void Form_Resize();
    // COlseTimer: stops the binding and docking timers (Timer1, Timer7, Timer8).
    void COlseTimer();

Q_SIGNALS:
    // The post-load step has bound the workbench page of a sign-in.
    void workbenchBound();
    // The workbench page was brought back (after its renderer ended) and
    // bound again.
    void pageRecovered();
    // The page took a presence (gaibianzt).
    void presenceTaken(const QString &code);
    // The agent was told the network is down (true) or back (false).
    void networkNoticeShown(bool down);

protected:
    void changeEvent(QEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void createSignin(const FrmMainServices &services);
    void registerSigninOperations();
    void bindClient();
    void sendPresence();
    void applyTrayLook(const core::TrayLook &look);
    void checkPresenceEntry(core::PresenceState state);
    void workbenchReady(const QUrl &address);
    void workbenchCompleted(const QUrl &url, bool topLevel);
    void signinFailed(const signin::SigninFailure &failure);
    void showLoginLayout();
    void showWorkbenchLayout();
    void createLoginWindow(const FrmMainServices &services);
    void createPlacement(platform::HotKey &hotKey, platform::IdleTime &idleTime);
    void registerWindowOperations();
    // The notification-area picture and tip of a minimised window.
    void setTrayForState();
    // The mode ("ms") and the default size it and "ckdx" give.
    void readModeAndSize();
    // The first showing after sign-in: the default size, centred.
    void showSignedInWindow();
    void Timer20_Timer();
    void registerPageOperations();
    void createAlerts();
    void createMaintenance(const FrmMainServices &services);
    void createCapture(const FrmMainServices &services);
    // js outside a call of the page: timers and clicks of the alert windows.
    void runInPage(const QString &statement);

    // The agent's absence and the network, from the system.
    void createRecovery(const FrmMainServices &services);
    void pageBack();
    void sessionLockChanged(bool locked);
    void aboutToSleep();
    void woke();
    void leaveForAbsence();
    void returnFromAbsence();
    void applySystemNetwork();
    void setLoadFailing(bool failing);
    // The network-down look and balloons, from "0" (lost) or "1" (back).
    void showNetworkNotice(const QString &state);
    bool networkDownElsewhere() const;
    // After a wake or the network's return: the page checked, what changed
    // meanwhile asked for.
    void afterReconnect();
    void resynchronise();

    const core::ClientSettings &m_settings;
    core::ScriptBridge &m_scriptBridge;
    platform::TrayIcon &m_tray;
    core::Waiter &m_waiter;
    platform::SyncBridge m_syncBridge;
    platform::Browser &m_browser;
    std::unique_ptr<platform::LazyHtmlView> m_view;
    OptionMenus *m_options = nullptr;
    Lifecycle *m_lifecycle = nullptr;
    alerts::Tanchu *m_tanchu = nullptr;
    alerts::ConfirmPopup *m_tanchuqueren = nullptr;
    std::unique_ptr<alerts::Trayico> m_trayico;
    alerts::AlertDispatch *m_alerts = nullptr;
    alerts::TrayHandler *m_trayHandler = nullptr;
    alerts::Duihuatishi *m_prompt = nullptr;
    alerts::Showtishi *m_tip = nullptr;
    std::unique_ptr<platform::DesktopOpener> m_ownDesktop;
    webwin::WebWindows *m_webWindows = nullptr;
    upkeep::Maintenance *m_maintenance = nullptr;
    capture::CaptureOperations *m_capture = nullptr;
    std::unique_ptr<platform::ScreenGrabber> m_ownGrabber;
    std::unique_ptr<platform::FileDialogs> m_ownDialogs;
    const core::Clock &m_clock;
    core::AccountHistory &m_history;

    // The sign-in: WebBrowser3 carries the answer and the check page.
    std::unique_ptr<platform::LazyHtmlView> m_WebBrowser3;
    signin::SigninFlow *m_signin = nullptr;
    QStackedWidget *m_stack = nullptr;
    signin::LoginWindow *m_login = nullptr;
    WindowPlacement *m_placement = nullptr;
    IdleRule *m_idle = nullptr;
    std::unique_ptr<windowkit::ScreenMetrics> m_screen;
    // YNOline, NetstatStr, NaMeNI, the start status and the tooltip.
    core::Presence m_presence;
    QTimer m_Timer1;
    QTimer m_Timer17;
    QTimer m_GetTim;
    QTimer m_Timer20;
    platform::SessionLock *m_sessionLock = nullptr;
    platform::SleepWake *m_sleepWake = nullptr;
    platform::NetworkState *m_network = nullptr;
    PageRecovery *m_recovery = nullptr;
    QWidget *m_pageEnded = nullptr;
    QPushButton *m_reloadButton = nullptr;
    // The presence code the client set for the agent's absence (lock,
    // sleep); cleared when the agent picks one from the tray menu.
    std::optional<QString> m_absenceCode;
    bool m_locked = false;
    bool m_asleep = false;
    // Who says the network is down: the page, the system, the page's loads.
    bool m_pageNetDown = false;
    bool m_systemNetDown = false;
    bool m_loadNetDown = false;
    QTimer m_networkSettle;
    QTimer m_reconnectCheck;
    bool m_resizing = false;
    // The workbench view's next completion belongs to the sign-in.
    bool m_completionPending = false;
    bool m_postLoadDone = false; // the first post-load step of the run ran
    bool m_answeredOnce = false; // the first sign-in answer of the run came
};

} // namespace quindo::mainwindow
