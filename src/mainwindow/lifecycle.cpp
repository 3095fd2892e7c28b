#include "lifecycle.h"

#include "platform/htmlview.h"
#include "platform/trayicon.h"

#include <QPointer>
#include <QTimer>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

const QString Lifecycle::FirstHideText = u"最小化继续运行中,单击图标或F8打开!"_s;

namespace {
// How long the page's exit() may take before the program leaves anyway.
constexpr int PageExitWaitMs = 2000;
} // namespace

Lifecycle::Lifecycle(platform::HtmlView &WebBrowser1, platform::TrayIcon &tray, const core::ServiceHosts &hosts,
                     LifecycleHooks hooks, QObject *parent)
    : QObject(parent)
    , m_view(WebBrowser1)
    , m_tray(tray)
    , m_hosts(hosts)
    , m_hooks(std::move(hooks))
{
}

void Lifecycle::run(const std::function<void()> &hook) const
{
    if (hook)
        hook();
}

bool Lifecycle::Form_Unload()
{
    run(m_hooks.dismissPrompts);
    if (m_hooks.setTaskbarShown)
        m_hooks.setTaskbarShown(false);

    // Without a workbench page of the service there is nothing to keep
    // running for.
    if (!m_hosts.isServiceOrigin(m_view.currentUrl())) {
        run(m_hooks.COlseTimer);
        Unloame = 1;
        m_tray.remove();
        m_hooks.exitProcess(0);
        return false;
    }

    switch (exitMode) {
    case ExitMode::Tray:
        run(m_hooks.COlseTimer);
        appExiting = true;
        Unloame = 1;
        if (NetstatStr == 1) {
            m_tray.remove();
            m_hooks.exitProcess(0);
            return false;
        }
        finishUnload();
        return false;
    case ExitMode::PageClosed:
        Unloame = 1;
        appExiting = true;
        finishUnload();
        return false;
    case ExitMode::None:
        break;
    }
    exitMode = ExitMode::None;
    hideToTray();
    return true;
}

void Lifecycle::finishUnload()
{
    run(m_hooks.UnloadKey);
    m_tray.remove();
    // The agent asked to leave: an ordinary end, not a failure.
    m_hooks.exitProcess(0);
}

void Lifecycle::hideToTray()
{
    Unloame = 0;
    // Without a tray a hidden window could not be brought back: it stays in
    // the task bar, minimised, and no balloon points to an icon.
    if (!m_tray.desktopHasTray() && m_hooks.minimizeWindow) {
        run(m_hooks.minimizeWindow);
        run(m_hooks.StopIm);
        return;
    }
    run(m_hooks.hideWindow);
    run(m_hooks.StopIm);
    if (FormStat != u"第一次")
        return;
    if (m_hooks.setTaskbarShown)
        m_hooks.setTaskbarShown(false);
    run(m_hooks.COlseTimer);
    if (MessageSho == 1 || Shans == u"1" || Shans == u"2")
        return;
    m_tray.balloon(m_tray.image(), m_tray.tip(), u"QUINDO"_s, FirstHideText, platform::BalloonKind::Information, 5000);
    FormStat = u"非第一次运行"_s;
}

void Lifecycle::mnuTrayClose()
{
    EXits = 1;
    run(m_hooks.stopIdleTimer);
    run(m_hooks.COlseTimer);
    exitMode = ExitMode::Tray;
    Unloame = 1;
    const auto unload = [this] {
        Form_Unload();
        appExiting = true;
    };
    if (dakai != 1) {
        unload();
        return;
    }
    // The page's exit() tells the service the agent leaves: let it run
    // before the program ends. Scripts run in order, so once a later read
    // of the page answers, exit() has run.
    m_view.runScript(u"exit()"_s);
    auto done = std::make_shared<bool>(false);
    const auto once = [done, unload] {
        if (*done)
            return;
        *done = true;
        unload();
    };
    QPointer<Lifecycle> self(this);
    m_view.outerHtml([self, once](const std::optional<QString> &) {
        if (self)
            once();
    });
    QTimer::singleShot(PageExitWaitMs, this, once);
}

void Lifecycle::pageClosedWindow()
{
    exitMode = ExitMode::PageClosed;
    run(m_hooks.COlseTimer);
    appExiting = true;
    EXits = 1;
    Unloame = 1;
    m_tray.remove();
    m_hooks.exitProcess(0);
}

void Lifecycle::WebBrowserctDoc_onrowexit()
{
    if (Unloame != 1)
        return;
    m_tray.remove();
    m_hooks.exitProcess(0);
}

} // namespace quindo::mainwindow
