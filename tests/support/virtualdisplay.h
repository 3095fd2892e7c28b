#pragma once

// A virtual X display (Xvfb) of its own for a test that needs a real
// desktop: started before the application connects, stopped at the end.

#include <QApplication>
#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QTest>

#include <optional>

namespace quindo::tests {

class VirtualDisplay
{
public:
    // Answers why there is no display, or nothing once DISPLAY names it.
    std::optional<QString> start(const QString &screen = QStringLiteral("1920x1080x24"))
    {
        const QString xvfb = QStandardPaths::findExecutable(QStringLiteral("Xvfb"));
        if (xvfb.isEmpty())
            return QStringLiteral("Xvfb is not installed");
        // Xvfb picks a free display and writes its number once it is ready.
        m_process.start(xvfb,
            { QStringLiteral("-displayfd"), QStringLiteral("1"), QStringLiteral("-screen"), QStringLiteral("0"), screen,
                QStringLiteral("-nolisten"), QStringLiteral("tcp") });
        QByteArray number;
        while (!number.contains('\n') && m_process.waitForReadyRead(10000))
            number += m_process.readAllStandardOutput();
        number = number.trimmed();
        if (number.isEmpty())
            return QStringLiteral("Xvfb did not start");
        qputenv("DISPLAY", ":" + number);
        return std::nullopt;
    }

    ~VirtualDisplay()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

private:
    QProcess m_process;
};

// Runs the test on a display of its own, on xcb, of the size `screen`. Without Xvfb it runs on the
// offscreen platform and `Test`, made with the reason, skips.
template<typename Test>
int runOnVirtualDisplay(int argc, char *argv[], const QString &screen = QStringLiteral("1920x1080x24"))
{
    // The display comes first: the application connects to it as it starts.
    VirtualDisplay display;
    const std::optional<QString> unavailable = display.start(screen);
    qputenv("QT_QPA_PLATFORM", unavailable ? "offscreen" : "xcb");
    qunsetenv("WAYLAND_DISPLAY");
    QApplication app(argc, argv);
    Test test(unavailable);
    return QTest::qExec(&test, argc, argv);
}

} // namespace quindo::tests
