#pragma once

// Real desktop services of Debian, started by a test for itself on a
// session bus of its own and stopped at its end: the bus, a Secret Service
// (gnome-keyring) and a notification daemon (dunst). Each start() answers
// why the service could not start, or nothing once it runs.

#include <QDBusConnection>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QStandardPaths>
#include <QString>
#include <QTemporaryDir>
#include <QTest>
#include <QThread>

#include <optional>

namespace quindo::tests {

// A process of the test's own, ended with it.
class OwnProcess
{
public:
    OwnProcess() = default;
    OwnProcess(const OwnProcess &) = delete;
    OwnProcess &operator=(const OwnProcess &) = delete;
    ~OwnProcess() { stop(); }

    QProcess process;

    void stop()
    {
        if (process.state() == QProcess::NotRunning)
            return;
        process.terminate();
        if (!process.waitForFinished(5000)) {
            process.kill();
            process.waitForFinished(2000);
        }
    }

    // The process's own words, for a reason to skip.
    QString output() { return QString::fromLocal8Bit(process.readAllStandardError()).trimmed(); }
};

// Whether `name` has an owner on the session bus of `environment`.
inline bool busNameHasOwner(const QProcessEnvironment &environment, const QString &name)
{
    QProcess ask;
    ask.setProcessEnvironment(environment);
    ask.start(QStringLiteral("dbus-send"),
        { QStringLiteral("--session"), QStringLiteral("--print-reply"), QStringLiteral("--dest=org.freedesktop.DBus"),
            QStringLiteral("/org/freedesktop/DBus"), QStringLiteral("org.freedesktop.DBus.NameHasOwner"),
            QStringLiteral("string:") + name });
    ask.waitForFinished(5000);
    return ask.readAllStandardOutput().contains("boolean true");
}

// A session bus of the test's own. Services the test starts join it; so
// does the program's code once DBUS_SESSION_BUS_ADDRESS names it.
class PrivateSessionBus
{
public:
    // `onDemand`: services installed on the machine start when asked for,
    // as on a desktop's bus; otherwise only what the test starts is there.
    std::optional<QString> start(bool onDemand = false)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral("dbus-daemon is not installed");
        if (onDemand) {
            m_daemon.process.start(daemon,
                { QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1") });
            return readAddress();
        }
        // The session bus's rules without its service files.
        if (!m_folder.isValid())
            return QStringLiteral("no folder for the bus");
        QFile config(m_folder.filePath(QStringLiteral("bus.conf")));
        if (!config.open(QIODevice::WriteOnly))
            return QStringLiteral("no configuration for the bus");
        config.write("<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
                     " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
                     "<busconfig>\n"
                     "  <type>session</type>\n"
                     "  <listen>unix:tmpdir=/tmp</listen>\n"
                     "  <auth>EXTERNAL</auth>\n"
                     "  <policy context=\"default\">\n"
                     "    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
                     "    <allow eavesdrop=\"true\"/>\n"
                     "    <allow own=\"*\"/>\n"
                     "  </policy>\n"
                     "</busconfig>\n");
        config.close();
        m_daemon.process.start(daemon,
            { QStringLiteral("--config-file=") + config.fileName(), QStringLiteral("--nofork"),
                QStringLiteral("--print-address=1") });
        return readAddress();
    }

    // Makes it the session bus of this process and of what it starts.
    void becomeSessionBus() const { qputenv("DBUS_SESSION_BUS_ADDRESS", m_address.toUtf8()); }

    QString address() const { return m_address; }

    // The environment of a service on this bus.
    QProcessEnvironment environment() const
    {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), m_address);
        return environment;
    }

private:
    std::optional<QString> readAddress()
    {
        if (!m_daemon.process.waitForStarted(10000))
            return QStringLiteral("dbus-daemon did not start");
        while (!m_daemon.process.canReadLine() && m_daemon.process.waitForReadyRead(10000)) { }
        m_address = QString::fromUtf8(m_daemon.process.readLine()).trimmed();
        if (m_address.isEmpty())
            return QStringLiteral("dbus-daemon gave no address");
        return std::nullopt;
    }

    QTemporaryDir m_folder;
    OwnProcess m_daemon;
    QString m_address;
};

// Services the test plays itself on a bus, answering from a thread of their
// own: the code under test may wait for them on the main thread.
class ThreadedBusServices
{
public:
    ThreadedBusServices(const QString &address, const QString &name)
        : m_bus(QDBusConnection::connectToBus(address, name))
        , m_name(name)
    {
        m_thread.start();
    }

    ~ThreadedBusServices()
    {
        m_thread.quit();
        m_thread.wait();
        QDBusConnection::disconnectFromBus(m_name);
    }

    // Takes `service` over; it answers at `path` under `name`.
    bool offer(QObject *service, const QString &name, const QString &path,
        QDBusConnection::RegisterOptions options = QDBusConnection::ExportAllSlots)
    {
        service->moveToThread(&m_thread);
        QObject::connect(&m_thread, &QThread::finished, service, &QObject::deleteLater);
        return m_bus.registerObject(path, service, options) && m_bus.registerService(name);
    }

private:
    QThread m_thread;
    QDBusConnection m_bus;
    QString m_name;
};

// gnome-keyring's Secret Service with a new login keyring, unlocked with a
// test password, its files in a folder of its own.
class SecretServiceDaemon
{
public:
    std::optional<QString> start(const PrivateSessionBus &bus)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("gnome-keyring-daemon"));
        if (daemon.isEmpty())
            return QStringLiteral("gnome-keyring-daemon is not installed");
        if (!m_home.isValid())
            return QStringLiteral("no folder for the keyring");
        QProcessEnvironment environment = bus.environment();
        environment.insert(QStringLiteral("HOME"), m_home.path());
        environment.insert(QStringLiteral("XDG_DATA_HOME"), m_home.filePath(QStringLiteral("data")));
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), m_home.path());
        m_daemon.process.setProcessEnvironment(environment);
        // --unlock reads the keyring's password from standard input.
        m_daemon.process.start(daemon,
            { QStringLiteral("--foreground"), QStringLiteral("--unlock"), QStringLiteral("--components=secrets") });
        if (!m_daemon.process.waitForStarted(10000))
            return QStringLiteral("gnome-keyring-daemon did not start");
        m_daemon.process.write("quindo-test-keyring");
        m_daemon.process.closeWriteChannel();
        // Running once it owns the Secret Service's name on the bus.
        const bool owned = QTest::qWaitFor(
            [&] {
                return m_daemon.process.state() == QProcess::NotRunning
                    || busNameHasOwner(bus.environment(), QStringLiteral("org.freedesktop.secrets"));
            },
            15000);
        if (!owned || m_daemon.process.state() == QProcess::NotRunning)
            return QStringLiteral("gnome-keyring-daemon did not offer the Secret Service: ") + m_daemon.output();
        return std::nullopt;
    }

    // Where the keyring keeps its files: nothing else may be written there.
    QString home() const { return m_home.path(); }

private:
    QTemporaryDir m_home;
    OwnProcess m_daemon;
};

// dunst on the X display that DISPLAY names.
class NotificationDaemon
{
public:
    std::optional<QString> start(const PrivateSessionBus &bus)
    {
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dunst"));
        if (daemon.isEmpty() || QStandardPaths::findExecutable(QStringLiteral("dunstctl")).isEmpty())
            return QStringLiteral("dunst is not installed");
        if (!m_home.isValid())
            return QStringLiteral("no folder for dunst");
        m_environment = bus.environment();
        m_environment.insert(QStringLiteral("HOME"), m_home.path());
        m_environment.insert(QStringLiteral("XDG_CONFIG_HOME"), m_home.path());
        m_daemon.process.setProcessEnvironment(m_environment);
        m_daemon.process.start(daemon, {});
        if (!m_daemon.process.waitForStarted(10000))
            return QStringLiteral("dunst did not start");
        const bool running = QTest::qWaitFor(
            [&] { return m_daemon.process.state() == QProcess::NotRunning || ctl({ QStringLiteral("is-paused") }); },
            15000);
        if (!running || m_daemon.process.state() == QProcess::NotRunning)
            return QStringLiteral("dunst did not start: ") + m_daemon.output();
        return std::nullopt;
    }

    // Runs dunstctl with `arguments`; its output, or nothing where it failed.
    std::optional<QByteArray> ctl(const QStringList &arguments)
    {
        QProcess ctl;
        ctl.setProcessEnvironment(m_environment);
        ctl.start(QStringLiteral("dunstctl"), arguments);
        if (!ctl.waitForFinished(10000) || ctl.exitStatus() != QProcess::NormalExit || ctl.exitCode() != 0)
            return std::nullopt;
        return ctl.readAllStandardOutput();
    }

private:
    QTemporaryDir m_home;
    QProcessEnvironment m_environment;
    OwnProcess m_daemon;
};

} // namespace quindo::tests
