#pragma once

#include <QAction>
#include <QString>

#include <functional>
#include <utility>

class QWidget;

namespace quindo::platform {
class HtmlView;
}

namespace quindo::alerts {

class Tanchu;

// The tray menu entries that the alerts read or tick. An entry left null
// reads as unticked.
struct AlertMenu
{
    QAction *ts1 = nullptr; // alert mode 1 "弹窗"
    QAction *ts2 = nullptr; // alert mode 2 "提示"
    QAction *ts3 = nullptr; // alert mode 3 "闪动"
    QAction *ts4 = nullptr; // alert mode 4 "提闪"
    QAction *ShowMessage = nullptr; // "访客进入提醒": visitor balloons
    QAction *openmusic = nullptr; // "音效开关": the page's sounds
    QAction *AutoHide = nullptr; // "靠边自动隐藏": edge hiding
    QAction *autoy = nullptr; // idle rule: invisible
    QAction *autohuifu = nullptr; // idle rule: away
    QAction *AutoLogins = nullptr; // "打开自动登录"
    QAction *repeatAlert = nullptr; // the new-conversation alert again every 30 s
    QAction *awaySummary = nullptr; // a summary of what came while away
};

// Marks of the main window that other parts own (start-up and exit,
// sign-in, window modes, upload). A getter left empty reads as 0, false or
// empty, except where a default is named.
struct MainMarks
{
    std::function<bool()> appExiting; // exit under way: no alert, tray or timer action
    std::function<bool()> EXits; // the program exits: no more balloons
    std::function<bool()> Unloame; // the window is closing: the taskbar entry is left alone
    std::function<bool()> dakai; // the workbench page is bound
    std::function<QString()> NetstatStr; // "1": the network is down
    std::function<QString()> YNOline; // presence: "1" online, "2" away, "0" invisible
    std::function<void(const QString &code)> setYNOline;
    std::function<QString()> NaMeNI; // the agent's nickname
    std::function<void(int value)> setMessageSho; // 1: a flashing alert was raised
    std::function<bool()> Chushi; // a sign-in answer succeeded
    std::function<bool()> NewsUser;
    std::function<void()> clearNewsUser;
    std::function<bool()> showcaidan; // the tray menu may open; default true
    std::function<bool()> tanchumax; // the window was last maximised
    std::function<bool()> maxcw; // edge hiding was switched off while maximised
    std::function<void()> clearMaxcw;
    std::function<bool()> biaojiupload; // an upload runs
};

// Operations of the main window that other parts own.
struct WindowOperations
{
    std::function<void()> gaibianchuangtai; // presence picture and tip back
    std::function<void()> showform1; // shows the window as its mode wants
    // Taskbar entry on or off; ShownInTaskBar leaves the window hidden,
    // SetTaskbarShown shows it again.
    std::function<void(bool shown)> ShownInTaskBar;
    std::function<void(bool shown)> SetTaskbarShown;
    std::function<void(bool shown)> setTaskListShown; // the program in the task list
    std::function<void()> addMinimizeBox;
    std::function<void()> stopTimer7; // edge slide
    std::function<void()> stopTimer8; // edge-hiding poll
    std::function<void()> startTimer8;
    std::function<void()> startTimer9; // idle check
    std::function<void()> OpenHide; // re-arms edge hiding
    std::function<void()> closeNotice; // the notice popup Form1
    std::function<void()> hideModeCover; // the mode-switch cover Picture4
    std::function<bool()> historyFileExists; // "jilu.ini" in the install folder
    // Flashes the window's caption and taskbar entry once. Default:
    // QApplication::alert for half a flashing phase.
    std::function<void()> flash;
};

// The conversation prompt (duihuatishi).
struct PromptHooks
{
    std::function<void(const QString &id, const QString &mingcheng, const QString &dizhi, const QString &laiyuan,
        const QString &neirong)>
        tishi; // adds or updates a row
    std::function<void(const QString &id)> del; // the page removes a conversation
    std::function<void()> Label3_Click; // "忽略全部"
    std::function<void()> qk_dh; // clears all rows and hides
    std::function<int()> n; // rows
    std::function<bool()> isShown; // its picture is up
    // Opens it at the tray: records the pointer, lays one row out, shows
    // and places it, clears the highlight and starts its watch timers.
    std::function<void()> openFromTray;
};

// The tip window (showtishi).
struct TipHooks
{
    std::function<bool()> waitingCardUp; // its Timer2 or Timer4 runs
    std::function<bool()> blinking; // its Timer2 runs
    std::function<void(int count)> setCount; // Label5
    std::function<void()> close;
    // The fixed-text card for this text (the card's background depends on it).
    std::function<void(const QString &text)> showFixedTextCard;
    std::function<void()> showWeChatCard;
    // The unanswered-customers card; the nickname is page text.
    std::function<void(int count, const QString &nickname)> showWaitingCard;
    std::function<void()> hideCardsForPrompt;
    std::function<void()> stopMouseWatch; // Timer4
    std::function<void()> unloadf;
};

// What the alert classes reach of the main window. The window, the view
// and the popup must outlive them.
struct AlertContext
{
    QWidget *window = nullptr; // FrmMain
    platform::HtmlView *WebBrowser1 = nullptr; // the workbench view
    Tanchu *tanchu = nullptr; // the message popup
    AlertMenu menu;
    MainMarks marks;
    WindowOperations ops;
    PromptHooks prompt;
    TipHooks tip;
};

// Runs a hook that may be empty.
template<typename... Args, typename... Given> void callHook(const std::function<void(Args...)> &hook, Given &&...args)
{
    if (hook)
        hook(std::forward<Given>(args)...);
}

// Asks a hook that may be empty; `fallback` when it is.
template<typename Result> Result askHook(const std::function<Result()> &hook, Result fallback = Result())
{
    return hook ? hook() : fallback;
}

inline bool ticked(const QAction *entry)
{
    return entry && entry->isChecked();
}

} // namespace quindo::alerts
