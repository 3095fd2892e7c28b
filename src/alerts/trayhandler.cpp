/*
 * Turns tray icon events into actions on the main window, the alert dispatcher and the tip window.
 * The constructor wires each TrayIcon signal to one handler, and every handler except the two menu
 * ones returns at once while appExiting holds. Handlers share state through the Trayico's dkqp
 * mark and AlertDispatch fields such as biaojiqipao, MenuStop and biaojitiaoshu. The alert timer
 * Timer2 is restarted after a click or a balloon unless NetstatStr says the network is down.
 */
#include "trayhandler.h"

#include "alerts/alertdispatch.h"
#include "windowkit/qtscreenmetrics.h"
#include "alerts/trayico.h"
#include "windowkit/twips.h"
#include "platform/htmlview.h"
#include "platform/trayicon.h"

#include <QScreen>
#include <QWidget>

#include <utility>

namespace quindo::alerts {

using namespace Qt::StringLiterals;
using platform::TrayImage;

// The Trayico and AlertDispatch are held by reference, so both must outlive this handler.
TrayHandler::TrayHandler(Trayico &trayico, AlertDispatch &alerts, AlertContext context, QObject *parent)
    : QObject(parent)
    , m_trayico(trayico)
    , m_alerts(alerts)
    , m_context(std::move(context))
{
    platform::TrayIcon *icon = &trayico.icon();
    connect(icon, &platform::TrayIcon::hovered, this, &TrayHandler::mouseMove);
    connect(icon, &platform::TrayIcon::clicked, this, &TrayHandler::leftButtonUp);
    // A double click does the same as a single click.
    connect(icon, &platform::TrayIcon::doubleClicked, this, &TrayHandler::leftButtonUp);
    connect(icon, &platform::TrayIcon::menuRequested, this, &TrayHandler::rightButtonUp);
    // A balloon the desktop shows late is up from then on. The main window's
    // post-load timer is left alone: stopping it here would leave a page
    // that is about to be bound without the client.
    connect(icon, &platform::TrayIcon::balloonShown, this, [this] { m_trayico.dkqp = 1; });
    // A balloon that timed out and one that was clicked differ only in the network-down tip and in
    // the NewsUser reset.
    connect(icon, &platform::TrayIcon::balloonTimedOut, this, [this] { balloonEnded(false); });
    connect(icon, &platform::TrayIcon::balloonClicked, this, [this] { balloonEnded(true); });
    connect(icon, &platform::TrayIcon::balloonClosed, this, &TrayHandler::balloonClosed);
    connect(icon, &platform::TrayIcon::menuOpened, this, &TrayHandler::menuOpened);
    connect(icon, &platform::TrayIcon::menuClosed, this, &TrayHandler::menuClosed);
    connect(icon, &platform::TrayIcon::trayRestarted, this, &TrayHandler::TaskbarCreated);
}

bool TrayHandler::halted() const
{
    return askHook(m_context.marks.appExiting);
}

bool TrayHandler::networkDown() const
{
    // NetstatStr is "1" exactly when the network is down; any other value counts as up.
    return askHook(m_context.marks.NetstatStr) == u"1";
}

bool TrayHandler::idleRuleChosen() const
{
    return ticked(m_context.menu.autoy) || ticked(m_context.menu.autohuifu);
}

int TrayHandler::topTwipsToPixels(int twips) const
{
    // Uses the main window's screen DPI, or Twips::FallbackDpi when there is no window.
    const qreal dpi = m_context.window ? windowkit::QtScreenMetrics::of(m_context.window).logicalDpi() : windowkit::Twips::FallbackDpi;
    return windowkit::Twips::toPixels(twips, dpi);
}

int TrayHandler::screenTop() const
{
    const QScreen *screen = m_context.window ? m_context.window->screen() : nullptr;
    // Gives 0 when there is no window or the window has no screen, so the docking check below then
    // measures from y = 0.
    return screen ? screen->geometry().top() : 0;
}

void TrayHandler::activate()
{
    // Dereferences the window without a check, so callers must test it first; leftButtonUp returns
    // early when it is null.
    QWidget *window = m_context.window;
    window->raise();
    window->activateWindow();
    if (m_context.WebBrowser1)
        m_context.WebBrowser1->setFocus();
}

void TrayHandler::mouseMove()
{
    if (halted() || !m_alerts.TimeA()->isActive())
        return;
    // Hovering only opens the prompt while TimeA runs, the prompt count is nonzero and the prompt
    // is not already shown. The tip cards are then hidden so that the prompt has the corner.
    if (askHook(m_context.prompt.n, 0) == 0 || askHook(m_context.prompt.isShown))
        return;
    callHook(m_context.prompt.openFromTray);
    callHook(m_context.tip.hideCardsForPrompt);
}

void TrayHandler::leftButtonUp()
{
    QWidget *window = m_context.window;
    if (halted() || !window)
        return;
    // Read once, so every later step of this click uses the same AutoHide setting.
    const bool autoHide = ticked(m_context.menu.AutoHide);

    if (window->isMaximized()) {
        // With maxcw set, a maximised window is restored to normal and the mark is cleared.
        // Otherwise it is shown maximised again.
        if (askHook(m_context.marks.maxcw)) {
            window->showNormal();
            activate();
            callHook(m_context.marks.clearMaxcw);
        } else {
            window->showMaximized();
            activate();
        }
    } else {
        window->show();
    }
    if (!networkDown())
        callHook(m_context.ops.gaibianchuangtai);
    if (autoHide)
        callHook(m_context.ops.SetTaskbarShown, false);
    callHook(m_context.ops.setTaskListShown, true);
    m_alerts.biaojitiaoshu = 1;
    if (!networkDown())
        m_alerts.Timer2()->start();

    // The window was last maximised: it comes back so and the alerts stay.
    if (askHook(m_context.marks.tanchumax)) {
        // This early return leaves TimeA, TimeB, biaojis and the tip window as they are.
        window->showMaximized();
        return;
    }
    if (askHook(m_context.marks.dakai) && idleRuleChosen())
        callHook(m_context.ops.startTimer9);
    callHook(m_context.ops.SetTaskbarShown, !autoHide);
    m_alerts.TimeA()->stop();
    m_alerts.TimeB()->stop();
    m_alerts.biaojis = 0;

    // Docked behind the top edge: pull it down to the edge.
    if (autoHide && window->y() - screenTop() < topTwipsToPixels(-6)) {
        window->move(window->x(), screenTop() + topTwipsToPixels(-5));
        callHook(m_context.ops.stopTimer7);
        callHook(m_context.ops.stopTimer8);
        activate();
        window->show();
    }
    if (autoHide)
        callHook(m_context.ops.SetTaskbarShown, false);
    if (window->isMinimized()) {
        window->showNormal();
        if (m_context.WebBrowser1)
            m_context.WebBrowser1->setFocus();
    }
    if (!autoHide)
        callHook(m_context.ops.addMinimizeBox);

    // Runs last, after the window is back, and clears the prompt, the flashing alert and the tip
    // window.
    callHook(m_context.prompt.qk_dh);
    m_alerts.StopIm();
    callHook(m_context.tip.stopMouseWatch);
    callHook(m_context.tip.unloadf);
}

void TrayHandler::rightButtonUp()
{
    if (halted())
        return;
    if (!askHook(m_context.ops.historyFileExists, true) && m_context.menu.AutoLogins)
        m_context.menu.AutoLogins->setChecked(false);
    // Before sign-in the menu still opens: its entries that need a signed-in
    // client say so themselves.
    if (!askHook(m_context.marks.showcaidan, true)) {
        m_trayico.icon().showMenu();
        return;
    }
    if (idleRuleChosen())
        callHook(m_context.ops.startTimer9);
    // The docking timers only: the post-load step that binds the page is
    // left to finish, or the page would stay unbound.
    callHook(m_context.ops.stopTimer7);
    callHook(m_context.ops.stopTimer8);
    QWidget *window = m_context.window;
    // In front, so that the menu closes when the agent clicks elsewhere.
    if (window && window->isVisible() && !askHook(m_context.marks.biaojiupload)) {
        window->raise();
        window->activateWindow();
    }
    // The hide step runs only when the window is missing or not maximised.
    if (!window || !window->isMaximized())
        callHook(m_context.ops.OpenHide);
    m_trayico.icon().showMenu();
}

void TrayHandler::menuOpened()
{
    // MenuStop stays 1 for as long as the tray menu is open.
    m_alerts.MenuStop = 1;
}

void TrayHandler::menuClosed()
{
    m_alerts.MenuStop = 0;
}

void TrayHandler::balloonEnded(bool clicked)
{
    if (halted())
        return;
    m_alerts.biaojiqipao1 = 0;
    m_alerts.biaojiqipao = 0;
    if (!networkDown())
        m_alerts.Timer2()->start();
    m_trayico.dkqp = 0;
    // Empties the page's newssjs element.
    if (m_context.WebBrowser1)
        m_context.WebBrowser1->setElementProperty(u"newssjs"_s, platform::ElementProperty::Value, QString());
    if (networkDown()) {
        // When the network is down, a clicked balloon leaves OfflineTip as the tip and a timed-out
        // one leaves NetworkDownTip.
        m_trayico.TraySetIcon(TrayImage::NetworkDown, clicked ? OfflineTip : NetworkDownTip);
        return;
    }
    if (!clicked && askHook(m_context.marks.NewsUser)) {
        // Only a timed-out balloon with NewsUser set brings back the online icon, with "QUINDO 在线"
        // when Chushi is set.
        m_trayico.TraySetIcon(TrayImage::Online, askHook(m_context.marks.Chushi) ? u"QUINDO 在线"_s : u"QUINDO"_s);
        callHook(m_context.marks.clearNewsUser);
    }
}

void TrayHandler::balloonClosed()
{
    if (halted())
        return;
    // No time-out or click will come for this balloon: its marks end here.
    m_alerts.biaojiqipao1 = 0;
    m_alerts.biaojiqipao = 0;
    m_trayico.dkqp = 0;
    if (!networkDown())
        m_alerts.Timer2()->start();
}

void TrayHandler::TaskbarCreated()
{
    if (halted())
        return;
    // A restarted tray loses its icon, so the icon is deleted and then shown again with a 5000 ms
    // information balloon. Timer2 restarts here even when the network is down.
    m_trayico.TrayDelete();
    (void)m_trayico.TrayBalloon(AlertDispatch::BalloonTitle, QString(), platform::BalloonKind::Information, 5000);
    m_alerts.Timer2()->start();
}

} // namespace quindo::alerts
