// The composition root: reads the options and settings, opens the local
// store, and builds the main window with the real services.

#include "core/settings/accounthistory.h"
#include "core/settings/clientsettings.h"
#include "core/clock.h"
#include "core/store/localdb.h"
#include "core/store/ownerlocks.h"
#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "core/heap.h"
#include "core/iplocation/qqwrydatabase.h"
#include "core/bridge/scriptbridge.h"
#include "core/bridge/storetargets.h"
#include "core/waiter.h"
#include "platform/applicationsetup.h"
#include "platform/autostart.h"
#include "platform/browserengine.h"
#include "platform/hotkey.h"
#include "platform/htmlview.h"
#include "platform/idletime.h"
#include "platform/keychaincredentialstore.h"
#include "platform/networkstate.h"
#include "platform/sessionlock.h"
#include "platform/sleepwake.h"
#include "platform/qttrayicon.h"
#include "mainwindow/frmmain.h"
#include "signin/loginwindow.h"
#include "signin/signinflow.h"
#include "wechat/wechattargets.h"

#include <QApplication>
#include <QComboBox>
#include <QCommandLineParser>
#include <QLineEdit>
#include <QPushButton>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QStandardPaths>
#include <QMessageBox>
#include <QNetworkAccessManager>
#include <QScreen>
#include <QTextStream>
#include <QThreadPool>
#include <QTimer>

#include <cstdlib>

using namespace Qt::StringLiterals;
using namespace quindo;

namespace {

[[noreturn]] void fail(const QString &message)
{
    QTextStream(stderr) << message << '\n';
    std::exit(2);
}

QUrl hostOption(const QCommandLineParser &parser, const QString &name)
{
    const QUrl url(parser.value(name), QUrl::StrictMode);
    if (!url.isValid() || (url.scheme() != u"http" && url.scheme() != u"https"))
        fail(u"--"_s + name + u" takes an http or https address"_s);
    return url;
}

// The store or the browser engine cannot be opened: the reason, then the end.
[[noreturn]] void fatal(const core::Error &error)
{
    QMessageBox box(QMessageBox::Critical, u"QUINDO"_s, error.message, QMessageBox::Ok);
    if (QGuiApplication::platformName() != u"offscreen")
        box.exec();
    QTextStream(stderr) << error.message << '\n';
    std::exit(1);
}

// Runs `then` once, after the window's first painting, or after a moment
// when the window does not paint (minimised, or hidden at start).
class AfterFirstPaint : public QObject
{
public:
    AfterFirstPaint(QWidget *window, std::function<void()> then)
        : QObject(window)
        , m_window(window)
        , m_then(std::move(then))
    {
        // The window's own area may be all covered by its children, which
        // then paint in its place: watch every widget until one of it paints.
        qApp->installEventFilter(this);
        QTimer::singleShot(1000, this, &AfterFirstPaint::run);
    }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The painting's pixels reach the screen once the painting of the
        // whole window ends; run after that.
        if (event->type() == QEvent::Paint && watched->isWidgetType()
            && static_cast<QWidget *>(watched)->window() == m_window) {
            qApp->removeEventFilter(this);
            QTimer::singleShot(0, this, &AfterFirstPaint::run);
        }
        return QObject::eventFilter(watched, event);
    }

private:
    void run()
    {
        qApp->removeEventFilter(this);
        if (m_then)
            std::exchange(m_then, nullptr)();
    }

    QWidget *m_window;
    std::function<void()> m_then;
};

} // namespace

int main(int argc, char *argv[])
{
#ifdef Q_OS_LINUX
    // Without TZ the C library looks at /etc/localtime again on every local
    // time conversion; a synchronisation makes tens of thousands of them.
    if (qEnvironmentVariableIsEmpty("TZ") && QFile::exists(u"/etc/localtime"_s))
        qputenv("TZ", ":/etc/localtime");
#endif
    platform::quietBrowserEngine(platform::wantsVerboseOutput(argc, argv));
    QApplication app(argc, argv);
    QApplication::setApplicationName(u"QUINDO"_s);
    (void)platform::loadQtTranslations();
    QApplication::setApplicationVersion(QStringLiteral(QT_STRINGIFY(QUINDO_VERSION)));
    // Closing the window hides the program to the notification area.
    QApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser parser;
    parser.setApplicationDescription(u"QUINDO agent desktop client"_s);
    parser.addHelpOption();
    const QCommandLineOption installDir(u"install-dir"_s, u"Folder of the settings files (default: the executable's)."_s, u"dir"_s);
    const QCommandLineOption dbDir(u"db-dir"_s, u"Folder of the local store ldb.dll (default: the executable's)."_s, u"dir"_s);
    const QCommandLineOption loginHost(u"login-host"_s, u"Base address of the login host."_s, u"url"_s);
    const QCommandLineOption webHost(u"web-host"_s, u"Base address of the web host."_s, u"url"_s);
    const QCommandLineOption domain(u"service-domain"_s, u"Domain of the service's hosts."_s, u"domain"_s);
    const QCommandLineOption wechatApi(u"wechat-api-host"_s, u"Base address of the WeChat API host."_s, u"url"_s);
    const QCommandLineOption wechatMedia(u"wechat-media-host"_s, u"Base address of the WeChat media-upload host."_s, u"url"_s);
    const QCommandLineOption demo(u"demo"_s, u"Point every host at the local stand-in service at this address."_s, u"url"_s);
    const QCommandLineOption workbench(u"workbench"_s, u"Open this page of a configured host as the workbench, without signing in."_s, u"url"_s);
    const QCommandLineOption screenshot(u"screenshot"_s, u"Save a picture of the window once the page has loaded, then quit."_s, u"file"_s);
    const QCommandLineOption account(u"account"_s, u"Fill the login window's account box."_s, u"account"_s);
    const QCommandLineOption passwordStdin(u"password-stdin"_s, u"Read the password from the first line of standard input and sign in at once."_s);
    const QCommandLineOption verbose(u"verbose"_s, u"Show the browser engine's own output."_s);
    const QCommandLineOption reportStart(u"report-start"_s, u"Print a line when the first window has painted and when the workbench is bound."_s);
    const QCommandLineOption reportState(u"report-state"_s, u"Print a line when the workbench page is bound or brought back and when the page takes a presence (for fault scripts)."_s);
    parser.addOptions({verbose, installDir, dbDir, loginHost, webHost, domain, wechatApi, wechatMedia, demo, workbench, screenshot,
                       account, passwordStdin, reportStart, reportState});
    parser.process(app);

    const QString executableDir = QCoreApplication::applicationDirPath();
    QString installFolder = parser.isSet(installDir) ? parser.value(installDir) : executableDir;
    if (!parser.isSet(installDir) && !QFileInfo(executableDir).isWritable()) {
        // An install folder the agent cannot write to (a system-wide
        // install): settings and history go to the agent's data folder.
        installFolder = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
        QDir().mkpath(installFolder);
    }
    QString storeFolder = parser.isSet(dbDir) ? parser.value(dbDir) : executableDir;
    // The same for the local store.
    if (!parser.isSet(dbDir) && !QFileInfo(executableDir).isWritable())
        storeFolder = installFolder;

    auto loaded = core::ClientSettings::load(QDir(installFolder).filePath(QString::fromLatin1(core::ClientSettings::FileName)));
    if (!loaded)
        fail(loaded.error().message);
    core::ClientSettings settings = *loaded;
    if (parser.isSet(demo))
        settings.pointAllHostsAt(hostOption(parser, u"demo"_s));
    if (parser.isSet(loginHost))
        settings.hosts.loginHost = hostOption(parser, u"login-host"_s);
    if (parser.isSet(webHost))
        settings.hosts.webHost = hostOption(parser, u"web-host"_s);
    if (parser.isSet(domain)) {
        const auto checked = core::ServiceHosts::checkedDomain(parser.value(domain));
        if (!checked)
            fail(u"--service-domain: "_s + checked.error().message);
        settings.hosts.serviceDomain = *checked;
    }
    if (parser.isSet(wechatApi))
        settings.hosts.wechatApiHost = hostOption(parser, u"wechat-api-host"_s);
    if (parser.isSet(wechatMedia))
        settings.hosts.wechatMediaHost = hostOption(parser, u"wechat-media-host"_s);

    core::PeizhiFile peizhi(installFolder);
    // A settings file that cannot be written only skips this step.
    (void)peizhi.writeDefaultsIfMissing();
    core::ProgramStore programStore = core::ProgramStore::standard();
    const std::unique_ptr<platform::Autostart> autostart = platform::createAutostart(QCoreApplication::applicationFilePath());
    platform::QtTrayIcon tray;

    core::LocalDb db(QDir(storeFolder).filePath(QString::fromLatin1(core::LocalDb::FileName)));
    if (auto opened = db.open(); !opened)
        fatal(opened.error());

    QNetworkAccessManager network;
    core::EventLoopWaiter waiter;
    // A page call that waits for the network longer than half a second
    // shows the agent that the client is working: a busy pointer, and the
    // note of the work at the top of the tray icon's tooltip until it is
    // over (the presence refresher keeps setting the tip meanwhile).
    bool working = false;
    core::ShowingWaiter networkWaiter(waiter, [&](const QString &note) {
        if (const bool busy = !note.isEmpty(); busy != working) {
            working = busy;
            if (busy)
                QApplication::setOverrideCursor(Qt::BusyCursor);
            else
                QApplication::restoreOverrideCursor();
        }
        tray.setWorkNote(note);
    });
    core::QQWryDatabase ipDatabase(QDir(executableDir).filePath(u"qdp.dat"_s));
    // Reading the IP database takes a moment: a worker does it once the
    // login window has painted, rather than the page's first request. The
    // pool goes before the database and waits for it.
    QThreadPool background;
    const auto readIpDatabase = [&background, &ipDatabase] {
        background.start([&ipDatabase] {
            (void)ipDatabase.reader();
            // Reading leaves the worker's heap with room it no longer needs.
            core::returnFreeHeap();
        });
    };
    core::OwnerLocks locks;
    core::ScriptBridge scriptBridge(db, fatal);
    const core::StoreServices storeServices{db, settings, network, networkWaiter, ipDatabase, locks};
    core::addStoreTargets(scriptBridge, storeServices);
    // "VBWxFileUp" asks for the picture with the file-open dialog, owned by
    // the main window once there is one; a cancelled dialog is no file.
    QWidget *dialogOwner = nullptr;
    wechat::addWechatTargets(scriptBridge, storeServices, [&dialogOwner] {
        return QFileDialog::getOpenFileName(dialogOwner, u"选择图片"_s, QString(),
                                            u"图片 (*.jpg *.jpeg *.png *.gif *.bmp);;所有文件 (*)"_s);
    });

    core::SystemClock clock;
    core::AccountHistory accountHistory(installFolder, core::AnsiCodec(settings.codePage));
    platform::KeychainCredentialStore credentials(u"QUINDO"_s);
    const std::unique_ptr<platform::HotKey> hotKey = platform::createHotKey();
    const std::unique_ptr<platform::IdleTime> idleTime = platform::createIdleTime();
    const std::unique_ptr<platform::SessionLock> sessionLock = platform::createSessionLock();
    const std::unique_ptr<platform::SleepWake> sleepWake = platform::createSleepWake();
    const std::unique_ptr<platform::NetworkState> systemNetwork = platform::createNetworkState();

    // The browser engine comes after the login window has painted: loading
    // it and setting up its graphics would hold the window back.
    platform::Browser browser;
    mainwindow::FrmMain window({scriptBridge, settings, peizhi, programStore, *autostart, tray, waiter, clock,
                            accountHistory, credentials, *hotKey, *idleTime, browser, nullptr, nullptr, nullptr,
                            sessionLock.get(), sleepWake.get(), systemNetwork.get()});
    dialogOwner = &window;
    window.Form_Initialize();
    window.Form_Load();
    const bool report = parser.isSet(reportStart);
    new AfterFirstPaint(&window, [&browser, report, readIpDatabase] {
        if (report)
            QTextStream(stdout) << "window-painted" << Qt::endl;
        readIpDatabase();
        auto engine = platform::loadBrowserEngine();
        if (!engine)
            fatal(engine.error());
        browser.setEngine(std::move(engine).value());
    });
    if (report || parser.isSet(reportState)) {
        QObject::connect(&window, &mainwindow::FrmMain::workbenchBound, &window,
                         [] { QTextStream(stdout) << "workbench-bound" << Qt::endl; });
    }
    if (parser.isSet(reportState)) {
        QObject::connect(&window, &mainwindow::FrmMain::pageRecovered, &window,
                         [] { QTextStream(stdout) << "page-recovered" << Qt::endl; });
        QObject::connect(&window, &mainwindow::FrmMain::presenceTaken, &window,
                         [](const QString &code) { QTextStream(stdout) << "presence " << code << Qt::endl; });
        QObject::connect(&window, &mainwindow::FrmMain::networkNoticeShown, &window,
                         [](bool down) { QTextStream(stdout) << (down ? "network down" : "network up") << Qt::endl; });
    }
    window.show();

    if (parser.isSet(workbench)) {
        const QUrl url(parser.value(workbench), QUrl::StrictMode);
        if (!window.openWorkbench(url))
            fail(u"--workbench: "_s + url.toDisplayString() + u" is not a page of a configured service host"_s);
    }

    signin::LoginWindow *login = window.loginWindow();
    if (parser.isSet(account))
        login->Combo1()->setEditText(parser.value(account).trimmed());
    bool signingIn = false;
    if (parser.isSet(passwordStdin) && !parser.isSet(workbench)) {
        QTextStream in(stdin);
        QString password = in.readLine();
        login->txtmain()->setText(password);
        password.fill(u'0');
        signingIn = true;
        QTimer::singleShot(0, login, [login] { login->LoginCmd()->click(); });
    }

    if (parser.isSet(screenshot)) {
        const QString file = parser.value(screenshot);
        const auto takePicture = [&window, file] {
            const bool saved = window.grab().save(file);
            QTextStream(stdout) << (saved ? "screenshot saved to " : "could not save screenshot to ") << file << '\n';
            QCoreApplication::exit(saved ? 0 : 3);
        };
        if (parser.isSet(workbench) || signingIn) {
            // Once the page has loaded (and, signing in, the post-load step
            // ran), with a moment to paint.
            QObject::connect(window.WebBrowser1(), &platform::HtmlView::documentComplete, &window,
                             [&window, takePicture](const QUrl &, bool topLevel) {
                if (topLevel)
                    QTimer::singleShot(2500, &window, takePicture);
            });
            // A sign-in that fails shows its message on the login window.
            QObject::connect(window.signinFlow(), &signin::SigninFlow::failed, &window,
                             [&window, takePicture] { QTimer::singleShot(500, &window, takePicture); });
        } else {
            QTimer::singleShot(1500, &window, takePicture);
        }
    }
    return app.exec();
}
