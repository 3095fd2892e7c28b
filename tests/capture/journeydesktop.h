#pragma once

// A desktop for journey tests that drive the real client as an agent does:
// the test's own virtual display (runOnVirtualDisplay) with a window
// manager and a tray host on it, the client program started against the
// stand-in, input through xdotool, and a picture of the screen for each
// step in the build folder. Self-contained, so that it can join a shared
// journey harness later.

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRect>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTest>
#include <QUrl>
#include <QWindow>

#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <vector>
#include <xcb/xcb.h>

namespace quindo::tests {

class JourneyDesktop
{
public:
    // `scale`: the client's scale factor (QT_SCALE_FACTOR); the desktop
    // itself, its pictures and its input work in the screen's pixels.
    explicit JourneyDesktop(QString shotFolder, int scale = 1)
        : m_shots(std::move(shotFolder))
        , m_scale(scale)
    { }

    int scale() const { return m_scale; }
    const QString &shotFolder() const { return m_shots; }
    // `logical` pixels of the client in the screen's pixels.
    int px(int logical) const { return logical * m_scale; }
    QPoint px(QPoint logical) const { return logical * m_scale; }
    QSize px(QSize logical) const { return logical * m_scale; }
    QRect px(const QRect &logical) const { return QRect(px(logical.topLeft()), px(logical.size())); }

    ~JourneyDesktop()
    {
        stopClient();
        for (auto it = m_helpers.rbegin(); it != m_helpers.rend(); ++it) {
            (*it)->terminate();
            if (!(*it)->waitForFinished(3000))
                (*it)->kill();
        }
    }

    // Why the desktop cannot be had, or nothing once the window manager and
    // the tray host run on the display named by DISPLAY.
    std::optional<QString> start()
    {
        if (QGuiApplication::platformName() != u"xcb")
            return QStringLiteral("no virtual display (Xvfb is missing)");
        for (const char *tool : { "openbox", "trayer", "xdotool" })
            if (QStandardPaths::findExecutable(QString::fromLatin1(tool)).isEmpty())
                return QStringLiteral("%1 is missing (scripts/setup-debian.sh installs it)").arg(QLatin1String(tool));
        if (!m_home.isValid())
            return QStringLiteral("no temporary folder");
        QDir().mkpath(m_shots);
        // Only this run's pictures.
        for (const QString &old : QDir(m_shots).entryList({ QStringLiteral("*.png") }, QDir::Files))
            QFile::remove(m_shots + QLatin1Char('/') + old);
        startHelper(QStringLiteral("openbox"), { QStringLiteral("--sm-disable") });
        startHelper(QStringLiteral("trayer"),
            { QStringLiteral("--edge"), QStringLiteral("top"), QStringLiteral("--align"), QStringLiteral("right"),
                QStringLiteral("--widthtype"), QStringLiteral("request"), QStringLiteral("--height"),
                QStringLiteral("24"), QStringLiteral("--transparent"), QStringLiteral("false") });
        // Time for both to take the screen.
        QTest::qWait(800);
        const bool managed = m_helpers.front()->state() == QProcess::Running;
        return managed ? std::nullopt : std::optional<QString>(QStringLiteral("openbox did not start"));
    }

    // The agent's home: the file chooser starts there.
    QString home() const { return m_home.path(); }

    // Starts the client signed in as `account` against `standin`; true once
    // it has bound the workbench page.
    bool startClient(const QString &program, const QUrl &standin, const QString &account, const QString &password)
    {
        m_client = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("xcb"));
        env.insert(QStringLiteral("HOME"), home());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), home() + QStringLiteral("/.config"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), home() + QStringLiteral("/.local/share"));
        env.insert(QStringLiteral("XDG_CACHE_HOME"), home() + QStringLiteral("/.cache"));
        env.insert(QStringLiteral("QTWEBENGINE_DISABLE_SANDBOX"), QStringLiteral("1"));
        env.insert(QStringLiteral("QTWEBENGINE_CHROMIUM_FLAGS"),
            QStringLiteral("--disable-gpu --no-sandbox --disable-background-networking --disable-component-update"));
        env.remove(QStringLiteral("WAYLAND_DISPLAY"));
        env.remove(QStringLiteral("QT_SCALE_FACTOR"));
        if (m_scale != 1)
            env.insert(QStringLiteral("QT_SCALE_FACTOR"), QString::number(m_scale));
        m_client->setProcessEnvironment(env);
        m_client->setProcessChannelMode(QProcess::SeparateChannels);
        // What the client says, beside the pictures.
        m_client->setStandardErrorFile(m_shots + QStringLiteral("/client.log"));
        const QString data = home() + QStringLiteral("/client");
        QDir().mkpath(data);
        m_client->start(program,
            { QStringLiteral("--demo"), standin.toString(), QStringLiteral("--account"), account,
                QStringLiteral("--password-stdin"), QStringLiteral("--install-dir"), data, QStringLiteral("--db-dir"),
                data, QStringLiteral("--report-start") });
        if (!m_client->waitForStarted(10000))
            return false;
        m_client->write(password.toUtf8() + '\n');
        return waitUntil(
            [this] {
                m_output += m_client->readAllStandardOutput();
                return m_output.contains("workbench-bound");
            },
            60000);
    }

    QProcess *client() const { return m_client.get(); }

    void stopClient()
    {
        if (!m_client)
            return;
        m_client->terminate();
        if (!m_client->waitForFinished(10000))
            m_client->kill();
        m_client.reset();
    }

    // xdotool with `arguments`; its output, or a null array when it failed.
    QByteArray xdo(const QStringList &arguments) const
    {
        QProcess tool;
        tool.start(QStringLiteral("xdotool"), arguments);
        if (!tool.waitForFinished(10000) || tool.exitCode() != 0)
            return QByteArray();
        QByteArray out = tool.readAllStandardOutput();
        return out.isNull() ? QByteArray("") : out;
    }

    void click(QPoint at, int button = 1) const
    {
        moveTo(at);
        xdo({ QStringLiteral("click"), QString::number(button) });
        QTest::qWait(150);
    }

    void moveTo(QPoint at) const
    {
        xdo({ QStringLiteral("mousemove"), QString::number(at.x()), QString::number(at.y()) });
    }

    // A left drag in a few steps, as a hand moves.
    void drag(QPoint from, QPoint to) const
    {
        moveTo(from);
        QTest::qWait(50);
        xdo({ QStringLiteral("mousedown"), QStringLiteral("1") });
        for (int step = 1; step <= 5; ++step) {
            moveTo(from + (to - from) * step / 5);
            QTest::qWait(30);
        }
        xdo({ QStringLiteral("mouseup"), QStringLiteral("1") });
        QTest::qWait(150);
    }

    void type(const QString &text) const
    {
        xdo({ QStringLiteral("type"), QStringLiteral("--delay"), QStringLiteral("40"), text });
        QTest::qWait(150);
    }

    void key(const QString &keys) const
    {
        xdo({ QStringLiteral("key"), keys });
        QTest::qWait(150);
    }

    // The visible windows of the client whose title is `title`, as screen
    // rectangles of their insides.
    QList<QRect> windows(const QString &title) const
    {
        QList<QRect> found;
        for (const QString &id : windowIds()) {
            // Compared here: xdotool's own name patterns miss non-ASCII titles.
            if (QString::fromUtf8(xdo({ QStringLiteral("getwindowname"), id }).trimmed()) != title)
                continue;
            const QByteArray shell = xdo({ QStringLiteral("getwindowgeometry"), QStringLiteral("--shell"), id });
            QRect rect;
            for (const QByteArray &line : shell.split('\n')) {
                const QList<QByteArray> pair = line.split('=');
                if (pair.size() != 2)
                    continue;
                const int value = pair[1].toInt();
                if (pair[0] == "X")
                    rect.moveLeft(value);
                else if (pair[0] == "Y")
                    rect.moveTop(value);
                else if (pair[0] == "WIDTH")
                    rect.setWidth(value);
                else if (pair[0] == "HEIGHT")
                    rect.setHeight(value);
            }
            // The inside's place from the X server itself: xdotool counts
            // the window manager's frame into it.
            if (const auto origin = screenOrigin(id.toUInt()))
                rect.moveTopLeft(*origin);
            if (rect.width() > 1 && rect.height() > 1)
                found.append(rect);
        }
        return found;
    }

    std::optional<QRect> waitForWindow(const QString &title, int timeoutMs = 10000) const
    {
        std::optional<QRect> found;
        waitUntil(
            [&] {
                const QList<QRect> all = windows(title);
                if (!all.isEmpty())
                    found = all.first();
                return bool(found);
            },
            timeoutMs);
        return found;
    }

    // Moves and sizes the client's window titled `title`, as the agent
    // would drag its frame.
    void placeWindow(const QString &title, const QRect &place) const
    {
        for (const QString &id : windowIds()) {
            if (QString::fromUtf8(xdo({ QStringLiteral("getwindowname"), id }).trimmed()) != title)
                continue;
            xdo({ QStringLiteral("windowmove"), id, QString::number(place.x()), QString::number(place.y()) });
            xdo({ QStringLiteral("windowsize"), id, QString::number(place.width()), QString::number(place.height()) });
        }
        QTest::qWait(500);
    }

    // Number of visible top-level windows of the client.
    int visibleWindowCount() const { return int(windowIds().size()); }

    // The client's visible top-level windows.
    QStringList windowIds() const
    {
        QStringList ids;
        if (!m_client)
            return ids;
        const QByteArray out = xdo({ QStringLiteral("search"), QStringLiteral("--onlyvisible"), QStringLiteral("--pid"),
            QString::number(m_client->processId()), QString() });
        for (const QByteArray &id : out.split('\n'))
            if (!id.trimmed().isEmpty())
                ids.append(QString::fromLatin1(id.trimmed()));
        return ids;
    }

    QImage screen() const { return QGuiApplication::primaryScreen()->grabWindow(0).toImage(); }

    // Saves the screen as the next step's picture.
    void shot(const QString &name)
    {
        const QString file
            = QStringLiteral("%1/%2-%3.png").arg(m_shots).arg(++m_step, 2, 10, QLatin1Char('0')).arg(name);
        screen().save(file);
    }

    static bool waitUntil(const std::function<bool()> &done, int timeoutMs)
    {
        QElapsedTimer clock;
        clock.start();
        while (!done()) {
            if (clock.elapsed() > timeoutMs)
                return false;
            QTest::qWait(100);
        }
        return true;
    }

private:
    static std::optional<QPoint> screenOrigin(xcb_window_t window)
    {
        auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
        if (!x11 || !window)
            return std::nullopt;
        xcb_connection_t *connection = x11->connection();
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        xcb_translate_coordinates_reply_t *reply = xcb_translate_coordinates_reply(
            connection, xcb_translate_coordinates(connection, window, root, 0, 0), nullptr);
        if (!reply)
            return std::nullopt;
        const QPoint origin(reply->dst_x, reply->dst_y);
        std::free(reply);
        return origin;
    }

    void startHelper(const QString &program, const QStringList &arguments)
    {
        auto process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("HOME"), home());
        process->setProcessEnvironment(env);
        process->setStandardOutputFile(QProcess::nullDevice());
        process->setStandardErrorFile(QProcess::nullDevice());
        process->start(program, arguments);
        process->waitForStarted(5000);
        m_helpers.push_back(std::move(process));
    }

    QString m_shots;
    int m_scale = 1;
    int m_step = 0;
    QTemporaryDir m_home;
    std::vector<std::unique_ptr<QProcess>> m_helpers;
    std::unique_ptr<QProcess> m_client;
    QByteArray m_output;
};

} // namespace quindo::tests
