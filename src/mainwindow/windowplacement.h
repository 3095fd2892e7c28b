#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QTimer>

#include <functional>
#include <optional>

class QLabel;
class QWidget;

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::platform {
class HotKey;
class HtmlView;
} // namespace quindo::platform

namespace quindo::mainwindow {

class OptionMenus;

// What the window's placement needs of parts that live elsewhere: the page,
// presence, alerts, the tray. A hook left empty does nothing or answers
// false, except where a default is named.
struct PlacementHooks
{
    // js: one statement in the workbench page ("qdclient.is_max=1").
    // Default: run in the workbench view.
    std::function<void(const QString &statement)> runInPage;
    // Where the pointer is, in the desktop's pixels. Default: QCursor::pos().
    std::function<QPoint()> cursorPos;

    std::function<bool()> isExiting; // appExiting
    std::function<bool()> networkDown; // NetstatStr is 1
    std::function<bool()> loginLayoutShown; // before sign-in

    std::function<void()> presenceBack; // gaibianchuangtai
    std::function<void()> clearPrompt; // the conversation prompt: all rows gone, hidden
    std::function<void()> dismissPrompt; // the conversation prompt's "忽略全部"
    std::function<void()> stopFlashing; // StopIm
    std::function<void()> clearFlashMark; // biaojis = 0
    std::function<void()> clearMenuStop; // MenuStop = 0
    std::function<void()> clearNewMessageMark; // Nessages = 0
    std::function<void()> stopTipHover; // the tip window's hover timer
    std::function<void()> closeTip; // the tip window goes
    // showform2: while the tip window blinks, one more unanswered customer
    // (biaojitiaoshu) is counted and shown.
    std::function<void()> countUnanswered;
    std::function<void()> startPresenceRefresher; // Timer2
    std::function<void()> raiseConfirmPopup; // the confirmation popup follows the window
    // The picture and tooltip of the notification-area icon for the network
    // and the current presence, as a minimised window shows them.
    std::function<void()> setTrayForState;
    // The notice popup and the tip window in front, when the main window
    // leaves the topmost band.
    std::function<void()> raisePopups;
    // The program in the desktop's task list (beside its taskbar entry).
    std::function<void(bool shown)> setTaskListShown;
};

// The main window's sizes and places: the two window modes with their
// loading cover, the resize handling, showing and restoring the window,
// sliding it away at the top screen edge, dragging it, and the function-key
// hot key that brings it back.
//
// Sizes and places are kept in twips (1/1440 inch) as the page and the
// settings know them, measured from the top-left corner of the screen's
// available area, and converted with the screen's logical DPI.
class WindowPlacement : public QObject
{
    Q_OBJECT

public:
    enum class ScaleClass { Standard, Larger };
    // Dock state: where the last move of the window ended.
    enum DockState { DockedLeft = 0, DockedTop = 2 };

    static constexpr int SlideFirstStepTwips = 160; // each slide tick adds this much
    static constexpr int VisibleStripTwips = 60; // what stays of a window slid away
    static constexpr int FullScreenMarginTwips = 800;

    // All references must outlive this object; it becomes a child of `window`.
    WindowPlacement(QWidget &window, platform::HtmlView &WebBrowser1, const windowkit::ScreenMetrics &screen,
        OptionMenus &menus, platform::HotKey &hotKey, PlacementHooks hooks = {});
    ~WindowPlacement() override;

    PlacementHooks &hooks() { return m_hooks; }

    // The default window size (width, height in twips) of a mode at a scale;
    // nullopt for a mode other than 1 or 2.
    static std::optional<QSize> modeDefaultSize(int mode, ScaleClass scale);
    // The loading cover during a mode switch, default window or full screen.
    static std::optional<QSize> coverSize(int mode, bool fullScreen);
    // Standard up to 96 dots per inch, larger above.
    ScaleClass scaleClass() const;
    // The screen's available area less 800 twips each way.
    QSize fullScreenSize() const;

    // Current mode: 1 simple ("简洁模式"), 2 workbench ("工作台模式").
    int currentMode() const { return m_mode; }
    void setCurrentMode(int mode) { m_mode = mode; }
    // Default width and height in twips.
    QSize defaultSize() const { return m_defaultSize; }
    void setDefaultSize(QSize twips) { m_defaultSize = twips; }
    // The default size of the current mode at the screen's scale; a mode
    // without one leaves the size as it is.
    void useModeDefaultSize();
    // The mrck entry: normal state at the default size of the current mode.
    void showDefaultSize();
    // Normal state at the default size as it is set.
    void showAtDefaultSize();

    // tanchumax: 1 while the window is maximised, 0 in its normal state.
    int tanchumax() const { return m_tanchumax; }
    // maxcw: 1 once edge hiding was switched off while maximised.
    int maxcw() const { return m_maxcw; }
    void clearMaxcw() { m_maxcw = 0; }
    int dockState() const { return m_dockState; }
    bool edgeHiding() const;

    // The window's top, in twips below the top of the screen's available area.
    int topTwips() const;

    // Public operations of the main window.
    // change_ms: loads `address` for `mode` ("1" or "2") behind the loading
    // cover and gives the window the size of the mode.
    void change_ms(const QString &address, const QString &mode);
    // Form_Resize: after every resize and change of the window's state.
    void Form_Resize();
    void showform1();
    void showform2();
    // Activation: 1 when the window is the active one, 2 when not.
    int Activation();
    bool ActivationForm();
    // OpenHide: re-arms edge hiding for a window slid away.
    void OpenHide();
    // ShownInTaskBar: the window's taskbar entry on or off. When it changes,
    // the window is left hidden until the caller shows it.
    void ShownInTaskBar(bool shown);
    // SetTaskbarShown: the same, showing the window again.
    void SetTaskbarShown(bool shown);
    // The window's minimise box.
    void setMinimizeBox(bool on);
    // The tray entry "打开主窗体".
    void mnuTrayOpen_Click();

    // Edge hiding on (the AutoHide entry or the setting at creation) or off.
    void setEdgeHiding(bool on);
    // The end of a move of the window by the agent: the dock state.
    void moveEnded();
    // Web2BrowserctDoc_onmousemove, and presses on the window: the agent
    // drags the window.
    void startDrag();

    // The page's qdclient.hot_key: "1" to "12" takes F1 to F12 and shows it
    // in the captions; anything else takes no key. Only the first choice of
    // the run counts. On a desktop without global keys the option says so
    // and is off.
    void chooseHotKey(const QString &hot_key);
    static inline const QString NoGlobalKeysCaption = QStringLiteral("热键(此桌面不允许全局热键)");
    // RegHook: takes a function key by its virtual-key code (112 F1 to 123 F12).
    void RegHook(int keyCode);
    void UnloadKey();
    // What the hot key does: brings a hidden window back, or hides a visible
    // one when the HOOKS entry is checked.
    void hotKeyAction();

    // Picture4: the loading cover, with its caption Label16.
    QWidget *Picture4() const { return m_cover; }
    void hideCover();

    QTimer *Timer7() { return &m_timer7; } // edge slide
    QTimer *Timer8() { return &m_timer8; } // edge-hiding poll
    QTimer *Timer19() { return &m_timer19; } // ends the loading cover
    void Timer7_Timer();
    void Timer8_Timer();
    void Timer19_Timer();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    enum class Slide { Show, Hide };

    qreal dpi() const;
    int toPixels(int twips) const;
    int heightTwips() const;
    void setTopTwips(int twips);
    bool isForeground() const;
    bool exiting() const;
    bool networkDown() const;
    void runInPage(const QString &statement);

    void setOuterSize(QSize twips);
    void toNormalState();
    void restoreWindow();
    void bringToFront();
    void applyOnTop();
    void setStaysOnTop(bool on);
    void changeFlags(Qt::WindowFlags flags);
    bool inTaskbar() const;
    void sizeCover(QSize twips);
    void showCover();
    void afterAlert();
    void showform(bool countUnanswered);

    QWidget &m_window;
    platform::HtmlView &m_view;
    const windowkit::ScreenMetrics &m_screen;
    OptionMenus &m_menus;
    platform::HotKey &m_hotKey;
    PlacementHooks m_hooks;

    int m_mode = 1;
    QSize m_defaultSize;
    int m_tanchumax = 0;
    int m_maxcw = 0;
    int m_dockState = DockedLeft;
    Slide m_slide = Slide::Show;
    int m_slideStep = SlideFirstStepTwips;
    bool m_hotKeyChosen = false;
    bool m_dragRefusedLogged = false;
    bool m_grabRefusedLogged = false;
    bool m_noPlacingLogged = false;

    // Where this side last put the window: a move the window reports there
    // is not the agent's, and its top is known to the twip.
    struct Placed
    {
        QPoint pos;
        int topTwips = 0;
    };
    std::optional<Placed> m_placed;

    QPointer<QWidget> m_cover;
    QPointer<QLabel> m_coverCaption;
    bool m_coverSized = false;

    QTimer m_timer7;
    QTimer m_timer8;
    QTimer m_timer19;
    // A move is over when the window has not moved for a moment.
    QTimer m_moveSettle;
};

} // namespace quindo::mainwindow
