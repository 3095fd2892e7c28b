#include "frmmain.h"

#include "windowkit/qtscreenmetrics.h"

#include "alerts/alertcontext.h"
#include "alerts/alertdispatch.h"
#include "windowkit/screenmetrics.h"
#include "alerts/confirmpopup.h"
#include "alerts/duihuatishi.h"
#include "alerts/showtishi.h"
#include "alerts/tanchu.h"
#include "alerts/trayhandler.h"
#include "alerts/trayico.h"
#include "capture/captureoperations.h"
#include "core/settings/accounthistory.h"
#include "core/store/jsonread.h"
#include "core/settings/signinanswer.h"
#include "core/text/textcodec.h"
#include "core/waiter.h"
#include "idlerule.h"
#include "lifecycle.h"
#include "signin/loginwindow.h"
#include "optionmenus.h"
#include "pagerecovery.h"
#include "pendingoperations.h"
#include "platform/filedialogs.h"
#include "platform/networkstate.h"
#include "platform/sessionlock.h"
#include "platform/sleepwake.h"
#include "platform/qttrayicon.h"
#include "platform/screengrabber.h"
#include "platform/trayicon.h"
#include "platform/lazyhtmlview.h"
#include "platform/desktopopener.h"
#include "webwin/webwindows.h"
#include "upkeep/maintenance.h"
#include "signin/signinflow.h"
#include "windowplacement.h"

#include <QApplication>
#include <QCloseEvent>
#include <QMouseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QStackedWidget>
#include <QSysInfo>

#include <limits>
#include <utility>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

namespace {

} // namespace

FrmMain::FrmMain(const FrmMainServices &services, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(services.settings)
    , m_scriptBridge(services.scriptBridge)
    , m_tray(services.tray)
    , m_waiter(services.waiter)
    , m_syncBridge(services.settings.hosts)
    , m_browser(services.browser)
    , m_clock(services.clock)
    , m_history(services.accountHistory)
{
    setWindowTitle(u"QUINDO"_s);
    resize(1000, 700);

    m_stack = new QStackedWidget(this);
    // The workbench's page is made as soon as the engine is there, so that
    // the engine starts while the agent types.
    m_view = std::make_unique<platform::LazyHtmlView>(m_browser, m_stack, &m_syncBridge,
                                                      platform::LazyHtmlView::Start::Eager);
    m_stack->addWidget(m_view->viewWidget());
    setCentralWidget(m_stack);
    m_view->setDropEnabled(false);
    m_view->setSilent(true);

    // VBPic: the page asks to show a picture in the system's viewer.
    m_scriptBridge.addTarget(u"VBPic"_s, [](const core::BridgeRequest &request) -> core::Result<QString> {
        if (!request.data)
            return core::Error{u"no-data"_s, u"The request data is not a JSON object"_s};
        const auto address = request.data->text(u"bgturl");
        if (!address)
            return core::Error{u"missing-member"_s, u"The request has no member bgturl"_s};
        const QUrl url(*address, QUrl::StrictMode);
        // Only web addresses: a file or program address from a page would
        // run on the agent's desktop.
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
            QDesktopServices::openUrl(url);
        return QString();
    });

    m_tanchu = new alerts::Tanchu(this);
    m_tanchuqueren = new alerts::ConfirmPopup(alerts::ConfirmPopup::Kind::Tanchuqueren, this,
                                              [this](const QString &script) { m_view->runScript(script); });

    LifecycleHooks lifecycleHooks;
    lifecycleHooks.hideWindow = [this] { hide(); };
    lifecycleHooks.minimizeWindow = [this] { showMinimized(); };
    lifecycleHooks.StopIm = [this] {
        if (m_alerts)
            m_alerts->StopIm();
    };
    lifecycleHooks.dismissPrompts = [this] {
        if (m_prompt)
            m_prompt->Label3_Click();
    };
    lifecycleHooks.setTaskbarShown = [this](bool shown) { m_placement->SetTaskbarShown(shown); };
    lifecycleHooks.COlseTimer = [this] { COlseTimer(); };
    lifecycleHooks.stopIdleTimer = [this] { m_idle->stop(); };
    lifecycleHooks.UnloadKey = [this] { m_placement->UnloadKey(); };
    lifecycleHooks.exitProcess = [](int code) { QCoreApplication::exit(code); };
    m_lifecycle = new Lifecycle(*m_view, m_tray, m_settings.hosts, std::move(lifecycleHooks), this);
    connect(m_view.get(), &platform::HtmlView::windowCloseRequested, m_lifecycle, &Lifecycle::pageClosedWindow);
    // WebBrowserctDoc_onmousedown: every press in the page asks it to look
    // for unhandled conversations and closes the tip window. The alerts and
    // the page's sound are the agent's to stop, from the alert windows.
    connect(m_view.get(), &platform::HtmlView::mousePressed, this, &FrmMain::WebBrowserctDoc_onmousedown);

    OptionHooks optionHooks;
    optionHooks.signedIn = [this] { return m_lifecycle->dakai == 1; };
    optionHooks.quit = [this] { m_lifecycle->mnuTrayClose(); };
    optionHooks.confirm = [this](const QString &text, std::function<void(bool)> answer) {
        // Its only questions (还原默认配置, 清空历史记录) cannot be undone: Enter means "关闭".
        m_tanchu->ask(text, std::move(answer), alerts::Tanchu::Default::Close);
    };
    m_options = new OptionMenus(services.peizhi, *m_view, services.autostart, services.programStore, this,
                                std::move(optionHooks));
    m_tray.setMenu(m_options->mnuTray());
    m_options->hooks().raisePopups = [this] { m_tip->raiseCards(); };
    // The window's places come first: the alerts and the sign-in use them.
    createPlacement(services.hotKey, services.idleTime);
    createAlerts();
    createSignin(services);
    if (!services.desktop)
        m_ownDesktop = std::make_unique<platform::QtDesktopOpener>();
    m_webWindows = new webwin::WebWindows(
        {this, m_view.get(), m_settings.hosts, services.desktop ? services.desktop : m_ownDesktop.get(), m_browser}, this);
    createMaintenance(services);
    createCapture(services);
    createRecovery(services);

    // The page's client object is made from these when the page is.
    registerPageOperations();
}

FrmMain::~FrmMain()
{
    // The objects below reach members of this window and each other through
    // references and hooks. Left to the default order, the members would go
    // first and the children after them, and a page destroyed last would
    // still run its pending script callbacks into members already gone. Take
    // them down in reverse order of their making while all they reach lives.
    for (QTimer *timer : {&m_Timer1, &m_Timer17, &m_GetTim, &m_Timer20, &m_networkSettle, &m_reconnectCheck})
        timer->stop();
    for (QObject *source : {static_cast<QObject *>(m_sessionLock), static_cast<QObject *>(m_sleepWake),
                            static_cast<QObject *>(m_network)}) {
        if (source)
            disconnect(source, nullptr, this, nullptr);
    }
    delete std::exchange(m_recovery, nullptr);
    m_tray.setMenu(nullptr);

    delete std::exchange(m_capture, nullptr);
    delete std::exchange(m_maintenance, nullptr);
    delete std::exchange(m_webWindows, nullptr);
    delete std::exchange(m_signin, nullptr);
    m_WebBrowser3.reset();
    delete std::exchange(m_trayHandler, nullptr);
    delete std::exchange(m_alerts, nullptr);
    delete std::exchange(m_prompt, nullptr);
    delete std::exchange(m_tip, nullptr);
    m_trayico.reset();
    delete std::exchange(m_idle, nullptr);
    delete std::exchange(m_placement, nullptr);
    m_screen.reset();
    delete std::exchange(m_lifecycle, nullptr);
    delete std::exchange(m_options, nullptr);
    m_view.reset();
}

platform::HtmlView *FrmMain::WebBrowser1() const
{
    return m_view.get();
}

bool FrmMain::openWorkbench(const QUrl &url)
{
    if (!m_settings.hosts.isServiceOrigin(url))
        return false;
    showWorkbenchLayout();
    showSignedInWindow();
    m_recovery->setAddress(url);
    m_recovery->setWatching(true);
    m_view->navigate(url);
    return true;
}

void FrmMain::Form_Initialize()
{
    if (m_options->Get_Value(u"AutoHide"_s) != u"1")
        return;
    // Edge hiding chosen in the settings is armed as the menu entry arms it:
    // no minimise box, out of the taskbar, the poll running.
    m_placement->setEdgeHiding(true);
}

QIcon FrmMain::iconForSystem(const QString &version)
{
    // The older desktops keep the classic icon; the others get the flat one.
    static const QStringList classic{u"5.0"_s, u"5.1"_s, u"5.2"_s, u"6.1"_s};
    const bool keep = classic.contains(version.left(3));
    return platform::QtTrayIcon::picture(keep ? platform::TrayImage::Away : platform::TrayImage::Online);
}

void FrmMain::Form_Load()
{
    // The program's icon: the secondary windows and dialogs take it too.
    const QIcon icon = iconForSystem(QSysInfo::productVersion());
    QApplication::setWindowIcon(icon);
    setWindowIcon(icon);
    // The login layout at its design size, centred on the screen.
    if (m_stack->currentWidget() == m_login)
        resize(m_login->sizeHint());
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    m_options->applyAtLoad();
    // Online until the agent or the page says otherwise; the idle rule acts
    // only while this entry is checked. The docking timers wait for the
    // window to be placed.
    m_options->entries().zx->setChecked(true);
    COlseTimer();
    m_login->loadHistory();
    m_trayico->TrayBalloon(u"QUINDO"_s, QString(), platform::BalloonKind::Information, 5000);
    // Topmost, as the login window starts.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void FrmMain::runInPage(const QString &statement)
{
    m_view->runScript(statement);
}

void FrmMain::createAlerts()
{
    const auto showWindow = [this] { m_placement->showform1(); };
    const auto exiting = [this] { return m_lifecycle->appExiting; };
    const auto presenceBack = [this] { gaibianchuangtai(); };

    m_tip = new alerts::Showtishi({[this](const QString &statement) { runInPage(statement); },
                                   [this] { m_alerts->StopIm(); }, presenceBack, showWindow,
                                   [this] { m_prompt->qk_dh(); }, [this] { m_alerts->biaojitiaoshu = 1; }, exiting},
                                  this);
    m_prompt = new alerts::Duihuatishi({[this](const QString &statement) { runInPage(statement); },
                                        [this] { m_alerts->StopIm(); }, presenceBack, showWindow, exiting},
                                       this);
    m_prompt->setTipWindow(m_tip);
    // The cards and the prompt stand by the tray icon where the desktop tells its place.
    const auto byTray = std::make_shared<windowkit::TrayScreenMetrics>([this] { return m_tray.geometry(); });
    m_tip->setScreenMetrics(byTray);
    m_prompt->setScreenMetrics(byTray);
    m_tip->setAvoidWindow(this);

    const auto &entries = m_options->entries();
    alerts::AlertContext context;
    context.window = this;
    context.WebBrowser1 = m_view.get();
    context.tanchu = m_tanchu;
    context.menu = {entries.ts1,      entries.ts2,       entries.ts3,  entries.ts4,       entries.ShowMessage,
                    entries.openmusic, entries.AutoHide, entries.autoy, entries.autohuifu, entries.AutoLogins,
                    entries.repeatAlert, entries.awaySummary};
    context.marks.appExiting = exiting;
    context.marks.EXits = [this] { return m_lifecycle->EXits == 1; };
    context.marks.Unloame = [this] { return m_lifecycle->Unloame == 1; };
    context.marks.dakai = [this] { return m_lifecycle->dakai == 1; };
    context.marks.NetstatStr = [this] { return m_presence.NetstatStr(); };
    context.marks.YNOline = [this] { return m_presence.YNOline(); };
    context.marks.setYNOline = [this](const QString &code) { m_presence.setYNOline(code); };
    context.marks.NaMeNI = [this] { return m_presence.NaMeNI(); };
    context.marks.Chushi = [this] { return m_signin && m_signin->Chushi() == 1; };
    context.marks.setMessageSho = [this](int value) { m_lifecycle->MessageSho = value; };
    // The tray menu opens once the page is bound.
    context.marks.showcaidan = [this] { return m_lifecycle->dakai == 1; };
    context.marks.biaojiupload = [this] { return m_capture && m_capture->biaojiupload == 1; };
    context.ops.gaibianchuangtai = presenceBack;
    context.ops.closeNotice = [this] { if (m_maintenance) m_maintenance->closeNotice(); };
    context.ops.showform1 = showWindow;
    context.marks.tanchumax = [this] { return m_placement->tanchumax() == 1; };
    context.marks.maxcw = [this] { return m_placement->maxcw() == 1; };
    context.marks.clearMaxcw = [this] { m_placement->clearMaxcw(); };
    context.ops.ShownInTaskBar = [this](bool shown) { m_placement->ShownInTaskBar(shown); };
    context.ops.SetTaskbarShown = [this](bool shown) { m_placement->SetTaskbarShown(shown); };
    context.ops.addMinimizeBox = [this] { m_placement->setMinimizeBox(true); };
    context.ops.stopTimer7 = [this] { m_placement->Timer7()->stop(); };
    context.ops.stopTimer8 = [this] { m_placement->Timer8()->stop(); };
    context.ops.startTimer8 = [this] { m_placement->Timer8()->start(); };
    context.ops.startTimer9 = [this] { m_idle->start(); };
    context.ops.OpenHide = [this] { m_placement->OpenHide(); };
    context.ops.hideModeCover = [this] { m_placement->hideCover(); };
    context.ops.historyFileExists = [this] { return QFile::exists(m_history.lastSignInPath()); };
    context.prompt.tishi = [this](const QString &id, const QString &name, const QString &address,
                                  const QString &source, const QString &text) {
        (void)m_prompt->tishi(id, name, address, source, text);
    };
    context.prompt.del = [this](const QString &id) { m_prompt->del(id); };
    context.prompt.Label3_Click = [this] { m_prompt->Label3_Click(); };
    context.prompt.qk_dh = [this] { m_prompt->qk_dh(); };
    context.prompt.n = [this] { return m_prompt->n(); };
    context.prompt.isShown = [this] { return m_prompt->isShown(); };
    context.prompt.openFromTray = [this] { (void)m_prompt->showFromTray(); };
    context.tip.waitingCardUp = [this] { return m_tip->waitingCardUp(); };
    context.tip.blinking = [this] { return m_tip->blinking(); };
    context.tip.setCount = [this](int count) { m_tip->setCount(count); };
    context.tip.close = [this] { m_tip->close(); };
    context.tip.showFixedTextCard = [this](const QString &text) {
        m_tip->showFixedTextCard(alerts::Showtishi::backgroundFor(text), alerts::Showtishi::captionFor(text));
    };
    context.tip.showWeChatCard = [this] { m_tip->showWeChatCard(); };
    context.tip.showWaitingCard = [this](int count, const QString &nickname) { m_tip->showWaitingCard(count, nickname); };
    context.tip.stopMouseWatch = [this] { m_tip->stopMouseWatch(); };
    context.tip.unloadf = [this] { m_tip->unloadf(); };

    m_trayico = std::make_unique<alerts::Trayico>(m_tray, context);
    m_alerts = new alerts::AlertDispatch(*m_trayico, context, this);
    m_trayHandler = new alerts::TrayHandler(*m_trayico, *m_alerts, context, this);
}

void FrmMain::mousePressEvent(QMouseEvent *event)
{
    // The agent's attention stops the alerts; a press anywhere on the
    // window moves it.
    m_alerts->windowClicked();
    if (!isSignedIn())
        m_login->restoreHints();
    QMainWindow::mousePressEvent(event);
    if (event->button() == Qt::LeftButton)
        m_placement->startDrag();
}

void FrmMain::changeEvent(QEvent *event)
{
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange) {
        Form_Resize();
    } else if (event->type() == QEvent::ActivationChange && !isActiveWindow()) {
        // The on-screen keyboard goes with the window's activation.
        m_login->hideKeyboard();
    }
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    if (m_lifecycle->Form_Unload())
        event->ignore();
    else
        event->accept();
}

void FrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    Form_Resize();
}

void FrmMain::Pause(int milliseconds)
{
    (void)m_waiter.waitUntil([] { return false; }, milliseconds);
}

void FrmMain::WebBrowserctDoc_onmousedown()
{
    m_view->runScript(u"chaxunweichuli()"_s);
    if (m_tip)
        m_tip->close();
}

void FrmMain::registerPageOperations()
{
    // First: the operations below replace these placeholders.
    addPendingOperations(m_syncBridge);
    m_options->registerPageOperations(m_syncBridge);
    registerSigninOperations();
    registerWindowOperations();
    // ly_jiami: the sign-in password encoding, for the page's own sign-in forms.
    m_syncBridge.addOperation(u"ly_jiami"_s, [this](const QJsonArray &args, core::PageAccess &) {
        return QJsonValue(core::ly_jiami(core::jsonItemText(args, 0), m_settings.passwordKey,
                                         core::AnsiCodec(m_settings.codePage)));
    });
    // The alerts, tanchuk among them.
    m_alerts->registerPageOperations(m_syncBridge, m_waiter);
    m_capture->registerPageOperations(m_syncBridge);
    // querenkuang: a question whose callback statement runs in the page on "确定".
    m_syncBridge.addOperation(u"querenkuang"_s, [this](const QJsonArray &args, core::PageAccess &) {
        m_tanchuqueren->ask(core::jsonItemText(args, 0), core::jsonItemText(args, 1));
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"COlseTimer"_s, [this](const QJsonArray &, core::PageAccess &) {
        COlseTimer();
        return QJsonValue();
    });
    // The notification area survives a restart of the desktop's panel by itself here.
    m_syncBridge.addOperation(u"chongjian"_s, [](const QJsonArray &, core::PageAccess &) { return QJsonValue(); });
    m_syncBridge.addOperation(u"WebBrowserctDoc_onmousedown"_s, [this](const QJsonArray &, core::PageAccess &) {
        WebBrowserctDoc_onmousedown();
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"WebBrowserctDoc_onrowexit"_s, [this](const QJsonArray &, core::PageAccess &) {
        m_lifecycle->WebBrowserctDoc_onrowexit();
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"VBMache"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        VBMache(core::jsonItemText(args, 0), page);
        return QJsonValue();
    }, {u"MyData"_s}, [this](const QJsonArray &args) { return m_scriptBridge.readsContext(core::jsonItemText(args, 0)); });
    m_syncBridge.addOperation(u"js"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        js(core::jsonItemText(args, 0), page);
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"huichuan"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        huichuan(core::jsonItemText(args, 0), core::jsonItemText(args, 1), page);
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"Utf8ToUnicode"_s, [](const QJsonArray &args, core::PageAccess &) {
        QByteArray bytes;
        const QJsonArray list = args.at(0).toArray();
        bytes.reserve(list.size());
        for (const QJsonValue &value : list)
            bytes.append(char(value.toInt() & 0xFF));
        return QJsonValue(Utf8ToUnicode(bytes));
    });
    m_webWindows->registerPageOperations(m_syncBridge);
    m_maintenance->registerPageOperations(m_syncBridge);
}

void FrmMain::VBMache(const QString &paras, core::PageAccess &page)
{
    m_scriptBridge.VBMache(paras, page);
}

void FrmMain::js(const QString &code, core::PageAccess &page)
{
    page.runScript(code, core::ScriptLanguage::JavaScript);
}

void FrmMain::huichuan(const QString &id, const QString &laiyuan, core::PageAccess &page)
{
    js(u"cmsg("_s + id + u',' + laiyuan + u')', page);
}

QString FrmMain::Utf8ToUnicode(const QByteArray &bytes)
{
    return QString::fromUtf8(bytes);
}

} // namespace quindo::mainwindow
