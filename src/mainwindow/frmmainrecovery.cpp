// The main window where agents live: a workbench page that comes back when
// its renderer ends, the presence through the session's lock and the
// machine's sleep, and the network as the system and the page tell it.

#include "frmmain.h"

#include "alerts/alertdispatch.h"
#include "alerts/trayico.h"
#include "idlerule.h"
#include "lifecycle.h"
#include "optionmenus.h"
#include "pagerecovery.h"
#include "platform/lazyhtmlview.h"
#include "platform/networkstate.h"
#include "platform/sessionlock.h"
#include "platform/sleepwake.h"
#include "platform/trayicon.h"
#include "windowplacement.h"

#include <QAction>
#include <QLabel>
#include <QLoggingCategory>
#include <QPointer>
#include <QPushButton>
#include <QStackedWidget>
#include <QVBoxLayout>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcAbsence, "quindo.signin.absence", QtInfoMsg)

// A network that changes its mind within this time is taken at its last word.
constexpr int NetworkSettleMs = 1500;
// After a wake or the network's return, before the page is asked.
constexpr int ReconnectCheckMs = 1000;

const QString RecoveredText = u"工作台页面意外关闭，正在自动重新加载。"_s;
const QString GaveUpText = u"工作台页面多次意外关闭，已停止自动重新加载。请点击“重新加载”。"_s;
const QString PanelText = u"工作台页面在一分钟内多次意外关闭，已停止自动重新加载。"_s;

} // namespace

void FrmMain::createRecovery(const FrmMainServices &services)
{
    PageRecoveryHooks hooks;
    hooks.pageCallRunning = [this] { return m_syncBridge.answering(); };
    hooks.pageBack = [this] { pageBack(); };
    hooks.unbound = [this] {
        if (isSignedIn())
            bindClient();
    };
    hooks.announce = [this] {
        if (!m_lifecycle->appExiting)
            m_trayico->TrayBalloon(u"QUINDO"_s, RecoveredText, platform::BalloonKind::Information, 5000);
    };
    hooks.gaveUp = [this] {
        m_stack->setCurrentWidget(m_pageEnded);
        if (!m_lifecycle->appExiting)
            m_trayico->TrayBalloon(u"QUINDO"_s, GaveUpText, platform::BalloonKind::Error, 5000);
    };
    hooks.loadFailing = [this](bool failing) { setLoadFailing(failing); };
    m_recovery = new PageRecovery(*m_view, std::move(hooks), this);

    // The page given up: a message and the agent's way to load it again.
    m_pageEnded = new QWidget(m_stack);
    auto *layout = new QVBoxLayout(m_pageEnded);
    layout->addStretch();
    auto *label = new QLabel(PanelText, m_pageEnded);
    label->setAlignment(Qt::AlignCenter);
    label->setWordWrap(true);
    layout->addWidget(label);
    m_reloadButton = new QPushButton(u"重新加载"_s, m_pageEnded);
    layout->addWidget(m_reloadButton, 0, Qt::AlignHCenter);
    layout->addStretch();
    m_stack->addWidget(m_pageEnded);
    connect(m_reloadButton, &QPushButton::clicked, this, [this] {
        showWorkbenchLayout();
        m_recovery->reloadNow();
    });

    m_networkSettle.setSingleShot(true);
    m_networkSettle.setInterval(NetworkSettleMs);
    connect(&m_networkSettle, &QTimer::timeout, this, &FrmMain::applySystemNetwork);
    m_reconnectCheck.setSingleShot(true);
    m_reconnectCheck.setInterval(ReconnectCheckMs);
    connect(&m_reconnectCheck, &QTimer::timeout, this, [this] {
        if (m_asleep || !isSignedIn())
            return;
        m_recovery->check();
        resynchronise();
    });

    m_sessionLock = services.sessionLock;
    m_sleepWake = services.sleepWake;
    m_network = services.network;
    if (m_sessionLock) {
        m_locked = m_sessionLock->isLocked();
        connect(m_sessionLock, &platform::SessionLock::lockedChanged, this, &FrmMain::sessionLockChanged);
    }
    if (m_sleepWake) {
        connect(m_sleepWake, &platform::SleepWake::aboutToSleep, this, &FrmMain::aboutToSleep);
        connect(m_sleepWake, &platform::SleepWake::woke, this, &FrmMain::woke);
    }
    if (m_network) {
        if (m_network->reach() == platform::NetworkState::Reach::Down)
            m_networkSettle.start();
        connect(m_network, &platform::NetworkState::reachChanged, this, [this] { m_networkSettle.start(); });
    }
}

void FrmMain::pageBack()
{
    // What the ended page said of its connection went with it; the fresh
    // page tells again.
    m_pageNetDown = false;
    if (m_presence.networkDown() && !networkDownElsewhere())
        showNetworkNotice(u"1"_s);
    if (isSignedIn()) {
        bindClient();
        sendPresence();
        m_options->dqconfig();
        resynchronise();
    }
    Q_EMIT pageRecovered();
}

// The agent is away for sure while the session is locked or the machine
// sleeps: an online agent goes away as the idle rule would send them.
void FrmMain::leaveForAbsence()
{
    if (!isSignedIn() || m_absenceCode || m_presence.YNOline() != u"1")
        return;
    qCInfo(lcAbsence) << "the agent is away: the presence goes to away";
    m_idle->leave(core::PresenceState::Away);
    m_absenceCode = core::presenceCode(core::PresenceState::Away);
}

// Back: the presence the client set goes; one the agent chose meanwhile
// (from the tray menu, or another presence in the page) stays.
void FrmMain::returnFromAbsence()
{
    if (!m_absenceCode)
        return;
    const bool stillOurs = m_presence.YNOline() == *m_absenceCode;
    m_absenceCode.reset();
    if (stillOurs && isSignedIn()) {
        qCInfo(lcAbsence) << "the agent is back: online again";
        m_idle->comeBack();
    }
}

void FrmMain::sessionLockChanged(bool locked)
{
    m_locked = locked;
    if (locked)
        leaveForAbsence();
    else if (!m_asleep)
        returnFromAbsence();
}

void FrmMain::aboutToSleep()
{
    m_asleep = true;
    leaveForAbsence();
    // Nothing that would fire the moment the machine wakes, before the
    // page and the network are checked.
    m_idle->stop();
    m_GetTim.stop();
    m_recovery->setWatching(false);
    m_reconnectCheck.stop();
    m_networkSettle.stop();
    if (!m_sleepWake)
        return;
    if (!isSignedIn()) {
        m_sleepWake->readyToSleep();
        return;
    }
    // Ready once the page has run the presence call: it answers after it.
    m_view->pageObjectMember(u"document"_s, u"readyState"_s,
                             [this, sleepWake = QPointer<platform::SleepWake>(m_sleepWake)](std::optional<QString>) {
        if (sleepWake && m_asleep)
            sleepWake->readyToSleep();
    });
}

void FrmMain::woke()
{
    m_asleep = false;
    if (!isSignedIn())
        return;
    if (m_network)
        applySystemNetwork();
    m_recovery->setWatching(true);
    m_GetTim.start();
    const auto &entries = m_options->entries();
    if ((entries.autoy->isChecked() || entries.autohuifu->isChecked()) && !m_presence.networkDown())
        m_idle->start();
    if (!m_locked)
        returnFromAbsence();
    afterReconnect();
}

void FrmMain::applySystemNetwork()
{
    if (!m_network)
        return;
    const bool down = m_network->reach() == platform::NetworkState::Reach::Down;
    if (down == m_systemNetDown)
        return;
    m_systemNetDown = down;
    qCInfo(lcAbsence) << (down ? "the system lost the network" : "the system has the network again");
    if (down) {
        if (!m_presence.networkDown())
            showNetworkNotice(u"0"_s);
    } else if (m_presence.networkDown() && !networkDownElsewhere()) {
        showNetworkNotice(u"1"_s);
    }
}

void FrmMain::setLoadFailing(bool failing)
{
    m_loadNetDown = failing;
    if (failing) {
        if (!m_presence.networkDown())
            showNetworkNotice(u"0"_s);
    } else if (m_presence.networkDown() && !networkDownElsewhere()) {
        showNetworkNotice(u"1"_s);
    }
}

bool FrmMain::networkDownElsewhere() const
{
    return m_pageNetDown || m_systemNetDown || m_loadNetDown;
}

void FrmMain::afterReconnect()
{
    if (!m_asleep)
        m_reconnectCheck.start();
}

// What may have changed while the agent's page could not hear the
// service, asked through the calls the client makes anyway: the presence,
// the unhandled conversations, the counters.
void FrmMain::resynchronise()
{
    if (!isSignedIn())
        return;
    sendPresence();
    runInPage(u"chaxunweichuli()"_s);
    GetTim_Timer();
}

} // namespace quindo::mainwindow
