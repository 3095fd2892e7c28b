/*
 * Starts a Python script as a child process, asking it for port 0 and quiet output, then reads its
 * standard output until the first full line arrives to learn the address it listens on. Paths are
 * resolved against that address. If the process never starts, or prints no "listening on" line
 * within ten seconds of each read, the address stays empty and isRunning answers false.
 * Destruction asks the process to end and kills it if it is still running after five seconds.
 */
#pragma once

#include <QProcess>
#include <QRegularExpression>
#include <QString>
#include <QStringList>
#include <QUrl>

namespace quindo::tests {

// The local stand-in of the service, started on a free loopback port for
// the life of this object.
class StandIn
{
public:
    explicit StandIn(const QString &script, const QStringList &extraArguments = {})
    {
        m_process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        m_process.start(QStringLiteral("python3"),
                        QStringList{script, QStringLiteral("--port"), QStringLiteral("0"), QStringLiteral("--quiet")}
                            + extraArguments);
        if (!m_process.waitForStarted(10000))
            return;
        static const QRegularExpression line(QStringLiteral(R"(listening on (http://\S+))"));
        QByteArray output;
        // Output can arrive in pieces, so reading goes on until a newline is seen or a read waits
        // ten seconds with nothing new.
        while (!output.contains('\n') && m_process.waitForReadyRead(10000))
            output += m_process.readAllStandardOutput();
        const auto match = line.match(QString::fromUtf8(output));
        if (match.hasMatch())
            m_base = QUrl(match.captured(1));
    }

    ~StandIn()
    {
        m_process.terminate();
        if (!m_process.waitForFinished(5000))
            m_process.kill();
    }

    bool isRunning() const { return m_base.isValid(); }
    QUrl base() const { return m_base; }
    QUrl url(const QString &path) const { return m_base.resolved(QUrl(path)); }

private:
    QProcess m_process;
    QUrl m_base;
};

} // namespace quindo::tests
