#pragma once

#include <QByteArray>
#include <QString>

namespace quindo::capture {

// Reads one HTTP/1.x answer as it arrives in pieces: the status line, the
// headers, then the body by its Content-Length, by chunks, or up to the
// close of the connection.
class HttpAnswer
{
public:
    enum class State { Incomplete, Complete, Malformed };

    // Adds bytes that arrived; answers the state after them.
    State feed(const QByteArray &bytes);
    // The peer closed the connection: an answer without a length ends here.
    State closed();

    State state() const { return m_state; }
    int status() const { return m_status; }
    const QByteArray &body() const { return m_body; }
    // What is wrong with a malformed answer, for the log.
    const QString &problem() const { return m_problem; }

private:
    State fail(const QString &problem);
    State parse();
    bool parseHead(qsizetype headEnd);
    State parseChunks();

    enum class Framing { Length, Chunked, UntilClose };

    QByteArray m_buffer;
    QByteArray m_body;
    State m_state = State::Incomplete;
    bool m_headDone = false;
    Framing m_framing = Framing::UntilClose;
    qint64 m_length = 0;
    int m_status = 0;
    QString m_problem;
};

// The longest answer head and body the upload accepts.
constexpr qsizetype MaxAnswerBytes = 1024 * 1024;

} // namespace quindo::capture
