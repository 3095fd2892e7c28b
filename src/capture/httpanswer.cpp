/*
 * Parses an HTTP answer from bytes fed as they arrive. feed appends to a buffer, parses the head
 * once its blank line is there, then reads the body by its framing: chunked, Content-Length, or
 * until the close, which closed() finishes. The state moves once from Incomplete to Complete or
 * Malformed and then stays, since feed and closed return it unchanged.
 */
#include "httpanswer.h"

#include <QList>

namespace quindo::capture {

using namespace Qt::StringLiterals;

HttpAnswer::State HttpAnswer::fail(const QString &problem)
{
    m_problem = problem;
    m_state = State::Malformed;
    return m_state;
}

HttpAnswer::State HttpAnswer::feed(const QByteArray &bytes)
{
    if (m_state != State::Incomplete)
        return m_state;
    m_buffer += bytes;
    // Counts unparsed and parsed bytes together, so neither a long head nor a long body passes
    // MaxAnswerBytes.
    if (m_buffer.size() + m_body.size() > MaxAnswerBytes)
        return fail(u"answer too long"_s);
    return parse();
}

HttpAnswer::State HttpAnswer::closed()
{
    if (m_state != State::Incomplete)
        return m_state;
    if (!m_headDone)
        return fail(u"connection closed before the answer's head"_s);
    if (m_framing != Framing::UntilClose)
        return fail(u"connection closed before the end of the answer"_s);
    m_body += m_buffer;
    m_buffer.clear();
    m_state = State::Complete;
    return m_state;
}

HttpAnswer::State HttpAnswer::parse()
{
    if (!m_headDone) {
        const qsizetype headEnd = m_buffer.indexOf("\r\n\r\n");
        if (headEnd < 0) {
            // Anything that cannot become a status line is refused at once.
            if (!QByteArray("HTTP/").startsWith(m_buffer.left(5)))
                return fail(u"not an HTTP answer"_s);
            return m_state;
        }
        if (!parseHead(headEnd))
            return m_state;
        // Drops the head and its blank line, leaving only body bytes.
        m_buffer.remove(0, headEnd + 4);
    }
    switch (m_framing) {
    case Framing::Length:
        if (m_buffer.size() >= m_length) {
            // Bytes past Content-Length are dropped; a length of 0 completes at once.
            m_body = m_buffer.left(m_length);
            m_buffer.clear();
            m_state = State::Complete;
        }
        return m_state;
    case Framing::Chunked:
        return parseChunks();
    case Framing::UntilClose:
        return m_state;
    }
    return m_state;
}

bool HttpAnswer::parseHead(qsizetype headEnd)
{
    const QList<QByteArray> lines = m_buffer.left(headEnd).split('\n');
    // Splitting on '\n' leaves a '\r' on each line, removed by trimmed().
    const QList<QByteArray> statusLine = lines.first().trimmed().split(' ');
    bool number = false;
    if (statusLine.size() < 2 || !statusLine[0].startsWith("HTTP/1.")) {
        fail(u"not an HTTP status line"_s);
        return false;
    }
    m_status = statusLine[1].toInt(&number);
    if (!number || m_status < 100 || m_status > 599) {
        fail(u"no status code"_s);
        return false;
    }
    m_framing = Framing::UntilClose;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const QByteArray line = lines[i].trimmed();
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            fail(u"malformed header line"_s);
            return false;
        }
        const QByteArray name = line.left(colon).trimmed().toLower();
        const QByteArray value = line.mid(colon + 1).trimmed();
        // Chunked wins: once set, later Content-Length lines are skipped, and a chunked line
        // overrides an earlier length. With neither, the body runs until the close.
        if (name == "transfer-encoding" && value.toLower().contains("chunked")) {
            m_framing = Framing::Chunked;
        } else if (name == "content-length" && m_framing != Framing::Chunked) {
            m_length = value.toLongLong(&number);
            if (!number || m_length < 0 || m_length > MaxAnswerBytes) {
                fail(u"bad Content-Length"_s);
                return false;
            }
            m_framing = Framing::Length;
        }
    }
    m_headDone = true;
    return true;
}

HttpAnswer::State HttpAnswer::parseChunks()
{
    for (;;) {
        const qsizetype lineEnd = m_buffer.indexOf("\r\n");
        if (lineEnd < 0)
            return m_state;
        QByteArray sizeText = m_buffer.left(lineEnd);
        if (const qsizetype semicolon = sizeText.indexOf(';'); semicolon >= 0)
            sizeText.truncate(semicolon);
        bool number = false;
        // Sizes are hexadecimal after any ";" extension is cut: "1a;x" is 26 bytes.
        const qint64 size = sizeText.trimmed().toLongLong(&number, 16);
        if (!number || size < 0 || size > MaxAnswerBytes)
            return fail(u"bad chunk size"_s);
        if (size == 0) {
            // The last chunk; trailers, if any, are not needed.
            m_buffer.clear();
            m_state = State::Complete;
            return m_state;
        }
        // A chunk is used only when its size line, data and closing line break are all buffered:
        // "5\r\nhello\r\n" needs 1 + 2 + 5 + 2 = 10 bytes.
        if (m_buffer.size() < lineEnd + 2 + size + 2)
            return m_state;
        m_body += m_buffer.mid(lineEnd + 2, size);
        if (m_buffer.mid(lineEnd + 2 + size, 2) != "\r\n")
            return fail(u"chunk not ended by a line break"_s);
        m_buffer.remove(0, lineEnd + 2 + size + 2);
    }
}

} // namespace quindo::capture
