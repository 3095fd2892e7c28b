/*
 * Keeps the main window's size, styles and place in step with the option menus, and slides the
 * window into and out of the screen's top edge. Sizes and tops are kept in twips and turned into
 * pixels at the screen's logical dpi. The Timer8 poll watches the pointer and picks a direction;
 * the Timer7 slide then steps the top, and moveEnded, fired after a move settles, decides whether
 * the window counts as docked. The mode switch shows a cover until Timer19 fires. The hot key only
 * shows or hides the window. Other parts of the main window are reached through hooks, and an
 * empty hook does nothing.
 */
#include "windowplacement.h"

#include "windowkit/screenmetrics.h"
#include "windowkit/twips.h"
#include "platform/hotkey.h"
#include "platform/htmlview.h"
#include "mainwindow/optionmenus.h"

#include <QAction>
#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QWidget>
#include <QWindow>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;
using windowkit::Twips;

Q_LOGGING_CATEGORY(lcPlacement, "quindo.signin.placement", QtInfoMsg)

namespace {

// The mode-switch cover stays up this long: Timer19 is started by each switch and stops itself on
// its first tick.
constexpr int CoverIntervalMs = 1500; // Timer19
// Each poll tick compares the pointer with the window's frame, so a change is seen within 50 ms.
constexpr int PollIntervalMs = 50; // Timer8
// A desktop timer fires at most every 10 ms; at that pace the slide is
// seen to move instead of jumping.
constexpr int SlideIntervalMs = 10; // Timer7
// A move of the window is over once it has rested this long.
constexpr int MoveSettleMs = 250;
// Adding 1 to 12 gives the key codes of F1 to F12; RegHook subtracts it again to get the key's
// number.
constexpr int FunctionKeyBase = 111; // virtual-key code of F1 less one
// Dots per inch of the standard scale; the sizes of the larger one apply above.
constexpr qreal StandardDpi = 96.0;

// The workbench view leaves this much of the window to its frame.
constexpr int ViewWidthMarginTwips = 60;
// At 96 dpi this is about 33 pixels taken from the view's height, against 4 pixels (60 twips)
// taken from its width.
constexpr int ViewHeightMarginTwips = 500;
// The cover's caption sits this far below the cover's centre.
constexpr int CoverCaptionDropTwips = 300;

// Tops, in twips. A window brought back from the edge sits just above it,
// where the poll still takes it for docked; the others are the tops below
// which each operation takes the window for slid away.
constexpr int RestoredTopTwips = -5;
// These thresholds differ by two or three twips, less than a pixel at 96 dpi, so they only work
// with the exact top kept by setTopTwips.
constexpr int SlidAwayTwips = -6;
constexpr int HotKeyRearmTwips = -8;
constexpr int OpenHideTwips = -10;
constexpr int ActivationTwips = -3;
// A slide back ends at the edge once the top has come this far.
constexpr int ShownFromTwips = -59;
// The pointer on the window brings it back while its top is above this.
constexpr int PollShowBelowTwips = 10;

// Calls a hook only when it is set, passing its arguments on unchanged.
template<typename Hook, typename... Args> void callHook(const Hook &hook, Args &&...args)
{
    if (hook)
        hook(std::forward<Args>(args)...);
}

// An empty hook answers false.
bool askHook(const std::function<bool()> &hook)
{
    return hook && hook();
}

} // namespace

// The placement is a child of the window, so it is destroyed with the window; the view, screen,
// menus and hot key must outlive it.
WindowPlacement::WindowPlacement(QWidget &window, platform::HtmlView &WebBrowser1, const windowkit::ScreenMetrics &screen,
    OptionMenus &menus, platform::HotKey &hotKey, PlacementHooks hooks)
    : QObject(&window)
    , m_window(window)
    , m_view(WebBrowser1)
    , m_screen(screen)
    , m_menus(menus)
    , m_hotKey(hotKey)
    , m_hooks(std::move(hooks))
{
    // Mode 1 at the standard scale is the size until a mode switch or showDefaultSize picks
    // another.
    m_defaultSize = *modeDefaultSize(1, ScaleClass::Standard);

    // The cover and its caption are children of the window and stay hidden until a mode switch.
    m_cover = new QWidget(&window);
    m_cover->setAutoFillBackground(true);
    m_cover->hide();
    m_coverCaption = new QLabel(u"模式读取切换中..."_s, m_cover);

    m_timer7.setInterval(SlideIntervalMs);
    m_timer8.setInterval(PollIntervalMs);
    m_timer19.setInterval(CoverIntervalMs);
    // Every spontaneous move event restarts this single shot, so it fires only after the window
    // has rested 250 ms.
    m_moveSettle.setSingleShot(true);
    m_moveSettle.setInterval(MoveSettleMs);
    connect(&m_timer7, &QTimer::timeout, this, &WindowPlacement::Timer7_Timer);
    connect(&m_timer8, &QTimer::timeout, this, &WindowPlacement::Timer8_Timer);
    connect(&m_timer19, &QTimer::timeout, this, &WindowPlacement::Timer19_Timer);
    // m_placed holds the last position setTopTwips chose, so a slide step's own move does not
    // count as a drag by the agent.
    connect(&m_moveSettle, &QTimer::timeout, this, [this] {
        // Where this side put the window, the agent did not move it.
        if (m_placed && m_window.pos() == m_placed->pos)
            return;
        moveEnded();
    });
    connect(&m_hotKey, &platform::HotKey::pressed, this, &WindowPlacement::hotKeyAction);

    // The filter only watches move events; it lets every event pass on.
    m_window.installEventFilter(this);
}

WindowPlacement::~WindowPlacement()
{
    m_window.removeEventFilter(this);
}

// ---------------------------------------------------------------- sizes

std::optional<QSize> WindowPlacement::modeDefaultSize(int mode, ScaleClass scale)
{
    // Only modes 1 and 2 have sizes; any other mode gives nothing, and the callers then keep the
    // size they have.
    const bool standard = scale == ScaleClass::Standard;
    switch (mode) {
    case 1:
        return standard ? QSize(10610, 8820) : QSize(8580, 6880);
    case 2:
        return standard ? QSize(14400, 9820) : QSize(11000, 7880);
    default:
        return std::nullopt;
    }
}

std::optional<QSize> WindowPlacement::coverSize(int mode, bool fullScreen)
{
    switch (mode) {
    case 1:
        return fullScreen ? QSize(12840, 10000) : QSize(10610, 8820);
    case 2:
        return fullScreen ? QSize(16100, 11600) : QSize(14400, 9820);
    default:
        return std::nullopt;
    }
}

WindowPlacement::ScaleClass WindowPlacement::scaleClass() const
{
    // A dpi of exactly 96 still counts as standard; 120 or more takes the Larger sizes.
    return m_screen.logicalDpi() <= StandardDpi ? ScaleClass::Standard : ScaleClass::Larger;
}

QSize WindowPlacement::fullScreenSize() const
{
    const QSize area = m_screen.availableGeometry().size();
    // The available area, without the taskbar, is turned into twips, and FullScreenMarginTwips is
    // taken from both sides.
    return { windowkit::Twips::fromPixels(area.width(), dpi()) - FullScreenMarginTwips,
        windowkit::Twips::fromPixels(area.height(), dpi()) - FullScreenMarginTwips };
}

void WindowPlacement::useModeDefaultSize()
{
    // For an unknown mode the previous default size stays.
    if (const auto size = modeDefaultSize(m_mode, scaleClass()))
        m_defaultSize = *size;
}

void WindowPlacement::showDefaultSize()
{
    useModeDefaultSize();
    showAtDefaultSize();
}

void WindowPlacement::showAtDefaultSize()
{
    // A maximised or minimised window is first made normal, so that the resize applies to the
    // normal geometry.
    toNormalState();
    setOuterSize(m_defaultSize);
    m_window.show();
}

bool WindowPlacement::edgeHiding() const
{
    // The AutoHide menu entry's check is the only record of whether edge hiding is on.
    return m_menus.entries().AutoHide->isChecked();
}

// ---------------------------------------------------------------- units and places

qreal WindowPlacement::dpi() const
{
    return m_screen.logicalDpi();
}

// 1440 twips make an inch, so at 96 dpi one pixel is 15 twips and 60 twips are 4 pixels.
int WindowPlacement::toPixels(int twips) const
{
    return windowkit::Twips::toPixels(twips, dpi());
}

int WindowPlacement::topTwips() const
{
    // A top this side set is known exactly; a pixel holds up to 15 twips.
    if (m_placed && m_window.pos() == m_placed->pos)
        return m_placed->topTwips;
    // Otherwise the top is measured from the available area's top, not from the screen's own top.
    return windowkit::Twips::fromPixels(m_window.pos().y() - m_screen.availableGeometry().top(), dpi());
}

int WindowPlacement::heightTwips() const
{
    return windowkit::Twips::fromPixels(m_window.frameGeometry().height(), dpi());
}

void WindowPlacement::setTopTwips(int twips)
{
    // Only the top changes; the window keeps its x.
    const QPoint pos(m_window.pos().x(), m_screen.availableGeometry().top() + toPixels(twips));
    // The exact twips are kept with the pixel position, so that topTwips can hand them back
    // unchanged while the window stays there.
    m_placed = Placed{ pos, twips };
    m_window.move(pos);
}

void WindowPlacement::setOuterSize(QSize twips)
{
    // The sizes include the window's frame, as the settings have always meant.
    const QSize frame = m_window.frameGeometry().size() - m_window.size();
    const QSize outer(toPixels(twips.width()), toPixels(twips.height()));
    // The frame's width and height are taken from the outer size to get the client size, and the
    // result is never below 1 by 1.
    m_window.resize((outer - frame).expandedTo(QSize(1, 1)));
}

bool WindowPlacement::isForeground() const
{
    return m_window.isActiveWindow();
}

bool WindowPlacement::exiting() const
{
    // With no hook the window never counts as exiting.
    return askHook(m_hooks.isExiting);
}

bool WindowPlacement::networkDown() const
{
    return askHook(m_hooks.networkDown);
}

void WindowPlacement::runInPage(const QString &statement)
{
    // A hook may route page statements elsewhere; without one they go straight to the view.
    if (m_hooks.runInPage)
        m_hooks.runInPage(statement);
    else
        m_view.runScript(statement);
}

// ---------------------------------------------------------------- window styles

void WindowPlacement::changeFlags(Qt::WindowFlags flags)
{
    // New flags hide a shown window; the callers decide about showing it.
    if (m_window.windowFlags() != flags)
        m_window.setWindowFlags(flags);
}

bool WindowPlacement::inTaskbar() const
{
    // The Tool window type is the only thing that marks a window without a taskbar entry.
    return m_window.windowType() != Qt::Tool;
}

void WindowPlacement::ShownInTaskBar(bool shown)
{
    if (inTaskbar() == shown)
        return;
    // A tool window has no taskbar entry.
    const Qt::WindowFlags flags = (m_window.windowFlags() & ~Qt::WindowType_Mask) | (shown ? Qt::Window : Qt::Tool);
    // Hidden first, because the flag change hides it anyway; this method never shows it again, and
    // SetTaskbarShown does that.
    m_window.hide();
    changeFlags(flags);
}

void WindowPlacement::SetTaskbarShown(bool shown)
{
    if (inTaskbar() == shown)
        return;
    // Unlike ShownInTaskBar, this shows the window again afterwards, even one that was hidden
    // before.
    ShownInTaskBar(shown);
    m_window.show();
}

void WindowPlacement::setMinimizeBox(bool on)
{
    Qt::WindowFlags flags = m_window.windowFlags();
    // A window without a frame has no boxes; title hints would give it one.
    if (flags.testFlag(Qt::FramelessWindowHint))
        return;
    // When the customise hint is already set and the minimise box already matches, there is
    // nothing to change.
    if (flags.testFlag(Qt::WindowMinimizeButtonHint) == on && flags.testFlag(Qt::CustomizeWindowHint))
        return;
    // Without the customise hint the desktop draws every button.
    if (!flags.testFlag(Qt::CustomizeWindowHint)) {
        flags |= Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowMaximizeButtonHint
            | Qt::WindowCloseButtonHint;
    }
    // The customise hint and the other buttons are kept; only the minimise box follows the
    // argument.
    flags.setFlag(Qt::WindowMinimizeButtonHint, on);
    const bool visible = m_window.isVisible();
    changeFlags(flags);
    if (visible)
        m_window.show();
}

void WindowPlacement::setStaysOnTop(bool on)
{
    if (m_window.windowFlags().testFlag(Qt::WindowStaysOnTopHint) == on)
        return;
    const bool visible = m_window.isVisible();
    // The XOR flips the hint; the check above makes sure it ends up as wanted.
    changeFlags(m_window.windowFlags() ^ Qt::WindowStaysOnTopHint);
    if (visible)
        m_window.show();
}

void WindowPlacement::applyOnTop()
{
    const bool on = m_menus.entries().OnTop->isChecked();
    setStaysOnTop(on);
    // A window that no longer stays on top has the popups raised through the hook, so they do not
    // end up behind it.
    if (!on)
        callHook(m_hooks.raisePopups);
}

void WindowPlacement::bringToFront()
{
    if (m_window.isVisible())
        m_window.raise();
}

void WindowPlacement::toNormalState()
{
    m_window.setWindowState(
        m_window.windowState() & ~(Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen));
}

// ---------------------------------------------------------------- mode switch

void WindowPlacement::change_ms(const QString &address, const QString &mode)
{
    bool known = false;
    // A mode that is not a number leaves m_mode as it was, but the address is still loaded and the
    // cover still shown.
    const int wanted = mode.trimmed().toInt(&known);
    if (known)
        m_mode = wanted;
    // The page is loaded before the cover goes up; Timer19 takes the cover down 1.5 s later,
    // whether or not the load has finished.
    m_view.navigate(QUrl(address));
    m_timer19.start();

    auto &e = m_menus.entries();
    // Only modes 1 and 2 change the stored value and the two menu checks; a mode like 3 is still
    // kept in m_mode.
    if (known && (wanted == 1 || wanted == 2)) {
        m_menus.Set_Value(u"ms"_s, wanted == 2 ? u'2' : u'1');
        e.gzt->setChecked(wanted == 2);
        e.jjms->setChecked(wanted == 1);
    }

    // Only one of mrck and dck acts, with mrck first; with neither checked the window and cover
    // keep their sizes.
    if (e.mrck->isChecked()) {
        if (const auto cover = coverSize(m_mode, false))
            sizeCover(*cover);
        if (const auto size = modeDefaultSize(m_mode, scaleClass()))
            setOuterSize(*size);
    } else if (e.dck->isChecked()) {
        if (const auto cover = coverSize(m_mode, true))
            sizeCover(*cover);
        // Unlike mrck, dck leaves the window at the available area less the margin, whatever the
        // mode; for a mode other than 1 or 2 only the cover keeps its previous size.
        setOuterSize(fullScreenSize());
    }
    // The cover is shown in every case, including an unknown mode.
    showCover();
}

void WindowPlacement::sizeCover(QSize twips)
{
    // The cover is anchored at the window's top left corner, and its size stays in effect for
    // every later cover.
    m_cover->setGeometry(0, 0, toPixels(twips.width()), toPixels(twips.height()));
    m_coverSized = true;
}

void WindowPlacement::showCover()
{
    // Never sized by a mode, it covers the window as it is.
    if (!m_coverSized)
        m_cover->setGeometry(m_window.rect());
    m_coverCaption->adjustSize();
    const QSize caption = m_coverCaption->size();
    const QRect cover = m_cover->rect();
    // The caption is centred across and sits 300 twips (20 pixels at 96 dpi) below the middle.
    m_coverCaption->move((cover.width() - caption.width()) / 2,
        cover.height() / 2 + toPixels(CoverCaptionDropTwips) - caption.height() / 2);
    m_cover->show();
    // Raised so it lies over the view, which was created before it.
    m_cover->raise();
}

void WindowPlacement::hideCover()
{
    m_cover->hide();
}

void WindowPlacement::Timer19_Timer()
{
    // The prompt goes through the hook before the cover comes down.
    callHook(m_hooks.dismissPrompt);
    hideCover();
    // Stopped on its first tick, so each mode switch gives one 1.5 s cover.
    m_timer19.stop();
}

// ---------------------------------------------------------------- resize, show, restore

void WindowPlacement::Form_Resize()
{
    // While the network is down the prompt, flashing and tip stay as they are.
    if (!networkDown()) {
        callHook(m_hooks.presenceBack);
        callHook(m_hooks.clearPrompt);
        callHook(m_hooks.stopFlashing);
        callHook(m_hooks.stopTipHover);
    }
    // The on-top hint is applied again on every resize, as the check asks.
    if (m_menus.entries().OnTop->isChecked())
        setStaysOnTop(true);

    // A minimised window is never taken for maximised here, so minimising leaves m_tanchumax as it
    // was and showform or the hot key can bring the window back maximised.
    const bool minimised = m_window.isMinimized();
    const bool maximised = !minimised && m_window.isMaximized();
    if (maximised) {
        m_tanchumax = 1;
        runInPage(u"qdclient.is_max=1"_s);
    } else {
        if (!minimised)
            m_tanchumax = 0;
        runInPage(u"qdclient.is_max=0"_s);
    }

    // Any resize ends a poll or slide in progress; moveEnded, OpenHide or Activation start the
    // poll again.
    m_timer7.stop();
    m_timer8.stop();

    if (minimised) {
        if (!exiting())
            callHook(m_hooks.setTrayForState);
    } else {
        // A maximised login layout ends the handling here, before the view is resized and before
        // the confirm popup is raised.
        if (maximised && askHook(m_hooks.loginLayoutShown))
            return;
        const QRect frame = m_window.frameGeometry();
        const QRect view = m_view.geometry();
        // The view keeps its x, starts at the client's top and fills the frame less the margins,
        // never below zero; for example a 1000 by 700 pixel frame at 96 dpi gives about 996 by
        // 667.
        m_view.setGeometry(QRect(view.x(), 0, qMax(0, frame.width() - toPixels(ViewWidthMarginTwips)),
            qMax(0, frame.height() - toPixels(ViewHeightMarginTwips))));
        if (!maximised) {
            // The page takes the keys, but not from the login window: its
            // message strip changes the window's size while the agent types.
            if (!askHook(m_hooks.loginLayoutShown))
                m_view.setFocus();
            bringToFront();
            applyOnTop();
        }
    }
    // Reached on every resize except the early return for the maximised login layout.
    callHook(m_hooks.raiseConfirmPopup);
}

void WindowPlacement::restoreWindow()
{
    if (edgeHiding())
        ShownInTaskBar(false);
    m_view.setFocus();
    bringToFront();
    callHook(m_hooks.clearNewMessageMark);
    toNormalState();
    // A window slid above the edge comes back to -5 twips, which Activation's -3 and the slide's 0
    // still take for docked, and the slide in progress is stopped so it does not carry the window
    // away again.
    if (topTwips() < 0) {
        setTopTwips(RestoredTopTwips);
        m_timer7.stop();
    }
    m_window.show();
    applyOnTop();
}

void WindowPlacement::showform(bool countUnanswered)
{
    callHook(m_hooks.setTaskListShown, true);
    // -5, set by the line below, is not under -6, so calling this again does not move the window
    // again.
    if (edgeHiding() && m_window.isVisible() && topTwips() < SlidAwayTwips) {
        setTopTwips(RestoredTopTwips);
        m_timer7.stop();
        m_timer8.stop();
        m_view.setFocus();
        m_window.show();
    }
    // The second form's call does not start the presence refresher, and neither does any call
    // while the network is down.
    if (!countUnanswered && !networkDown())
        callHook(m_hooks.startPresenceRefresher);

    // m_tanchumax of 1 means the last resize of a shown window found it maximised; such a window
    // comes back maximised even when it is in front.
    if ((!isForeground() && m_window.isMaximized()) || m_tanchumax == 1) {
        if (edgeHiding())
            ShownInTaskBar(false);
        m_window.showMaximized();
    } else if (!isForeground() || m_window.isMinimized() || !m_window.isVisible()) {
        restoreWindow();
    }
    if (countUnanswered)
        callHook(m_hooks.countUnanswered);
}

void WindowPlacement::showform1()
{
    showform(false);
}

void WindowPlacement::showform2()
{
    showform(true);
}

int WindowPlacement::Activation()
{
    // Only a window in the foreground is examined further; every other window gets 2.
    if (!isForeground())
        return 2;
    if (edgeHiding() && topTwips() <= ActivationTwips) {
        // An open conversation ("chating" of class "f2") keeps the window
        // down; a page without that element does not.
        const QPointer<WindowPlacement> self(this);
        m_view.elementProperty(
            u"chating"_s, platform::ElementProperty::ClassName, [self](const std::optional<QString> &className) {
                // A missing element gives no class, which is not "f2", so the poll starts.
                if (self && className.value_or(QString()) != u"f2")
                    self->m_timer8.start();
            });
    }
    return 1;
}

bool WindowPlacement::ActivationForm()
{
    return isForeground();
}

void WindowPlacement::OpenHide()
{
    // Only a window more than 10 twips above the edge starts the poll; at -5, as restoreWindow
    // leaves it, nothing starts.
    if (edgeHiding() && topTwips() < OpenHideTwips)
        m_timer8.start();
}

void WindowPlacement::mnuTrayOpen_Click()
{
    callHook(m_hooks.clearPrompt);
    callHook(m_hooks.stopFlashing);
    callHook(m_hooks.presenceBack);
    // A maximised window is not made to slide from the tray.
    if (!m_window.isMaximized())
        OpenHide();
    if (edgeHiding())
        ShownInTaskBar(false);
    toNormalState();
    m_window.show();
    callHook(m_hooks.clearMenuStop);
    callHook(m_hooks.stopFlashing);
    callHook(m_hooks.setTrayForState);
    callHook(m_hooks.stopTipHover);
    callHook(m_hooks.closeTip);
}

// ---------------------------------------------------------------- edge hiding

void WindowPlacement::setEdgeHiding(bool on)
{
    const bool visible = m_window.isVisible();
    auto *entry = m_menus.entries().AutoHide;
    if (on) {
        entry->setChecked(true);
        // The poll starts at once; it only moves a window whose last move ended at the top edge.
        m_timer8.start();
        setMinimizeBox(false);
        // The flag changes hide the window; it is shown again below only when it was visible
        // before.
        ShownInTaskBar(false);
        // Switching it on from the menu leaves the window where it was.
        if (visible)
            m_window.show();
        if (QGuiApplication::platformName().startsWith(u"wayland"_s) && !m_noPlacingLogged) {
            m_noPlacingLogged = true;
            qCInfo(lcPlacement) << "this desktop does not let windows place themselves; the window stays put";
        }
        return;
    }
    setMinimizeBox(true);
    entry->setChecked(false);
    m_timer7.stop();
    m_timer8.stop();
    ShownInTaskBar(true);
    if (visible)
        m_window.show();
    // A maximised window keeps its state and only sets m_maxcw.
    if (m_window.isMaximized()) {
        m_maxcw = 1;
    } else if (!m_window.isMinimized() && topTwips() <= SlidAwayTwips) {
        // A window slid away is put back at the edge, so that turning the option off never leaves
        // it out of reach.
        setTopTwips(0);
        m_window.show();
    }
}

void WindowPlacement::moveEnded()
{
    const QRect area = m_screen.availableGeometry();
    // The window may not stay above the screen's top edge, where it could
    // not be reached again.
    if (m_window.pos().y() < area.top())
        setTopTwips(0);

    // The left edge takes precedence over the top; a move that ends at neither leaves the last
    // dock state.
    if (m_window.pos().x() == area.left())
        m_dockState = DockedLeft;
    else if (topTwips() == 0)
        m_dockState = DockedTop;
    // Docking at the top with edge hiding on starts the poll, so the window begins to slide once
    // the pointer leaves it.
    if (edgeHiding() && topTwips() <= 0)
        m_timer8.start();
}

void WindowPlacement::startDrag()
{
    QWindow *handle = m_window.windowHandle();
    // The desktop moves the window itself; the poll and slide are stopped so they do not move it
    // meanwhile, and moveEnded after the move settles decides about the poll.
    if (handle && handle->startSystemMove()) {
        m_timer8.stop();
        m_timer7.stop();
        return;
    }
    // A refusal is logged only once per placement, however often the page asks.
    if (!m_dragRefusedLogged) {
        m_dragRefusedLogged = true;
        qCInfo(lcPlacement) << "the desktop does not move the window by the page; drag it by its frame";
    }
}

bool WindowPlacement::eventFilter(QObject *watched, QEvent *event)
{
    // Moves the window system reports are the agent's, unless they end
    // where this side put the window.
    if (watched == &m_window && event->type() == QEvent::Move && event->spontaneous())
        m_moveSettle.start();
    // Returns the base class's answer, so the move still reaches the window.
    return QObject::eventFilter(watched, event);
}

void WindowPlacement::Timer8_Timer()
{
    if (exiting()) {
        m_timer8.stop();
        return;
    }
    // A hook may give the pointer position; without one the system cursor is read.
    const QPoint cursor = m_hooks.cursorPos ? m_hooks.cursorPos() : QCursor::pos();
    Slide wanted = Slide::Hide;
    // A pointer on a window whose top is at 10 twips or more needs nothing, and a poll with it
    // there changes nothing.
    if (m_window.frameGeometry().contains(cursor)) {
        if (topTwips() >= PollShowBelowTwips)
            return;
        wanted = Slide::Show;
    }
    // A direction already chosen is not started again, so a slide in progress keeps its growing
    // step.
    if (wanted == m_slide)
        return;
    m_slide = wanted;
    // The step is reset for the new slide; Timer7 adds one SlideFirstStepTwips before its first
    // move, so the moves are two, three, four steps and so on, each larger.
    m_slideStep = SlideFirstStepTwips;
    m_timer7.start();
}

void WindowPlacement::Timer7_Timer()
{
    // The step grows by one SlideFirstStepTwips on every tick, before the checks below.
    m_slideStep += SlideFirstStepTwips;
    // Only a window that ended its last move at the top edge slides; any
    // other slide ends at once instead of ticking on.
    if (exiting() || m_dockState != DockedTop) {
        m_timer7.stop();
        return;
    }
    // A top below the edge means the agent pulled the window down; the slide ends and leaves it
    // there.
    const int top = topTwips();
    if (top > 0) {
        m_window.show();
        m_timer7.stop();
        return;
    }
    int newTop = 0;
    // Coming back, the window snaps to 0 once its top reaches -59 twips, so no step can carry it
    // past the edge.
    if (m_slide == Slide::Show) {
        newTop = top + m_slideStep;
        if (newTop >= ShownFromTwips) {
            newTop = 0;
            m_timer7.stop();
        }
    } else {
        newTop = top - m_slideStep;
        // The lowest top leaves VisibleStripTwips of the window's bottom below the area's top,
        // since lowest plus the height is that strip.
        const int lowest = VisibleStripTwips - heightTwips();
        if (newTop < lowest) {
            newTop = lowest;
            m_timer7.stop();
        }
    }
    setTopTwips(newTop);
}

// ---------------------------------------------------------------- hot key

void WindowPlacement::chooseHotKey(const QString &hot_key)
{
    // The flag is set before any check, so the first call decides even when its key is not a
    // number from 1 to 12.
    if (m_hotKeyChosen)
        return;
    m_hotKeyChosen = true;
    // The tray entry loses its key and the hot key option is switched off.
    if (!m_hotKey.desktopAllows()) {
        // Nothing to grab on this desktop: the option says so.
        m_menus.entries().mnuTrayOpen->setText(u"打开主窗体"_s);
        m_menus.entries().HOOKS->setText(NoGlobalKeysCaption);
        m_menus.entries().HOOKS->setEnabled(false);
        return;
    }
    bool number = false;
    const int n = hot_key.trimmed().toInt(&number);
    // "3" gives F3, key code 114; "0", "13" or text register nothing and leave the captions
    // unchanged.
    if (!number || n < 1 || n > 12)
        return;
    RegHook(FunctionKeyBase + n);
    const QString key = QString::number(n);
    m_menus.entries().mnuTrayOpen->setText(u"打开主窗体(F"_s + key + u')');
    m_menus.entries().HOOKS->setText(u"启用F"_s + key + u"热键"_s);
}

void WindowPlacement::RegHook(int keyCode)
{
    // 114 gives back 3; codes outside 112 to 123 are refused with a log line.
    const int number = keyCode - FunctionKeyBase;
    if (number < 1 || number > 12) {
        qCInfo(lcPlacement) << "only F1 to F12 can be the hot key, not key code" << keyCode;
        return;
    }
    // A refused grab leaves the program without a hot key; only the first refusal is logged.
    if (!m_hotKey.grab(number) && !m_grabRefusedLogged) {
        m_grabRefusedLogged = true;
        qCInfo(lcPlacement).nospace() << "the desktop did not give F" << number
                                      << " to the program; there is no hot key";
    }
}

void WindowPlacement::UnloadKey()
{
    m_hotKey.release();
}

void WindowPlacement::hotKeyAction()
{
    const bool edge = edgeHiding();
    // A hidden window that was last maximised comes back maximised and skips afterAlert.
    if (m_tanchumax == 1 && !m_window.isVisible()) {
        m_window.setWindowState((m_window.windowState() & ~Qt::WindowMinimized) | Qt::WindowMaximized);
        callHook(m_hooks.setTaskListShown, true);
        if (edge)
            SetTaskbarShown(false);
        m_window.show();
        return;
    }

    // A hidden window shows only while the HOOKS entry is checked, but the task list and the
    // presence refresher follow in every case.
    if (!m_window.isVisible()) {
        callHook(m_hooks.setTaskListShown, true);
        // The poll restarts only for a window more than 8 twips above the edge.
        if (m_menus.entries().HOOKS->isChecked()) {
            callHook(m_hooks.clearFlashMark);
            if (networkDown() && !exiting())
                callHook(m_hooks.setTrayForState);
            if (edge) {
                SetTaskbarShown(false);
                if (topTwips() < HotKeyRearmTwips)
                    m_timer8.start();
            }
            if (m_window.isMaximized())
                m_window.showMaximized();
            else
                m_window.showNormal();
        }
        // Started in every case of a hidden window, whether or not it was shown.
        callHook(m_hooks.startPresenceRefresher);
    } else if (m_menus.entries().HOOKS->isChecked()) {
        callHook(m_hooks.setTaskListShown, false);
        m_window.hide();
    }
    // Reached for both hidden and visible windows, even when the HOOKS entry was not checked and
    // nothing changed.
    afterAlert();
}

void WindowPlacement::afterAlert()
{
    callHook(m_hooks.clearPrompt);
    callHook(m_hooks.stopFlashing);
    callHook(m_hooks.presenceBack);
    callHook(m_hooks.stopTipHover);
    // The page's sound stops last, after the hooks have cleared the prompt, flashing, presence and
    // tip.
    runInPage(u"qdclient.clear_sound()"_s);
}

} // namespace quindo::mainwindow
