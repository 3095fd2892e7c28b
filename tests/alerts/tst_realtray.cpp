// The notification-area icon on a real X11 tray: a virtual display (Xvfb)
// with a tray host (stalonetray or trayer), started by the test itself
// before the application connects, so the test runs on xcb whatever
// QT_QPA_PLATFORM CTest sets. Skips when the programs are missing.

#include "alerts/alertcontext.h"
#include "alerts/alertdispatch.h"
#include "alerts/trayhandler.h"
#include "alerts/trayico.h"
#include "fakes/fakehtmlview.h"
#include "platform/qttrayicon.h"

#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QSystemTrayIcon>
#include <QTest>
#include <QWidget>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#ifdef __linux__
#include <sys/prctl.h>
#endif

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

constexpr int StartTimeoutMs = 15000;
constexpr int TrayWatchMs = 200;

std::optional<std::string> findProgram(const char *name)
{
    const char *path = std::getenv("PATH");
    std::string paths = path ? path : "/usr/bin:/bin";
    size_t from = 0;
    while (from <= paths.size()) {
        const size_t end = std::min(paths.find(':', from), paths.size());
        const std::filesystem::path candidate = std::filesystem::path(paths.substr(from, end - from)) / name;
        if (::access(candidate.c_str(), X_OK) == 0)
            return candidate.string();
        from = end + 1;
    }
    return std::nullopt;
}

// A child process that ends with the test, also when the test crashes.
class Child
{
public:
    bool start(const std::string &program, const std::vector<std::string> &args)
    {
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(program.c_str()));
        for (const std::string &arg : args)
            argv.push_back(const_cast<char *>(arg.c_str()));
        argv.push_back(nullptr);
        m_pid = ::fork();
        if (m_pid == 0) {
#ifdef __linux__
            ::prctl(PR_SET_PDEATHSIG, SIGTERM);
#endif
            // Quiet: the programs' chatter is not the test's output. Only
            // async-signal-safe calls here: the application has threads.
            const int devNull = ::open("/dev/null", O_WRONLY);
            if (devNull < 0 || ::dup2(devNull, STDOUT_FILENO) < 0 || ::dup2(devNull, STDERR_FILENO) < 0)
                ::_exit(127);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        return m_pid > 0;
    }

    void stop()
    {
        if (m_pid <= 0)
            return;
        ::kill(m_pid, SIGTERM);
        ::waitpid(m_pid, nullptr, 0);
        m_pid = -1;
    }

    ~Child()
    {
        stop();
    }

private:
    pid_t m_pid = -1;
};

// Xvfb and a tray host on it.
class VirtualDesktop
{
public:
    // Answers why the desktop could not be had, or nothing.
    std::optional<QString> start()
    {
        const auto xvfb = findProgram("Xvfb");
        if (!xvfb)
            return u"Xvfb is not installed"_s;
        m_trayHost = findProgram("stalonetray");
        m_trayHostArgs = { "-i", "24", "--geometry", "6x1-0-0" };
        if (!m_trayHost) {
            m_trayHost = findProgram("trayer");
            m_trayHostArgs = { "--edge", "bottom", "--align", "right", "--widthtype", "pixel", "--width", "160",
                "--height", "32", "--transparent", "false" };
        }
        if (!m_trayHost)
            return u"no tray host (stalonetray or trayer) is installed"_s;

        // Xvfb picks a free display and writes its number once it is ready.
        int pipeFds[2];
        if (::pipe(pipeFds) != 0)
            return u"no pipe"_s;
        const bool started = m_xvfb.start(*xvfb,
            { "-displayfd", std::to_string(pipeFds[1]), "-screen", "0", "1024x768x24", "-nolisten", "tcp",
                "-noreset" });
        ::close(pipeFds[1]);
        std::string number;
        pollfd wanted{ pipeFds[0], POLLIN, 0 };
        while (started && ::poll(&wanted, 1, StartTimeoutMs) > 0) {
            char c = 0;
            if (::read(pipeFds[0], &c, 1) != 1 || c == '\n')
                break;
            number += c;
        }
        ::close(pipeFds[0]);
        if (number.empty())
            return u"Xvfb did not start"_s;
        m_display = ":" + number;
        ::setenv("DISPLAY", m_display.c_str(), 1);
        return startTrayHost() ? std::nullopt : std::optional<QString>(u"the tray host did not start"_s);
    }

    bool startTrayHost() { return m_trayHostProcess.start(*m_trayHost, m_trayHostArgs); }
    void stopTrayHost() { m_trayHostProcess.stop(); }

    void stop()
    {
        m_trayHostProcess.stop();
        m_xvfb.stop();
    }

private:
    Child m_xvfb;
    Child m_trayHostProcess;
    std::optional<std::string> m_trayHost;
    std::vector<std::string> m_trayHostArgs;
    std::string m_display;
};

VirtualDesktop desktop;

// The tray hosts are put at the lower right corner of the screen: an icon
// embedded in one has its place there.
bool inTrayHost(const QRect &icon)
{
    const QRect screen = QGuiApplication::primaryScreen()->geometry();
    return !icon.isEmpty() && screen.contains(icon) && icon.center().x() > screen.center().x()
        && icon.center().y() > screen.center().y();
}

} // namespace

class TestRealTray : public QObject
{
    Q_OBJECT

public:
    explicit TestRealTray(std::optional<QString> unavailable)
        : m_unavailable(std::move(unavailable))
    { }

private Q_SLOTS:
    void initTestCase();
    void iconAppears();
    void balloonShownAsPlainText();
    void clickBringsWindowBack();
    void iconComesBackWithTheTray();
    void cleanupTestCase();

private:
    bool click(const QPoint &at);

    std::optional<QString> m_unavailable;
    QWidget m_window;
    QAction m_showMessage;
    fakes::FakeHtmlView m_view;
    std::unique_ptr<platform::QtTrayIcon> m_tray;
    std::unique_ptr<alerts::Trayico> m_trayico;
    std::unique_ptr<alerts::AlertDispatch> m_alerts;
    std::unique_ptr<alerts::TrayHandler> m_handler;
};

void TestRealTray::initTestCase()
{
    if (m_unavailable)
        QSKIP(qPrintable(*m_unavailable));
    QCOMPARE(QGuiApplication::platformName(), u"xcb"_s);
    QTRY_VERIFY_WITH_TIMEOUT(QSystemTrayIcon::isSystemTrayAvailable(), StartTimeoutMs);

    m_window.resize(400, 300);
    m_showMessage.setCheckable(true);
    m_showMessage.setChecked(true);
    alerts::AlertContext context;
    context.window = &m_window;
    context.menu.ShowMessage = &m_showMessage;
    context.WebBrowser1 = &m_view;
    m_tray = std::make_unique<platform::QtTrayIcon>(platform::QtTrayIcon::Intervals{ 50, TrayWatchMs, 10000 });
    m_trayico = std::make_unique<alerts::Trayico>(*m_tray, context);
    m_alerts = std::make_unique<alerts::AlertDispatch>(*m_trayico, context);
    m_handler = std::make_unique<alerts::TrayHandler>(*m_trayico, *m_alerts, context);
}

void TestRealTray::cleanupTestCase()
{
    m_handler.reset();
    m_alerts.reset();
    m_trayico.reset();
    m_tray.reset();
}

bool TestRealTray::click(const QPoint &at)
{
    if (!findProgram("xdotool"))
        return false;
    const QStringList args{ u"mousemove"_s, u"--sync"_s, QString::number(at.x()), QString::number(at.y()), u"click"_s,
        u"1"_s };
    return QProcess::execute(u"xdotool"_s, args) == 0;
}

void TestRealTray::iconAppears()
{
    QVERIFY(m_trayico->TrayBalloon(u"QUINDO"_s, QString(), platform::BalloonKind::Information, 5000) == false);
    QVERIFY(m_tray->exists());
    QTRY_VERIFY_WITH_TIMEOUT(inTrayHost(m_tray->geometry()), StartTimeoutMs);
}

void TestRealTray::balloonShownAsPlainText()
{
    QSignalSpy shown(m_tray.get(), &platform::TrayIcon::balloonShown);
    QSignalSpy ended(m_tray.get(), &platform::TrayIcon::balloonClicked);
    m_alerts->showqipao(u"1"_s, u"<b>小王</b>"_s, u"1.2.3.4"_s, u"http://a.example/"_s);
    QCOMPARE(m_alerts->biaojiqipao, 1);
    QTRY_COMPARE(shown.size(), 1);
    QWidget *balloon = m_tray->balloonWindow();
    QVERIFY(balloon);
    QTRY_VERIFY(balloon->isVisible());
    QStringList texts;
    const auto labels = balloon->findChildren<QLabel *>();
    for (const QLabel *label : labels) {
        if (label->text().isEmpty())
            continue; // the kind's picture
        texts << label->text();
        QCOMPARE(label->textFormat(), Qt::PlainText);
    }
    QVERIFY2(texts.join(u'|').contains(u"<b>小王</b>"), qPrintable(texts.join(u'|')));

    if (!click(balloon->geometry().center()))
        QSKIP("xdotool is not installed");
    QTRY_COMPARE(ended.size(), 1);
    QCOMPARE(m_alerts->biaojiqipao, 0);
    QCOMPARE(m_alerts->biaojiqipao1, 0);
    QVERIFY(!m_tray->balloonUp());
}

void TestRealTray::clickBringsWindowBack()
{
    m_window.hide();
    const QRect icon = m_tray->geometry();
    QVERIFY(!icon.isEmpty());
    QSignalSpy hovered(m_tray.get(), &platform::TrayIcon::hovered);
    if (!findProgram("xdotool"))
        QSKIP("xdotool is not installed");
    // A tray host may still be busy with the icon just after embedding it
    // and drop a click; the agent would click again.
    for (int attempt = 0; attempt < 5 && !m_window.isVisible(); ++attempt) {
        QVERIFY(click(icon.center()));
        (void)QTest::qWaitFor([this] { return m_window.isVisible(); }, 2000);
    }
    QVERIFY(m_window.isVisible());
    // The pointer resting on the icon is seen too.
    QTRY_VERIFY(hovered.size() > 0);
}

void TestRealTray::iconComesBackWithTheTray()
{
    QSignalSpy restarted(m_tray.get(), &platform::TrayIcon::trayRestarted);
    desktop.stopTrayHost();
    QTRY_VERIFY_WITH_TIMEOUT(!QSystemTrayIcon::isSystemTrayAvailable(), StartTimeoutMs);
    // Away for a while, as a panel that crashed: the icon's watch sees it
    // gone. (A tray replaced at once is re-embedded by Qt itself.)
    QTest::qWait(5 * TrayWatchMs);
    QVERIFY(desktop.startTrayHost());
    QTRY_VERIFY_WITH_TIMEOUT(restarted.size() > 0, StartTimeoutMs);
    QVERIFY(m_tray->exists());
    QTRY_VERIFY_WITH_TIMEOUT(inTrayHost(m_tray->geometry()), StartTimeoutMs);
    QVERIFY(m_alerts->Timer2()->isActive());
}

int main(int argc, char *argv[])
{
    // The desktop comes first: the application connects to it as it starts.
    const std::optional<QString> unavailable = desktop.start();
    if (unavailable) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The tray of the virtual display, not a notifier of the session.
        qunsetenv("DBUS_SESSION_BUS_ADDRESS");
        qunsetenv("WAYLAND_DISPLAY");
    }
    int result = 0;
    {
        QApplication app(argc, argv);
        TestRealTray test(unavailable);
        result = QTest::qExec(&test, argc, argv);
    }
    desktop.stop();
    return result;
}

#include "tst_realtray.moc"
