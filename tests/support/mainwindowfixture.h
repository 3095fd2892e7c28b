#pragma once

// The main window with its real store and settings files in a temporary
// folder, fakes for the desktop, and every service host at one address.

#include "core/settings/accounthistory.h"
#include "core/settings/clientsettings.h"
#include "core/clock.h"
#include "core/store/localdb.h"
#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "core/bridge/scriptbridge.h"
#include "core/waiter.h"
#include "fakes/fakeautostart.h"
#include "fakes/fakecredentialstore.h"
#include "fakes/fakedesktopopener.h"
#include "fakes/fakehotkey.h"
#include "fakes/fakeidletime.h"
#include "fakes/fakenetworkstate.h"
#include "fakes/fakesessionlock.h"
#include "fakes/fakesleepwake.h"
#include "fakes/faketrayicon.h"
#include "platform/lazyhtmlview.h"
#include "platform/webenginebrowser.h"
#include "platform/webenginehtmlview.h"
#include "platform/webenginepage.h"
#include "mainwindow/frmmain.h"
#include "signin/signinflow.h"

#include <QSettings>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace quindo::tests {

struct MainWindowFixture
{
    QTemporaryDir dir;
    core::ClientSettings settings;
    std::unique_ptr<core::LocalDb> db;
    std::unique_ptr<core::ScriptBridge> scriptBridge;
    std::unique_ptr<core::PeizhiFile> peizhi;
    std::unique_ptr<core::ProgramStore> programStore;
    std::unique_ptr<core::AccountHistory> history;
    fakes::FakeAutostart autostart;
    fakes::FakeTrayIcon tray;
    fakes::FakeCredentialStore credentials;
    core::EventLoopWaiter waiter;
    core::SystemClock clock;
    fakes::FakeHotKey hotKey;
    fakes::FakeIdleTime idleTime;
    fakes::FakeDesktopOpener desktop;
    fakes::FakeSessionLock sessionLock;
    fakes::FakeSleepWake sleepWake;
    fakes::FakeNetworkState network;
    platform::Browser browser;
    std::unique_ptr<mainwindow::FrmMain> window;

    // Builds the window for the service at `base`; false when the store or
    // the settings file cannot be made.
    bool create(const QUrl &base)
    {
        settings.pointAllHostsAt(base);
        db = std::make_unique<core::LocalDb>(dir.filePath(QStringLiteral("ldb.dll")));
        if (!db->open())
            return false;
        scriptBridge = std::make_unique<core::ScriptBridge>(*db, [](const core::Error &error) {
            QFAIL(qPrintable(error.message));
        });
        peizhi = std::make_unique<core::PeizhiFile>(dir.path());
        if (!peizhi->writeDefaultsIfMissing())
            return false;
        programStore = std::make_unique<core::ProgramStore>(dir.filePath(QStringLiteral("registry.ini")),
                                                            QSettings::IniFormat);
        history = std::make_unique<core::AccountHistory>(dir.path());
        if (!browser.engine())
            browser.setEngine(std::make_unique<platform::WebEngineBrowser>());
        window = std::make_unique<mainwindow::FrmMain>(mainwindow::FrmMainServices{
            *scriptBridge, settings, *peizhi, *programStore, autostart, tray, waiter, clock, *history, credentials,
            hotKey, idleTime, browser, &desktop, nullptr, nullptr, &sessionLock, &sleepWake, &network});
        return true;
    }

    // The client as the program starts it: loaded and showing the login
    // window, its sign-in polling fast. Null when it cannot be made.
    mainwindow::FrmMain *startAgainst(const QUrl &base)
    {
        if (!create(base))
            return nullptr;
        window->Form_Initialize();
        window->Form_Load();
        window->show();
        auto timing = window->signinFlow()->timing();
        timing.pollMs = 50;
        timing.sendDelayMs = 0;
        window->signinFlow()->setTiming(timing);
        return window.get();
    }
};

// The engine's page behind a view of the client, made now if need be.
inline platform::WebEnginePage *pageOf(platform::HtmlView *view)
{
    auto *lazy = qobject_cast<platform::LazyHtmlView *>(view);
    if (!lazy || !lazy->ensureView())
        return nullptr;
    auto *engineView = qobject_cast<platform::WebEngineHtmlView *>(lazy->engineView());
    return engineView ? engineView->page() : nullptr;
}

inline platform::WebEnginePage *workbenchPage(const mainwindow::FrmMain &window)
{
    return pageOf(window.WebBrowser1());
}

} // namespace quindo::tests
