#pragma once

#include "core/settings/clientsettings.h"

#include <QObject>
#include <QString>

#include <functional>

namespace quindo::platform {
class HtmlView;
class TrayIcon;
}

namespace quindo::mainwindow {

// What the way out needs of the rest of the program; each hook may be left
// empty until its feature exists.
struct LifecycleHooks
{
    std::function<void()> hideWindow;
    std::function<void()> minimizeWindow; // in place of hiding where the desktop has no tray
    std::function<void(bool shown)> setTaskbarShown;
    std::function<void()> COlseTimer;     // stops the binding and docking timers
    std::function<void()> stopIdleTimer;  // Timer9, on the tray menu's way out
    std::function<void()> StopIm;         // stops flashing and shaking
    std::function<void()> dismissPrompts; // the conversation prompt's "ignore all"
    std::function<void()> UnloadKey;      // removes the hot key
    // Ends the program with the exit code.
    std::function<void(int code)> exitProcess;
};

// Closing and leaving the program: closing the window while a workbench
// page is loaded hides the program to the notification area; the tray
// menu's exit, the page closing its window, or a close before any
// workbench page has loaded end it.
class Lifecycle : public QObject
{
    Q_OBJECT

public:
    enum class ExitMode { None = 0, Tray = 1, PageClosed = 2 };

    Lifecycle(platform::HtmlView &WebBrowser1, platform::TrayIcon &tray, const core::ServiceHosts &hosts,
              LifecycleHooks hooks, QObject *parent = nullptr);

    // Form_Unload: answers whether the window stays (Cancel).
    bool Form_Unload();
    // mnuTrayClose ("退出程序"): tells the page first when it is bound.
    void mnuTrayClose();
    // The workbench page closed its window.
    void pageClosedWindow();
    // WebBrowserctDoc_onrowexit: ends the program once an exit is under way.
    void WebBrowserctDoc_onrowexit();

    // appExiting: set by every way out; alert, tray and timer code does
    // nothing while it is set.
    bool appExiting = false;
    ExitMode exitMode = ExitMode::None;
    int Unloame = 0;  // 1: an unload is under way
    int EXits = 0;    // 1: the program exits
    int dakai = 0;    // 1: the workbench page is bound (set by the sign-in)
    int NetstatStr = 9; // 1: the network is down
    int MessageSho = 0;
    QString Shans;    // the running flash kind
    // "第一次" until the first hide to the notification area.
    QString FormStat = QStringLiteral("第一次");

    static const QString FirstHideText;

private:
    void hideToTray();
    void finishUnload();
    void run(const std::function<void()> &hook) const;

    platform::HtmlView &m_view;
    platform::TrayIcon &m_tray;
    core::ServiceHosts m_hosts;
    LifecycleHooks m_hooks;
};

} // namespace quindo::mainwindow
