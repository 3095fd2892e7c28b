/*
 * Hosts the workbench web page in the main window and links it to native popups, the lifecycle
 * object, the option menus and the tray icon. The constructor creates the page and view first,
 * because Lifecycle, OptionMenus and the confirm popup all work through the view. It then wires
 * the page's script-bridge target and its synchronous operations to the tanchu popups and the
 * Lifecycle calls. registerPageOperations fills the sync bridge before the bridge is attached to
 * the page. The tray-click and option lambdas read the lifecycle's dakai and appExiting state each
 * time they run.
 */
#include "frmmain.h"

#include "alerts/confirmpopup.h"
#include "alerts/tanchu.h"
#include "core/jsonread.h"
#include "core/waiter.h"
#include "lifecycle.h"
#include "optionmenus.h"
#include "platform/qttrayicon.h"
#include "platform/trayicon.h"
#include "platform/webenginehtmlview.h"
#include "platform/webenginepage.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QDesktopServices>
#include <QGuiApplication>
#include <QJsonArray>
#include <QScreen>
#include <QSysInfo>
#include <QWebEngineProfile>
#include <QWebEngineView>

#include <limits>

namespace quindo::signin {

using namespace Qt::StringLiterals;

namespace {

QString argument(const QJsonArray &args, qsizetype index)
{
    // An index past the end gives an empty text, so an operation called with fewer arguments than
    // it reads sees "" instead of failing; for example, ["a"] with index 1 gives QString().
    return index < args.size() ? core::jsonValueText(args.at(index)) : QString();
}

} // namespace

FrmMain::FrmMain(const FrmMainServices &services, QWidget *parent)
    : QMainWindow(parent)
    , m_settings(services.settings)
    , m_scriptBridge(services.scriptBridge)
    , m_tray(services.tray)
    , m_waiter(services.waiter)
    , m_syncBridge(services.settings.hosts)
{
    setWindowTitle(u"QUINDO"_s);
    resize(1000, 700);

    // Parented to the window, so Qt deletes the page with it; the view below only gets the
    // pointer.
    m_page = new platform::WebEnginePage(QWebEngineProfile::defaultProfile(), this);
    // Must exist before Lifecycle, OptionMenus and the confirm popup, which all take *m_view.
    m_view = std::make_unique<platform::WebEngineHtmlView>(this, m_page);
    setCentralWidget(m_view->widget());
    m_view->setDropEnabled(false);
    m_view->setSilent(true);

    // VBPic: the page asks to show a picture in the system's viewer.
    m_scriptBridge.addTarget(u"VBPic"_s, [](const core::BridgeRequest &request) -> core::Result<QString> {
        // Without a JSON object the bridge caller gets the no-data error, and nothing is opened.
        if (!request.data)
            return core::Error{u"no-data"_s, u"The request data is not a JSON object"_s};
        const auto address = request.data->text(u"bgturl");
        if (!address)
            return core::Error{u"missing-member"_s, u"The request has no member bgturl"_s};
        // StrictMode makes a malformed address invalid instead of silently corrected, so the check
        // below refuses it.
        const QUrl url(*address, QUrl::StrictMode);
        // Only web addresses: a file or program address from a page would
        // run on the agent's desktop.
        if (url.isValid() && (url.scheme() == u"http" || url.scheme() == u"https"))
            QDesktopServices::openUrl(url);
        // The answer is an empty text whether the address was opened or refused.
        return QString();
    });

    m_tanchu = new alerts::Tanchu(this);
    // The popup's callback runs its script text in the workbench view.
    m_tanchuqueren = new alerts::ConfirmPopup(alerts::ConfirmPopup::Kind::Tanchuqueren, this,
                                              [this](const QString &script) { m_view->runScript(script); });

    LifecycleHooks lifecycleHooks;
    lifecycleHooks.hideWindow = [this] { hide(); };
    lifecycleHooks.exitProcess = [](int code) { QCoreApplication::exit(code); };
    // Lifecycle hides the window or ends the event loop with a given exit code only through these
    // two hooks.
    m_lifecycle = new Lifecycle(*m_view, m_tray, m_settings.hosts, std::move(lifecycleHooks), this);
    // A page script closing its window is handed to Lifecycle instead of closing the view.
    connect(m_view.get(), &platform::HtmlView::windowCloseRequested, m_lifecycle, &Lifecycle::pageClosedWindow);
    // WebBrowserctDoc_onmousedown: every press in the page asks it to look
    // for unhandled conversations.
    connect(m_view.get(), &platform::HtmlView::mousePressed, this,
            [this] { m_view->runScript(u"chaxunweichuli()"_s); });

    OptionHooks optionHooks;
    // Counts as signed in only when dakai is exactly 1.
    optionHooks.signedIn = [this] { return m_lifecycle->dakai == 1; };
    optionHooks.quit = [this] { m_lifecycle->mnuTrayClose(); };
    // The answer callback is moved into the popup and runs later with the agent's choice.
    optionHooks.confirm = [this](const QString &text, std::function<void(bool)> answer) {
        m_tanchu->ask(text, std::move(answer));
    };
    m_options = new OptionMenus(services.peizhi, *m_view, services.autostart, services.programStore, this,
                                std::move(optionHooks));
    m_tray.setMenu(m_options->mnuTray());
    connect(&m_tray, &platform::TrayIcon::clicked, this, [this] {
        // While the program is exiting, tray clicks no longer bring the window back.
        if (m_lifecycle->appExiting)
            return;
        showNormal();
        raise();
        activateWindow();
    });

    // All operations are registered before the bridge is attached to the page.
    registerPageOperations();
    m_syncBridge.attach(m_page);
}

FrmMain::~FrmMain() = default;

platform::HtmlView *FrmMain::WebBrowser1() const
{
    return m_view.get();
}

bool FrmMain::openWorkbench(const QUrl &url)
{
    // Pages outside the service origin are refused without navigating.
    if (!m_settings.hosts.isServiceOrigin(url))
        return false;
    m_view->navigate(url);
    return true;
}

void FrmMain::Form_Initialize()
{
    // Only the exact value "1" turns edge hiding on; an empty or other value leaves the window as
    // it is.
    if (m_options->Get_Value(u"AutoHide"_s) != u"1")
        return;
    // Edge hiding: the window has no minimise box and stays out of the taskbar.
    m_options->entries().AutoHide->setChecked(true);
    // Qt hides a visible window whose flags change, which is why this runs before the first
    // showing.
    setWindowFlag(Qt::WindowMinimizeButtonHint, false);
}

QIcon FrmMain::iconForSystem(const QString &version)
{
    // The older desktops keep the classic icon; the others get the flat one.
    static const QStringList classic{u"5.0"_s, u"5.1"_s, u"5.2"_s, u"6.1"_s};
    // Compares the first three characters: "6.1.7601" gives "6.1", which is in the list and gets
    // the Away image; "10" is not, so it gets Online.
    const bool keep = classic.contains(version.left(3));
    return platform::QtTrayIcon::picture(keep ? platform::TrayImage::Away : platform::TrayImage::Online);
}

void FrmMain::Form_Load()
{
    setWindowIcon(iconForSystem(QSysInfo::productVersion()));
    // Centred on the screen.
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());
    m_options->applyAtLoad();
    m_tray.balloon(platform::TrayImage::Online, u"QUINDO"_s, QString(), QString(), platform::BalloonKind::Information,
                   5000);
    // Topmost, as the login window starts.
    setWindowFlag(Qt::WindowStaysOnTopHint, true);
}

void FrmMain::closeEvent(QCloseEvent *event)
{
    // Form_Unload answering true keeps the window open.
    if (m_lifecycle->Form_Unload())
        event->ignore();
    else
        event->accept();
}

void FrmMain::resizeEvent(QResizeEvent *event)
{
    QMainWindow::resizeEvent(event);
    // Keeps the confirm popup placed relative to the resized window.
    m_tanchuqueren->chuantiweizhi();
}

// The condition never holds, so the wait always lasts the full time; its result is dropped.
void FrmMain::Pause(int milliseconds)
{
    (void)m_waiter.waitUntil([] { return false; }, milliseconds);
}

void FrmMain::registerPageOperations()
{
    m_options->registerPageOperations(m_syncBridge);
    // tanchuk: a message the agent must acknowledge before the page goes on.
    m_syncBridge.addOperation(u"tanchuk"_s, [this](const QJsonArray &args, core::PageAccess &) {
        // Blocks this page call until the agent answers; the largest int serves as the timeout.
        m_tanchu->showMessage(argument(args, 0));
        (void)m_tanchu->waitForAnswer(m_waiter, std::numeric_limits<int>::max());
        return QJsonValue();
    });
    // querenkuang: a question whose callback statement runs in the page on "确定".
    m_syncBridge.addOperation(u"querenkuang"_s, [this](const QJsonArray &args, core::PageAccess &) {
        // Returns to the page at once; the popup later runs the second argument as script through
        // its callback.
        m_tanchuqueren->ask(argument(args, 0), argument(args, 1));
        return QJsonValue();
    });
    // Accepted so page calls succeed, but does nothing.
    m_syncBridge.addOperation(u"COlseTimer"_s, [](const QJsonArray &, core::PageAccess &) { return QJsonValue(); });
    // The notification area survives a restart of the desktop's panel by itself here.
    m_syncBridge.addOperation(u"chongjian"_s, [](const QJsonArray &, core::PageAccess &) { return QJsonValue(); });
    m_syncBridge.addOperation(u"WebBrowserctDoc_onrowexit"_s, [this](const QJsonArray &, core::PageAccess &) {
        m_lifecycle->WebBrowserctDoc_onrowexit();
        return QJsonValue();
    });
    // Registered with the extra name MyData and a check made by m_scriptBridge.readsContext on the
    // first argument.
    m_syncBridge.addOperation(u"VBMache"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        VBMache(argument(args, 0), page);
        return QJsonValue();
    }, {u"MyData"_s}, [this](const QJsonArray &args) { return m_scriptBridge.readsContext(argument(args, 0)); });
    m_syncBridge.addOperation(u"js"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        js(argument(args, 0), page);
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"huichuan"_s, [this](const QJsonArray &args, core::PageAccess &page) {
        // Both arguments are inserted into the script text as given.
        huichuan(argument(args, 0), argument(args, 1), page);
        return QJsonValue();
    });
    m_syncBridge.addOperation(u"Utf8ToUnicode"_s, [](const QJsonArray &args, core::PageAccess &) {
        QByteArray bytes;
        // A first argument that is not an array gives an empty list and an empty result.
        const QJsonArray list = args.at(0).toArray();
        bytes.reserve(list.size());
        for (const QJsonValue &value : list)
            bytes.append(char(value.toInt() & 0xFF));
        return QJsonValue(Utf8ToUnicode(bytes));
    });
}

void FrmMain::VBMache(const QString &paras, core::PageAccess &page)
{
    m_scriptBridge.VBMache(paras, page);
}

void FrmMain::js(const QString &code, core::PageAccess &page)
{
    // Runs through the page access of the current call, not through m_view.
    page.runScript(code, core::ScriptLanguage::JavaScript);
}

void FrmMain::huichuan(const QString &id, const QString &laiyuan, core::PageAccess &page)
{
    // For example, id "12" and laiyuan "'web'" give "cmsg(12,'web')".
    js(u"cmsg("_s + id + u',' + laiyuan + u')', page);
}

QString FrmMain::Utf8ToUnicode(const QByteArray &bytes)
{
    // Invalid UTF-8 sequences become replacement characters instead of failing.
    return QString::fromUtf8(bytes);
}

} // namespace quindo::signin
