// The main window's login layout, its places and sizes, the hot key and the
// idle rule: the parts are built here and joined to the alerts, the option
// menus and the page.

#include "frmmain.h"

#include "alerts/alertdispatch.h"
#include "alerts/confirmpopup.h"
#include "alerts/duihuatishi.h"
#include "windowkit/qtscreenmetrics.h"
#include "alerts/showtishi.h"
#include "alerts/tanchu.h"
#include "alerts/trayico.h"
#include "windowkit/twips.h"
#include "core/settings/accounthistory.h"
#include "core/clock.h"
#include "core/store/jsonread.h"
#include "idlerule.h"
#include "lifecycle.h"
#include "signin/loginwindow.h"
#include "optionmenus.h"
#include "platform/trayicon.h"
#include "platform/lazyhtmlview.h"
#include "signin/signinflow.h"
#include "windowplacement.h"

#include <QAction>
#include <QDesktopServices>
#include <QJsonArray>
#include <QScreen>
#include <QStackedWidget>
#include <QTimer>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

namespace {

// Timer20 checks every 4 s whether the view is still busy before it maximises the window.
constexpr int Timer20Ms = 4000;
// The tray tooltip shown while the network is down.
constexpr auto NetworkDownTip = u"QUINDO提示您：当前网络异常,请查看修复!";

} // namespace

// Inserted at index 0 and made current, the login window is what the stack shows first. Because it
// is wired to m_options in both directions, m_options must already exist.
void FrmMain::createLoginWindow(const FrmMainServices &services)
{
    signin::LoginWindowHooks hooks;
    hooks.confirm = [this](const QString &text, std::function<void(bool)> answer) {
        // Its only questions (还原默认配置, 清空历史记录) cannot be undone: Enter means "关闭".
        m_tanchu->ask(text, std::move(answer), alerts::Tanchu::Default::Close);
    };
    // The login window is parented to m_stack, which deletes it.
    m_login = new signin::LoginWindow({services.accountHistory, services.credentials, services.programStore, m_settings},
                              std::move(hooks), m_stack);
    m_stack->insertWidget(0, m_login);
    m_stack->setCurrentWidget(m_login);

    // The menus are shared both ways: the option menus lend their settings and mode menus to the
    // login window, and the login window's aaaaaaa becomes the options' status chooser.
    m_login->setSettingsMenu(m_options->jichupeizhis());
    m_login->setModeMenu(m_options->modeMenu());
    m_options->setStatusChooser(m_login->aaaaaaa());

    connect(m_login, &signin::LoginWindow::signinRequested, this, &FrmMain::LoginCmd_Click);
    connect(m_login, &signin::LoginWindow::startStatusChosen, this,
            [this](core::PresenceState state) { m_presence.chooseStartStatus(state); });
    connect(m_login, &signin::LoginWindow::findPasswordClicked, this,
            [this] { QDesktopServices::openUrl(m_login->findPasswordAddress()); });
    connect(m_login, &signin::LoginWindow::registerClicked, this,
            [this] { QDesktopServices::openUrl(m_login->registerAddress()); });
    connect(m_login, &signin::LoginWindow::dragRequested, this, [this] { m_placement->startDrag(); });
    // Keeps the AutoLogins menu entry in step with the login box.
    connect(m_login, &signin::LoginWindow::autoSignInChanged, this,
            [this](bool on) { m_options->entries().AutoLogins->setChecked(on); });
    connect(m_login, &signin::LoginWindow::check3Clicked, m_options, &OptionMenus::Check3_Click);

    // In the other direction, the option menus read and change the login window's state only
    // through these hooks.
    OptionHooks &hooks2 = m_options->hooks();
    hooks2.rememberPassword = [this] { return m_login->rememberPassword(); };
    hooks2.setAutoSignIn = [this](bool on) { m_login->setAutoSignIn(on); };
    hooks2.clearAutoSignInBox = [this] { m_login->clearAutoSignInBox(); };
    hooks2.setCheck3 = [this](bool checked) { m_login->setCheck3(checked); };
    hooks2.modeChosen = [this](int mode) { m_login->setMode(mode); };
    hooks2.clearHistory = [this] { m_login->clearHistory(); };
}

void FrmMain::createPlacement(platform::HotKey &hotKey, platform::IdleTime &idleTime)
{
    // The screen metrics must exist before WindowPlacement is built, since it keeps a reference to
    // *m_screen.
    m_screen = std::make_unique<windowkit::QtScreenMetrics>();

    // These hooks dereference m_prompt, m_alerts, m_tip, m_tanchuqueren and m_lifecycle only when
    // called, so those objects must exist by the time the placement first uses them.
    PlacementHooks hooks;
    hooks.runInPage = [this](const QString &statement) { runInPage(statement); };
    hooks.isExiting = [this] { return m_lifecycle->appExiting; };
    hooks.networkDown = [this] { return m_presence.networkDown(); };
    hooks.loginLayoutShown = [this] { return !isSignedIn(); };
    hooks.presenceBack = [this] { gaibianchuangtai(); };
    hooks.clearPrompt = [this] { m_prompt->qk_dh(); };
    hooks.dismissPrompt = [this] { m_prompt->Label3_Click(); };
    hooks.stopFlashing = [this] { m_alerts->StopIm(); };
    // The mark is cleared by writing straight into m_alerts' fields rather than through a method.
    hooks.clearFlashMark = [this] { m_alerts->biaojis = 0; };
    hooks.clearMenuStop = [this] { m_alerts->MenuStop = 0; };
    hooks.clearNewMessageMark = [this] { m_alerts->Nessages = 0; };
    hooks.stopTipHover = [this] { m_tip->stopMouseWatch(); };
    hooks.closeTip = [this] { m_tip->unloadf(); };
    // A count is added only while the tip is blinking: each call raises biaojitiaoshu by one, from
    // 2 to 3 for example, and shows the new number on the tip.
    hooks.countUnanswered = [this] {
        if (!m_tip->blinking())
            return;
        ++m_alerts->biaojitiaoshu;
        m_tip->setCount(m_alerts->biaojitiaoshu);
    };
    hooks.startPresenceRefresher = [this] { m_alerts->Timer2()->start(); };
    hooks.raiseConfirmPopup = [this] { m_tanchuqueren->chuantiweizhi(); };
    hooks.setTrayForState = [this] { setTrayForState(); };
    // The placement receives references to the view, screen and options, which must outlive it.
    m_placement = new WindowPlacement(*this, *m_view, *m_screen, *m_options, hotKey, std::move(hooks));

    IdleHooks idle;
    idle.runInPage = [this](const QString &statement) { runInPage(statement); };
    idle.setYNOline = [this](const QString &code) { m_presence.setYNOline(code); };
    idle.setTrayPresence = [this](core::PresenceState state) {
        // The tray tooltip is computed from the presence at the clock's current time.
        applyTrayLook({state, m_presence.tooltip(m_clock.now())});
    };
    // balloonUp is true only while dkqp is exactly 1.
    idle.balloonUp = [this] { return m_trayico->dkqp == 1; };
    idle.clearBalloonMark = [this] { m_alerts->biaojiqipao = 0; };
    idle.stopFlashing = [this] { m_alerts->StopIm(); };
    idle.clearFlashMark = [this] { m_alerts->biaojis = 0; };
    // Parented to the window. The rule is not started here; lkzd or setAction decides whether it
    // runs.
    m_idle = new IdleRule(idleTime, *m_options, std::move(idle), this);

    // With these hooks, menu choices reach the placement and the idle rule, so both must be built
    // before any menu fires.
    OptionHooks &options = m_options->hooks();
    options.rearmEdgeHiding = [this] { m_placement->OpenHide(); };
    options.setEdgeHiding = [this](bool on) { m_placement->setEdgeHiding(on); };
    options.setIdleAction = [this](IdleAction action) { m_idle->setAction(action); };
    options.useModeDefaultSize = [this] { m_placement->useModeDefaultSize(); };
    options.setDefaultSize = [this](QSize twips) { m_placement->setDefaultSize(twips); };
    options.showDefaultSize = [this] { m_placement->showDefaultSize(); };
    options.showMainWindow = [this] { m_placement->mnuTrayOpen_Click(); };

    // Timer20 is only configured here; something else starts it, and Timer20_Timer stops it.
    m_Timer20.setInterval(Timer20Ms);
    connect(&m_Timer20, &QTimer::timeout, this, &FrmMain::Timer20_Timer);
}

void FrmMain::Form_Resize()
{
    // Putting the window in or out of the topmost band re-creates it, which
    // resizes it again.
    if (m_resizing)
        return;
    // The flag keeps a resize raised inside the placement's own handling from re-entering. The
    // inner call returns at once and the outer one finishes the layout.
    m_resizing = true;
    m_placement->Form_Resize();
    // The view fills the window; the stack lays it out.
    if (m_stack)
        m_view->viewWidget()->setGeometry(m_stack->contentsRect());
    m_resizing = false;
}

void FrmMain::COlseTimer()
{
    // The binding and docking timers only: hiding to the notification area
    // and the tray menu run this too, and the idle rule and the tooltip's
    // status lines go on while the window is hidden.
    m_Timer1.stop();
    m_placement->Timer7()->stop();
    m_placement->Timer8()->stop();
}

void FrmMain::setTrayForState()
{
    // The checks run in priority order. A down network always wins. With no presence state yet,
    // nothing changes. Online before any sign-in answer gets the plain icon. Every other case goes
    // through gaibianchuangtai.
    if (m_presence.networkDown()) {
        m_trayico->TraySetIcon(platform::TrayImage::NetworkDown, QString::fromUtf16(NetworkDownTip));
        return;
    }
    const auto state = m_presence.state();
    if (!state)
        return;
    // Online before a sign-in answer shows the bare name.
    const bool answered = m_signin->Chushi() == 1 || isSignedIn();
    if (*state == core::PresenceState::Online && !answered) {
        m_trayico->TraySetIcon(platform::TrayImage::Online, u"QUINDO"_s);
        return;
    }
    gaibianchuangtai();
}

void FrmMain::readModeAndSize()
{
    // The "ms" setting is converted with toInt, so a missing or non-numeric value picks mode 0.
    m_placement->setCurrentMode(m_options->Get_Value(u"ms"_s).toInt());
    const QString size = m_options->Get_Value(u"ckdx"_s);
    // For "ckdx", "1" means the mode's default size and "3" means the full-screen size. Any other
    // value keeps the current default size and leaves both entries unchecked.
    if (size == u"1") {
        m_options->entries().mrck->setChecked(true);
        m_placement->useModeDefaultSize();
    } else if (size == u"3") {
        m_options->entries().dck->setChecked(true);
        m_placement->setDefaultSize(m_placement->fullScreenSize());
    }
}

void FrmMain::showSignedInWindow()
{
    readModeAndSize();
    m_placement->showAtDefaultSize();
    // Centred on the screen's available area.
    const QRect available = m_screen->availableGeometry();
    // Only the vertical position is clamped, so the title bar stays on screen. For example, take
    // an available area from y=40 that is 1000 high, which centres at y=539. An 800×1200 frame
    // centred there would start at y=-60 and is moved down to 40. The horizontal position is not
    // clamped.
    QRect frame = frameGeometry();
    frame.moveCenter(available.center());
    move(frame.topLeft().x(), std::max(frame.topLeft().y(), available.top()));
}

void FrmMain::Timer20_Timer()
{
    // While the view is busy, the timer keeps ticking and the check repeats 4 s later. Once the
    // view is free, the timer stops and the window is maximised once.
    if (m_view->isBusy())
        return;
    m_Timer20.stop();
    showMaximized();
}

void FrmMain::registerWindowOperations()
{
    // `plain` wraps an operation that takes no arguments and returns nothing: the page's arguments
    // are ignored and the page always gets a null JSON value back.
    const auto plain = [this](const QString &name, std::function<void()> operation) {
        m_syncBridge.addOperation(name, [operation = std::move(operation)](const QJsonArray &, core::PageAccess &) {
            operation();
            return QJsonValue();
        });
    };
    m_syncBridge.addOperation(u"change_ms"_s, [this](const QJsonArray &args, core::PageAccess &) {
        // Argument 0 is the address and argument 1 is the mode. An address outside the service is
        // ignored without error, and the page still gets null back.
        const QUrl address(core::jsonItemText(args, 0));
        // The page may only switch to another page of the service, and
        // does so once its call has returned.
        if (m_settings.hosts.isServiceOrigin(address)) {
            // A zero-delay timer defers the switch until the page's synchronous call has returned.
            QTimer::singleShot(0, this, [this, address, mode = core::jsonItemText(args, 1)] {
                m_placement->change_ms(address.toString(), mode);
            });
        }
        return QJsonValue();
    });
    plain(u"Form_Resize"_s, [this] { Form_Resize(); });
    plain(u"showform1"_s, [this] { m_placement->showform1(); });
    plain(u"showform2"_s, [this] { m_placement->showform2(); });
    plain(u"OpenHide"_s, [this] { m_placement->OpenHide(); });
    plain(u"UnloadKey"_s, [this] { m_placement->UnloadKey(); });
    plain(u"lkzd"_s, [this] { m_idle->lkzd(); });
    plain(u"Web2BrowserctDoc_onmousemove"_s, [this] { m_placement->startDrag(); });
    m_syncBridge.addOperation(u"Activation"_s, [this](const QJsonArray &, core::PageAccess &) {
        return QJsonValue(m_placement->Activation());
    });
    m_syncBridge.addOperation(u"ActivationForm"_s, [this](const QJsonArray &, core::PageAccess &) {
        return QJsonValue(m_placement->ActivationForm());
    });
    m_syncBridge.addOperation(u"RegHook"_s, [this](const QJsonArray &args, core::PageAccess &) {
        // The argument is converted with toInt, so text that is not a number registers 0.
        m_placement->RegHook(core::jsonItemText(args, 0).toInt());
        return QJsonValue();
    });
    // The page names the window by a handle it cannot have here: the main
    // window is meant.
    m_syncBridge.addOperation(u"ShownInTaskBar"_s, [this](const QJsonArray &args, core::PageAccess &) {
        // Only argument 1 is read; argument 0 is the window handle. The texts "true", "1" and "-1"
        // show the window in the task bar, and anything else, empty text included, hides it.
        const QString shown = core::jsonItemText(args, 1);
        m_placement->SetTaskbarShown(shown == u"true" || shown == u"1" || shown == u"-1");
        return QJsonValue();
    });
    // This handler captures nothing and calls AccountHistory's static PointTxtOnTop with the first
    // two arguments.
    m_syncBridge.addOperation(u"PointTxtOnTop"_s, [](const QJsonArray &args, core::PageAccess &) {
        return QJsonValue(core::AccountHistory::PointTxtOnTop(core::jsonItemText(args, 0), core::jsonItemText(args, 1)));
    });
}

} // namespace quindo::mainwindow
