#pragma once

// A Wayland desktop of the test's own: the wlroots compositor sway without
// a real screen (WLR_BACKENDS=headless), with two outputs (640x480 at scale
// 1, and 640x480 pixels at scale 2 to its right; a window titled
// "quindo-left" or "quindo-right" fills the one or the other), and the desktop portal
// (xdg-desktop-portal with its wlroots and GTK back ends, and the PipeWire
// they ask for) on a session bus of the test's own. Started before the
// application connects and stopped at the end; start() answers why it could
// not start.

#include "support/desktopservices.h"

#include <QDir>
#include <QFileInfo>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>

#include <memory>
#include <optional>
#include <pwd.h>
#include <unistd.h>

namespace quindo::tests {

class HeadlessWayland
{
public:
    static constexpr QSize OutputPixels{ 640, 480 };

    std::optional<QString> start()
    {
        const QString sway = QStandardPaths::findExecutable(QStringLiteral("sway"));
        const QString libexec = QStringLiteral("/usr/libexec/");
        for (const QString &needed : { QStringLiteral("sway"), QStringLiteral("swaymsg"), QStringLiteral("grim"),
                 QStringLiteral("pipewire"), QStringLiteral("setpriv") })
            if (QStandardPaths::findExecutable(needed).isEmpty())
                return needed + QStringLiteral(" is not installed");
        for (const QString &portal : { QStringLiteral("xdg-desktop-portal"), QStringLiteral("xdg-desktop-portal-wlr"),
                 QStringLiteral("xdg-desktop-portal-gtk") })
            if (!QFileInfo(libexec + portal).isExecutable())
                return portal + QStringLiteral(" is not installed");
        if (!m_runtime.isValid())
            return QStringLiteral("no runtime folder");
        if (const auto reason = m_bus.start(true))
            return reason;

        QFile config(m_runtime.filePath(QStringLiteral("sway.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("no sway configuration");
        config.write("xwayland disable\n"
                     "default_border none\n"
                     "default_floating_border none\n"
                     "output HEADLESS-1 resolution 640x480 position 0 0 scale 1\n"
                     "output HEADLESS-2 resolution 640x480 position 640 0 scale 2\n"
                     // A test's windows go where their titles say, each
                     // filling its output (tiled, without borders).
                     "for_window [title=\"^quindo-left$\"] move container to output HEADLESS-1\n"
                     "for_window [title=\"^quindo-right$\"] move container to output HEADLESS-2\n");
        config.close();

        // sway refuses to run as root: there it runs as nobody, in a
        // runtime folder of nobody's that root's programs still reach.
        QStringList command{ sway, QStringLiteral("-c"), config.fileName() };
        if (geteuid() == 0) {
            const passwd *nobody = getpwnam("nobody");
            if (!nobody)
                return QStringLiteral("no user nobody to run sway as");
            if (chown(QFile::encodeName(m_runtime.path()).constData(), nobody->pw_uid, nobody->pw_gid) != 0)
                return QStringLiteral("the runtime folder cannot be given to nobody");
            command = QStringList{ QStringLiteral("--reuid=nobody"), QStringLiteral("--regid=nogroup"),
                          QStringLiteral("--clear-groups") }
                + command;
            command.prepend(QStandardPaths::findExecutable(QStringLiteral("setpriv")));
        }
        m_environment = m_bus.environment();
        m_environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_runtime.path());
        m_environment.insert(QStringLiteral("XDG_CURRENT_DESKTOP"), QStringLiteral("sway"));
        m_environment.insert(QStringLiteral("WLR_BACKENDS"), QStringLiteral("headless"));
        m_environment.insert(QStringLiteral("WLR_LIBINPUT_NO_DEVICES"), QStringLiteral("1"));
        m_environment.insert(QStringLiteral("WLR_RENDERER"), QStringLiteral("pixman"));
        m_environment.insert(QStringLiteral("HOME"), m_runtime.path());
        m_environment.remove(QStringLiteral("DISPLAY"));
        m_environment.remove(QStringLiteral("WAYLAND_DISPLAY"));
        m_sway.process.setProcessEnvironment(m_environment);
        m_sway.process.setProcessChannelMode(QProcess::MergedChannels);
        m_sway.process.start(command.takeFirst(), command);
        if (!m_sway.process.waitForStarted(10000))
            return QStringLiteral("sway did not start");

        // Ready once its Wayland socket and its control socket are there.
        QString display;
        QString control;
        (void)QTest::qWaitFor(
            [&] {
                const QDir runtime(m_runtime.path());
                for (const QString &name : runtime.entryList(QDir::System)) {
                    if (name.startsWith(QStringLiteral("wayland-")) && !name.endsWith(QStringLiteral(".lock")))
                        display = name;
                    if (name.startsWith(QStringLiteral("sway-ipc.")))
                        control = runtime.filePath(name);
                }
                return m_sway.process.state() == QProcess::NotRunning || (!display.isEmpty() && !control.isEmpty());
            },
            15000);
        if (display.isEmpty() || control.isEmpty())
            return QStringLiteral("sway did not start: ") + QString::fromLocal8Bit(m_sway.process.readAll()).trimmed();
        m_environment.insert(QStringLiteral("WAYLAND_DISPLAY"), display);
        m_environment.insert(QStringLiteral("SWAYSOCK"), control);
        if (!swaymsg({ QStringLiteral("create_output") }))
            return QStringLiteral("sway made no second output");

        // The portal's back ends first: the portal picks them as it starts.
        if (!startService(m_pipewire, QStringLiteral("pipewire"), {}))
            return QStringLiteral("pipewire did not start");
        if (!startService(m_wlr, libexec + QStringLiteral("xdg-desktop-portal-wlr"),
                QStringLiteral("org.freedesktop.impl.portal.desktop.wlr")))
            return QStringLiteral("xdg-desktop-portal-wlr did not start: ") + m_wlr.output();
        if (!startService(m_gtk, libexec + QStringLiteral("xdg-desktop-portal-gtk"),
                QStringLiteral("org.freedesktop.impl.portal.desktop.gtk")))
            return QStringLiteral("xdg-desktop-portal-gtk did not start: ") + m_gtk.output();
        if (!startService(m_portal, libexec + QStringLiteral("xdg-desktop-portal"),
                QStringLiteral("org.freedesktop.portal.Desktop")))
            return QStringLiteral("xdg-desktop-portal did not start: ") + m_portal.output();
        return std::nullopt;
    }

    // This process becomes a client of the compositor and of its bus (call
    // before the application starts).
    void join() const
    {
        qputenv("XDG_RUNTIME_DIR", m_environment.value(QStringLiteral("XDG_RUNTIME_DIR")).toUtf8());
        qputenv("WAYLAND_DISPLAY", m_environment.value(QStringLiteral("WAYLAND_DISPLAY")).toUtf8());
        qputenv("XDG_SESSION_TYPE", "wayland");
        qputenv("XDG_CURRENT_DESKTOP", "sway");
        qunsetenv("DISPLAY");
        m_bus.becomeSessionBus();
    }

    bool swaymsg(const QStringList &arguments)
    {
        QProcess control;
        control.setProcessEnvironment(m_environment);
        control.start(QStringLiteral("swaymsg"), arguments);
        return control.waitForFinished(10000) && control.exitStatus() == QProcess::NormalExit
            && control.exitCode() == 0;
    }

    ~HeadlessWayland()
    {
        // Clients before the compositor, the bus last.
        m_portal.stop();
        m_gtk.stop();
        m_wlr.stop();
        m_pipewire.stop();
        m_sway.stop();
    }

private:
    // Starts a service; running once it owns `name` on the bus (or, without
    // a name, once it has run a moment).
    bool startService(OwnProcess &service, const QString &program, const QString &name)
    {
        service.process.setProcessEnvironment(m_environment);
        service.process.start(program, {});
        if (!service.process.waitForStarted(10000))
            return false;
        if (name.isEmpty()) {
            QTest::qWait(500);
            return service.process.state() == QProcess::Running;
        }
        return QTest::qWaitFor(
                   [&] { return service.process.state() == QProcess::NotRunning || busNameHasOwner(m_environment, name); }, 15000)
            && service.process.state() == QProcess::Running;
    }

    QTemporaryDir m_runtime;
    PrivateSessionBus m_bus;
    QProcessEnvironment m_environment;
    OwnProcess m_sway;
    OwnProcess m_pipewire;
    OwnProcess m_wlr;
    OwnProcess m_gtk;
    OwnProcess m_portal;
};

} // namespace quindo::tests
