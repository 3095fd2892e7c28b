#pragma once

#include "platform/syncbridge.h"

#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include <functional>
#include <memory>
#include <utility>
#include <vector>

class QAction;
class QMenu;
class QWidget;

namespace quindo::core {
class PeizhiFile;
class ProgramStore;
}

namespace quindo::platform {
class Autostart;
class HtmlView;
}

namespace quindo::mainwindow {

// What the idle rule does when the agent leaves the computer.
enum class IdleAction { None, Away, Invisible };

// What the option entries need from parts of the main window that live
// elsewhere: sign-in, window modes, alerts, account history, maintenance.
// A hook left empty does nothing, except where a default is named.
struct OptionHooks
{
    // dakai == 1: the workbench page has been opened after sign-in.
    std::function<bool()> signedIn;
    // Shows a refusal. Default: the self-closing box over the window.
    std::function<void(const QString &text)> refuse;
    // The confirmation popup (tanchuk); answers later with the agent's
    // choice. Default: a question box over the window.
    std::function<void(const QString &text, std::function<void(bool yes)> answer)> confirm;

    // gaibianzt: presence "1" online, "2" away, "0" invisible.
    std::function<void(const QString &code)> changePresence;
    // OpenHide: re-arms edge hiding.
    std::function<void()> rearmEdgeHiding;
    // Switches edge hiding on or off, with the window styles and timers it
    // needs.
    std::function<void(bool on)> setEdgeHiding;
    // Puts the notice popup and the tip window in front, when the main
    // window leaves the topmost band.
    std::function<void()> raisePopups;
    // The idle rule: None stops the idle timer; Away and Invisible set the
    // action and start the timer (4000 ms).
    std::function<void(IdleAction action)> setIdleAction;
    // Default window size: the one of the current mode, or a given size in
    // twips.
    std::function<void()> useModeDefaultSize;
    std::function<void(QSize twips)> setDefaultSize;
    // Shows the window at the default size of the current mode. Default:
    // shows the window.
    std::function<void()> showDefaultSize;

    // Check1 "记住密码" (remember the password) is checked.
    std::function<bool()> rememberPassword;
    // Automatic sign-in on or off: Check2 (and Check1 when on), Zidong,
    // then the saved sign-in record.
    std::function<void(bool on)> setAutoSignIn;
    // Clears Check2 "自动登录" as its own rule does (Zidong 0).
    std::function<void()> clearAutoSignInBox;
    // Shows the start switch in Check3 "开机启动" without a click event.
    std::function<void(bool checked)> setCheck3;
    // The login window's mode icon for the selected mode (1 or 2).
    std::function<void(int mode)> modeChosen;

    // Entries whose work lies elsewhere. showMainWindow defaults to showing
    // and raising the window, quit to ending the event loop.
    std::function<void()> showMainWindow;
    std::function<void()> feedback;
    std::function<void()> quit;
    std::function<void()> clearHistory;
    std::function<void()> versionCheck;
    std::function<void()> clearCache;
};

// The main window's option menus and the operations over its settings file
// "peizhi.ini": the check marks are the live copy of the options, and each
// entry rewrites its one entry of the file.
class OptionMenus : public QObject
{
    Q_OBJECT

public:
    // The entries, under the names the menus have always had.
    struct Entries
    {
        // mnuTray: the notification-area menu.
        QAction *zx = nullptr; // "我在线上": presence online
        QAction *lk = nullptr; // "离开状态": away
        QAction *ys = nullptr; // "隐身状态": invisible
        QAction *OnTop = nullptr; // window always in front
        QAction *ShowMessage = nullptr; // balloon when a visitor arrives
        QAction *AutoHide = nullptr; // edge hiding
        QAction *AutoLogins = nullptr; // automatic sign-in
        QAction *kjqd = nullptr; // start with the session
        QMenu *autoys = nullptr; // idle rule submenu
        QAction *wrhcz = nullptr; // idle: nothing
        QAction *autoy = nullptr; // idle: invisible
        QAction *autohuifu = nullptr; // idle: away
        QMenu *ctdx = nullptr; // window size submenu
        QAction *mrck = nullptr; // default size
        QAction *dck = nullptr; // full screen
        QAction *HOOKS = nullptr; // hot key
        QAction *openmusic = nullptr; // page sounds
        QMenu *dqlxxs = nullptr; // alert mode submenu
        QAction *ts1 = nullptr; // popup
        QAction *ts2 = nullptr; // prompt
        QAction *ts3 = nullptr; // flash
        QAction *ts4 = nullptr; // prompt and flash
        QAction *mnuTrayOpen = nullptr; // show the main window
        QAction *send_bug1 = nullptr; // feedback
        QAction *mnuTrayClose = nullptr; // quit
        // jichupeizhis: the settings menu of the login window's gear icon.
        QAction *cshs = nullptr; // restore the defaults
        QAction *qkjls = nullptr; // clear the account history
        QAction *zxsjs = nullptr; // version check
        QAction *qinglihuancun = nullptr; // clear the browser cache
        // Asked for by agents, off until turned on; kept in the program store.
        QAction *repeatAlert = nullptr; // the new-conversation alert every 30 s
        QAction *awaySummary = nullptr; // what came while away, on coming back
        // ms: the mode menu.
        QAction *jjms = nullptr; // simple mode
        QAction *gzt = nullptr; // workbench mode
    };

    using PageOperation = std::pair<QString, platform::SyncBridge::Operation>;

    // `WebBrowser1` is the workbench view; `window` the main window (may be
    // null). All must outlive this object. Hooks may be filled later
    // through hooks().
    OptionMenus(core::PeizhiFile &settings, platform::HtmlView &WebBrowser1, platform::Autostart &autostart,
                core::ProgramStore &store, QWidget *window, OptionHooks hooks = {});
    ~OptionMenus() override;

    QMenu *mnuTray() const { return m_tray.get(); }
    QMenu *jichupeizhis() const { return m_settingsMenu.get(); }
    // ms: the mode menu.
    QMenu *modeMenu() const { return m_modeMenu.get(); }
    const Entries &entries() const { return m_entries; }
    OptionHooks &hooks() { return m_hooks; }

    // Public operations of the main window; all but Set_Value are also the
    // page's.
    // Get_Value: one setting; empty when absent.
    QString Get_Value(const QString &key) const;
    // Set_Value: rewrites one setting; a failure is logged and skipped.
    void Set_Value(const QString &key, QChar value);
    // config: applies the settings file to the marks and the window.
    void config();
    // huanyuan ("restore"): the default settings, in the file and the marks.
    void huanyuan();
    // dqconfig: takes the alert mode and the sound switch back from the
    // page's qdclient object; the marks change when the page answers.
    void dqconfig();
    // rreg / wreg: one value of the program's own store.
    QString rreg(const QString &name) const;
    void wreg(const QString &name, const QString &data);
    // djyc: hides the sign-in status chooser.
    void djyc();

    // Start-up: restores the defaults when "ms" reads empty, selects the
    // mode, applies the file and shows the start switch, in that order.
    void applyAtLoad();
    // Selects jjms or gzt from "ms" and shows its icon.
    void loadMode();
    // Shows the session's real start switch in kjqd and Check3.
    void readAutostart();
    // Check3_Click: the agent clicked "开机启动" on the login window.
    void Check3_Click(bool checked);

    // The status chooser (aaaaaaa) that djyc hides.
    void setStatusChooser(QMenu *aaaaaaa);
    // Captions of the idle entries for the page's idle minutes.
    void setIdleMinutes(const QString &minutes);

    // The page's operations of this part, by name: Get_Value, config,
    // huanyuan, dqconfig, djyc, rreg, wreg.
    std::vector<PageOperation> pageOperations();
    void registerPageOperations(platform::SyncBridge &bridge);

private:
    void buildMenus();
    void bind(QAction *action, std::function<void()> handler);

    bool allowedSignedIn();
    void refuse(const QString &text);
    void rearmUnlessMaximised();
    void toggleAndWrite(QAction *action, const QString &key);
    void applyOnTop();
    void setWindowOnTop(bool on);
    void bringToNormalState();
    void selectOnly(QAction *chosen, std::initializer_list<QAction *> group);
    void showStartSwitch(bool on);

    void onPresence(const QString &code);
    void onOnTop();
    void onShowMessage();
    void onAutoHide();
    void onAutoLogins();
    void onKjqd();
    void onWrhcz();
    void onAutoy();
    void onAutohuifu();
    void onMrck();
    void onDck();
    void onHooks();
    void onOpenmusic();
    void onAlertMode(int mode);
    void onCshs();
    void onMode(int mode);
    void onStoredOption(QAction *action, const QString &name);

    core::PeizhiFile &m_settings;
    platform::HtmlView &m_view;
    platform::Autostart &m_autostart;
    core::ProgramStore &m_store;
    QPointer<QWidget> m_window;
    OptionHooks m_hooks;

    std::unique_ptr<QMenu> m_tray;
    std::unique_ptr<QMenu> m_settingsMenu;
    std::unique_ptr<QMenu> m_modeMenu;
    Entries m_entries;
    QPointer<QMenu> m_statusChooser;
    // Check3's state as this side set it.
    bool m_startSwitch = false;
};

} // namespace quindo::mainwindow
