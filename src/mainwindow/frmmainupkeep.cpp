// The main window's upkeep: version check, notices, feedback, cache
// clearing and downloads, wired to the sign-in and the menus.

#include "frmmain.h"

#include "windowkit/twips.h"
#include "core/settings/peizhi.h"
#include "lifecycle.h"
#include "signin/loginwindow.h"
#include "upkeep/maintenance.h"
#include "optionmenus.h"
#include "platform/lazyhtmlview.h"
#include "signin/signinflow.h"
#include "webwin/webwindows.h"
#include "windowplacement.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QMenu>
#include <QScreen>
#include <QTimer>
#include <QToolButton>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

namespace {

// A page draws itself a moment after its scripts let go.
constexpr int PageDrawnMs = 250;

// Runs `then` once the page has been drawn: not while one of its
// synchronous calls (a long WeChat synchronisation at load, say) holds it
// half drawn.
void afterPageDrawn(QObject *context, const platform::SyncBridge &bridge, std::function<void()> then)
{
    // The timer is tied to `context`, so a pending retry is dropped if `context` is destroyed
    // first. `bridge` is captured by reference and must outlive the whole wait. While the bridge
    // is answering, each pass waits another 250 ms with no upper limit, so `then` runs once, on
    // the first tick that finds the bridge idle.
    QTimer::singleShot(PageDrawnMs, context, [context, &bridge, then = std::move(then)]() mutable {
        if (bridge.answering())
            afterPageDrawn(context, bridge, std::move(then));
        else
            then();
    });
}

} // namespace

void FrmMain::createMaintenance(const FrmMainServices &services)
{
    // The fields are given by position, so their order must follow Maintenance::Services. The
    // download folder sits beside the settings file: a settings file at /a/b/settings gives
    // /a/b/download. A desktop passed in the services is used in preference to the window's own.
    upkeep::Maintenance::Services upkeep{
        m_settings.hosts,
        QCoreApplication::applicationVersion(),
        QFileInfo(services.peizhi.path()).dir().filePath(u"download"_s),
        QCoreApplication::applicationDirPath(),
        m_tanchu,
        services.desktop ? services.desktop : m_ownDesktop.get(),
        &m_waiter,
        m_browser,
        m_settings.requestTimeoutMs,
    };
    upkeep::MaintenanceHooks hooks;
    // Along with the strip text, the login window's Imageshezhi is shown.
    hooks.stripMessage = [this](const QString &text) {
        m_login->showStripMessage(text);
        m_login->Imageshezhi()->show();
    };
    hooks.runInWorkbench = [this](const QString &statement) { runInPage(statement); };
    hooks.workbenchValue = [this](const QString &element, platform::HtmlView::TextCallback done) {
        m_view->elementProperty(element, platform::ElementProperty::Value, std::move(done));
    };
    hooks.shellweb = [this](const QString &address) { (void)m_webWindows->shellweb(address); };
    // The default width and height are passed as twips written out as text; the empty braces leave
    // those fields blank.
    hooks.openWbFrm = [this](const QString &title, const QString &address) {
        m_webWindows->open(webwin::WindowKind::WbFrm, std::nullopt,
                           {title, {}, QString::number(webwin::WebWindows::DefaultWidthTwips),
                            QString::number(webwin::WebWindows::DefaultHeightTwips), address, {}});
    };
    hooks.showMainWindow = [this] { m_placement->showform1(); };
    hooks.exitForUpdate = [this] { m_lifecycle->mnuTrayClose(); };
    hooks.signedIn = [this] { return isSignedIn(); };
    hooks.account = [this] { return m_signin->account(); };
    hooks.mainFrame = [this] { return frameGeometry(); };
    // The window counts as out of sight when it is minimised, or when its frame top, converted to
    // twips, is more than 10 twips above zero. Without a screen the fallback dpi is used for the
    // conversion.
    hooks.mainOutOfSight = [this] {
        const qreal dpi = screen() ? screen()->logicalDotsPerInch() : windowkit::Twips::FallbackDpi;
        return windowkit::Twips::fromPixels(frameGeometry().top(), dpi) < -10 || isMinimized();
    };
    // The maintenance object is parented to the window, so it is deleted with it; every hook above
    // captures `this`.
    m_maintenance = new upkeep::Maintenance(std::move(upkeep), std::move(hooks), this);

    // These option hooks are set only after m_maintenance exists, because each one dereferences it
    // when its menu entry fires.
    OptionHooks &options = m_options->hooks();
    options.feedback = [this] { m_maintenance->feedback(); };
    options.versionCheck = [this] { m_maintenance->manualCheck(); };
    // aaaaaaa is closed before the cache is cleared.
    options.clearCache = [this] {
        m_login->aaaaaaa()->close();
        m_maintenance->clearCache();
    };
    connect(m_signin, &signin::SigninFlow::noticeRead, m_maintenance, &upkeep::Maintenance::noticeRead);
    // The connection uses m_maintenance as its context, so it ends with that object. Requesting is
    // forwarded at once. SignedIn is deferred until the page has drawn and the sync bridge is
    // idle. Every other state is ignored.
    connect(m_signin, &signin::SigninFlow::stateChanged, m_maintenance, [this](signin::SigninFlow::State state) {
        if (state == signin::SigninFlow::State::Requesting)
            m_maintenance->signinStarted();
        else if (state == signin::SigninFlow::State::SignedIn)
            afterPageDrawn(this, m_syncBridge, [this] { m_maintenance->signedIn(); });
    });
}

} // namespace quindo::mainwindow
