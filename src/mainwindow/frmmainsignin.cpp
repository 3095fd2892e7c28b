// The main window's sign-in and presence: the hidden answer view, the
// post-load step that binds the client into the workbench page, the
// presence calls in both directions and the tooltip.

#include "frmmain.h"

#include "alerts/alertdispatch.h"
#include "alerts/trayico.h"
#include "core/clock.h"
#include "core/heap.h"
#include "core/store/jsonread.h"
#include "idlerule.h"
#include "lifecycle.h"
#include "signin/loginwindow.h"
#include "optionmenus.h"
#include "pagerecovery.h"
#include "platform/networkstate.h"
#include "platform/trayicon.h"
#include "platform/lazyhtmlview.h"
#include "signin/signinflow.h"
#include "windowplacement.h"

#include <QAction>
#include <QCoreApplication>
#include <QJsonArray>
#include <QStackedWidget>
#include <QTimer>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

namespace {

// Timer1, Timer17 and GetTim.
constexpr int PostLoadDelayMs = 500;
constexpr int SecondBindingDelayMs = 3500;
constexpr int StatusLinesMs = 1000;
// Time for a released page to be torn down in the engine.
constexpr int ReturnHeapAfterSigninMs = 1000;

platform::TrayImage trayImage(core::PresenceState state)
{
    switch (state) {
    case core::PresenceState::Away:
        return platform::TrayImage::Away;
    case core::PresenceState::Invisible:
        return platform::TrayImage::Invisible;
    case core::PresenceState::Online:
        break;
    }
    return platform::TrayImage::Online;
}

} // namespace

void FrmMain::createSignin(const FrmMainServices &services)
{
    // Its page exists from the sign-in's first request until the workbench
    // is bound.
    m_WebBrowser3 = std::make_unique<platform::LazyHtmlView>(m_browser, nullptr);
    m_WebBrowser3->setSilent(true);
    m_WebBrowser3->setVisible(false);
    m_signin = new signin::SigninFlow(*m_WebBrowser3, *m_WebBrowser3, services.clock, m_settings,
                              QCoreApplication::applicationVersion(), this);

    createLoginWindow(services);

    connect(m_signin, &signin::SigninFlow::progress, this, [this](const QString &caption, const QString &accountLine) {
        if (caption == QStringView(signin::BusyCaption))
            m_login->showRequesting(accountLine);
    });
    connect(m_signin, &signin::SigninFlow::answerAccepted, this, [this](const QDateTime &tick) {
        m_presence.setSigninTick(tick);
        m_GetTim.start();
        if (!m_answeredOnce && m_options->Get_Value(u"ckdx"_s) == u"3")
            m_Timer20.start();
        m_answeredOnce = true;
    });
    connect(m_signin, &signin::SigninFlow::workbenchReady, this, &FrmMain::workbenchReady);
    connect(m_signin, &signin::SigninFlow::failed, this, &FrmMain::signinFailed);
    connect(m_view.get(), &platform::HtmlView::documentComplete, this, &FrmMain::workbenchCompleted);

    m_Timer1.setSingleShot(true);
    m_Timer1.setInterval(PostLoadDelayMs);
    connect(&m_Timer1, &QTimer::timeout, this, &FrmMain::Timer1_Timer);
    m_Timer17.setSingleShot(true);
    m_Timer17.setInterval(SecondBindingDelayMs);
    connect(&m_Timer17, &QTimer::timeout, this, &FrmMain::Timer17_Timer);
    m_GetTim.setInterval(StatusLinesMs);
    connect(&m_GetTim, &QTimer::timeout, this, &FrmMain::GetTim_Timer);

    m_options->hooks().changePresence = [this](const QString &code) {
        // The page answers with gaibianzt once it has taken the presence.
        if (const auto state = core::presenceFromCode(code)) {
            // The agent's choice stands over the client's for an absence.
            m_absenceCode.reset();
            runInPage(core::chgztCall(*state));
        }
    };
}

bool FrmMain::isSignedIn() const
{
    return m_lifecycle->dakai == 1;
}

void FrmMain::LoginCmd_Click(const signin::SigninRequest &request)
{
    if (isSignedIn())
        return;
    readModeAndSize();
    (void)m_signin->start(request);
}

void FrmMain::workbenchReady(const QUrl &address)
{
    m_login->signinSucceeded();
    m_completionPending = true;
    // From now on a renderer that ends brings this address back.
    m_recovery->setAddress(address);
    m_view->navigate(address);
}

// Every completion in the workbench view once a sign-in was made: the body
// fills the view; the first top-level completion after the sign-in's
// address starts the post-load step. Frames and later reloads (a mode
// switch) do not start it again.
void FrmMain::workbenchCompleted(const QUrl &url, bool topLevel)
{
    if (!m_presence.signinTick())
        return;
    Q_UNUSED(url);
    m_view->setBodyStyle(u"border"_s, u"0px"_s);
    m_view->setBodyStyle(u"overflow"_s, u"hidden"_s);
    m_view->setBodyStyle(u"margin"_s, u"0px"_s);
    if (!topLevel)
        return;
    if (!m_completionPending) {
        // A reload after sign-in (a mode switch) gets the client again;
        // the post-load step stays done.
        if (isSignedIn())
            bindClient();
        return;
    }
    m_completionPending = false;
    // Without "记住密码" nothing of the password stays behind.
    if (!m_login->rememberPassword())
        m_login->workbenchCompleted();
    showWorkbenchLayout();
    m_Timer1.start();
}

void FrmMain::signinFailed(const signin::SigninFailure &failure)
{
    m_completionPending = false;
    if (!isSignedIn())
        m_recovery->setAddress(QUrl());
    m_GetTim.stop();
    m_Timer20.stop();
    showLoginLayout();
    m_login->restore(failure);
}

void FrmMain::showLoginLayout()
{
    if (m_stack && m_stack->count() > 1)
        m_stack->setCurrentIndex(0);
}

void FrmMain::showWorkbenchLayout()
{
    if (m_stack)
        m_stack->setCurrentWidget(m_view->viewWidget());
}

// The page reaches the client as `quindovb` in its window and in the
// document of its frame "beh_safe_page", and learns that a client hosts it.
void FrmMain::bindClient()
{
    m_view->exposeClientObject(u"quindovb"_s);
    m_view->exposeClientObject(u"quindovb"_s, u"beh_safe_page"_s);
    m_view->setPageObjectMember(u"qdclient"_s, u"client"_s, 1);
}

void FrmMain::sendPresence()
{
    if (const auto call = m_presence.presenceCall())
        runInPage(*call);
}

void FrmMain::Timer1_Timer()
{
    m_Timer1.stop();
    sendPresence();
    bindClient();
    m_lifecycle->dakai = 1;
    m_recovery->setWatching(!m_asleep);
    m_presence.setSignedIn(m_signin->account());
    m_signin->workbenchLoaded();
    // The sign-in's page and its renderer are not needed any more. Once
    // they are gone, the room the start and the sign-in left in the heap
    // goes back to the system: some megabytes, kept for the whole run
    // otherwise.
    m_WebBrowser3->release();
    QTimer::singleShot(ReturnHeapAfterSigninMs, this, [] { core::returnFreeHeap(); });
    GetTim_Timer();

    const bool first = !m_postLoadDone;
    m_postLoadDone = true;
    if (first)
        m_login->firstPostLoad();
    m_login->hideForGood();
    if (const auto call = m_presence.takeStartStatusCall())
        runInPage(*call);
    m_idle->lkzd();

    m_view->elementProperty(u"uname"_s, platform::ElementProperty::InnerText, [this](std::optional<QString> name) {
        if (name)
            m_presence.setDisplayName(name->trimmed());
    });
    bindClient();
    m_options->dqconfig();
    sendPresence();
    if (first) {
        showSignedInWindow();
        m_Timer17.start();
    } else {
        m_placement->showform1();
    }
    // As a press in the page: it looks for unhandled conversations.
    runInPage(u"chaxunweichuli()"_s);
    gaibianchuangtai();
    Q_EMIT workbenchBound();
}

void FrmMain::Timer17_Timer()
{
    m_Timer17.stop();
    bindClient();
    m_view->pageObjectMember(u"qdclient"_s, u"leavetime"_s, [this](std::optional<QString> minutes) {
        if (minutes && !minutes->trimmed().isEmpty()) {
            m_options->setIdleMinutes(minutes->trimmed());
            m_idle->setIdleMinutes(minutes->trimmed());
        }
    });
    m_view->pageObjectMember(u"qdclient"_s, u"hot_key"_s, [this](std::optional<QString> key) {
        m_placement->chooseHotKey(key.value_or(QString()).trimmed());
    });
}

void FrmMain::GetTim_Timer()
{
    // The counters arrive a moment later; the tooltip uses the latest.
    auto counters = std::make_shared<core::VisitorCounters>();
    const auto read = [this, counters](const QString &element, QString core::VisitorCounters::*field, bool last) {
        m_view->elementProperty(element, platform::ElementProperty::InnerText,
                                [this, counters, field, last](std::optional<QString> text) {
            (*counters).*field = text.value_or(QString());
            if (!last)
                return;
            m_presence.setCounters(*counters);
            // A presence tooltip on the icon follows the duration.
            if (isSignedIn() && !m_presence.networkDown() && !m_tray.balloonUp() && m_tray.tip().startsWith(u"QUINDO ")) {
                if (const auto state = m_presence.state(); state && m_tray.image() == trayImage(*state))
                    m_tray.setIcon(m_tray.image(), m_presence.tooltip(m_clock.now()));
            }
        });
    };
    read(u"fkno"_s, &core::VisitorCounters::fkno, false);
    read(u"dhno"_s, &core::VisitorCounters::dhno, false);
    read(u"stayno"_s, &core::VisitorCounters::stayno, true);
}

void FrmMain::applyTrayLook(const core::TrayLook &look)
{
    m_trayico->TraySetIcon(trayImage(look.picture), look.tooltip);
}

void FrmMain::checkPresenceEntry(core::PresenceState state)
{
    const auto &entries = m_options->entries();
    entries.zx->setChecked(state == core::PresenceState::Online);
    entries.lk->setChecked(state == core::PresenceState::Away);
    entries.ys->setChecked(state == core::PresenceState::Invisible);
}

void FrmMain::gaibianzt(const QString &code)
{
    const bool balloonUp = m_alerts->biaojiqipao == 1;
    m_alerts->presenceChanged(code);
    if (const auto look = m_presence.gaibianzt(code, balloonUp, m_clock.now())) {
        applyTrayLook(*look);
        checkPresenceEntry(look->picture);
    }
    Q_EMIT presenceTaken(code);
}

void FrmMain::gaibianchuangtai()
{
    const auto look = m_presence.gaibianchuangtai(m_clock.now());
    if (!look)
        return;
    if (isSignedIn())
        m_alerts->biaojiqipao = 0;
    applyTrayLook(*look);
}

void FrmMain::pandingwangluo(const QString &state)
{
    m_alerts->Timer2()->stop();
    if (state == u"0")
        m_pageNetDown = true;
    else if (state == u"1")
        m_pageNetDown = false;
    // The page's connection is back while the system or the page's loads
    // still say otherwise: the down look stays until they agree.
    if (state == u"1" && networkDownElsewhere())
        return;
    showNetworkNotice(state);
}

void FrmMain::showNetworkNotice(const QString &state)
{
    const auto notice = m_presence.pandingwangluo(state);
    if (!notice)
        return;
    m_lifecycle->NetstatStr = m_presence.networkDown() ? 1 : 0;
    Q_EMIT networkNoticeShown(!notice->restored);
    const auto kind = notice->error ? platform::BalloonKind::Error : platform::BalloonKind::Information;
    if (notice->restored) {
        gaibianchuangtai();
        m_trayico->TrayBalloon(notice->title, notice->text, kind, notice->durationMs);
        const auto &entries = m_options->entries();
        if (entries.autoy->isChecked() || entries.autohuifu->isChecked())
            m_idle->start();
        afterReconnect();
        return;
    }
    m_trayico->TrayBalloon(notice->title, notice->text, kind, notice->durationMs);
    m_idle->stop();
}

bool FrmMain::GetNet()
{
    // The status text comes from the system's network state: "2" up, "1"
    // down, none where the system does not tell.
    QString status;
    if (m_network) {
        switch (m_network->reach()) {
        case platform::NetworkState::Reach::Up:
            status = u"2"_s;
            break;
        case platform::NetworkState::Reach::Down:
            status = u"1"_s;
            break;
        case platform::NetworkState::Reach::Unknown:
            break;
        }
    }
    return m_presence.GetNet(status);
}

void FrmMain::registerSigninOperations()
{
    m_syncBridge.addOperation(u"gaibianzt"_s, [this](const QJsonArray &args, core::PageAccess &) {
        gaibianzt(core::jsonItemText(args, 0));
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"gaibianchuangtai"_s, [this](const QJsonArray &, core::PageAccess &) {
        gaibianchuangtai();
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"pandingwangluo"_s, [this](const QJsonArray &args, core::PageAccess &) {
        pandingwangluo(core::jsonItemText(args, 0));
        return QJsonValue();
    });
    // The account history's operations act on the login window's fields.
    m_syncBridge.addOperation(u"Getlist"_s, [this](const QJsonArray &, core::PageAccess &) {
        m_login->Getlist();
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"Getlists"_s, [this](const QJsonArray &, core::PageAccess &) {
        m_login->Getlist();
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"writeini"_s, [this](const QJsonArray &, core::PageAccess &) {
        m_login->writeini();
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"StringSplit"_s, [this](const QJsonArray &, core::PageAccess &) {
        m_login->StringSplit();
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"GetNet"_s, [this](const QJsonArray &, core::PageAccess &) { return QJsonValue(GetNet()); });
}

} // namespace quindo::mainwindow
