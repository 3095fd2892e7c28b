/*
 * Posts a capture file to the picture host as a multipart request over QTcpSocket and turns the
 * host's answer into the picture's address. chuansong reads the file, builds the request and
 * connects under the connect deadline. The connected handler calls send, which writes the whole
 * request at once, and each bytesWritten restarts the answer deadline. readyRead and the
 * disconnect feed HttpAnswer. Every path ends in finish, which stores the outcome, aborts the
 * socket and emits finished.
 */
#include "frmupload.h"

#include "capturelog.h"
#include "core/text/byteconvert.h"

#include <QFile>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

// The service's host reads the request and all its texts in this code page.
const auto UploadCharset = u"GBK"_s;
// The largest capture file sent; the host refuses larger ones anyway.
constexpr qint64 MaxFileBytes = 3440880;
constexpr int SendBufferBytes = 256 * 1024;

core::Error uploadError(const QString &code, const QString &message)
{
    return core::Error{ code, message };
}

} // namespace

FrmUpload::FrmUpload(const QUrl &pictureHost, QObject *parent)
    : FrmUpload(pictureHost, Timeouts{}, parent)
{ }

FrmUpload::FrmUpload(const QUrl &pictureHost, Timeouts timeouts, QObject *parent)
    : QObject(parent)
    , m_host(pictureHost)
    , m_timeouts(timeouts)
{
    // The plain-HTTP address, whatever scheme the host was given with.
    QUrl url = pictureHost.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    url.setScheme(u"http"_s);
    m_url = url.toString() + u"/upload.quindo"_s;
    m_deadline.setSingleShot(true);
    connect(&m_deadline, &QTimer::timeout, this, &FrmUpload::timedOut);
    connect(&m_socket, &QTcpSocket::connected, this, [this] {
        m_connected = true;
        // A bounded send buffer: the system cannot take the whole file at
        // once, so that "written" stays close to "sent" on a slow uplink.
        m_socket.setSocketOption(QAbstractSocket::SendBufferSizeSocketOption, SendBufferBytes);
        send();
    });
    connect(&m_socket, &QTcpSocket::readyRead, this, &FrmUpload::readAnswer);
    connect(&m_socket, &QTcpSocket::bytesWritten, this, &FrmUpload::written);
    connect(&m_socket, &QTcpSocket::disconnected, this, [this] {
        m_connected = false;
        if (!m_busy)
            return;
        // The last bytes may come with the close. closed() completes an answer framed by the
        // close, so the second readAnswer reads it; any other unfinished answer ends as "closed".
        readAnswer();
        if (m_busy && m_answer.closed() == HttpAnswer::State::Complete)
            readAnswer();
        else if (m_busy)
            finish(uploadError(u"closed"_s, u"the picture host closed the connection before answering"_s));
    });
    connect(&m_socket, &QTcpSocket::errorOccurred, this, &FrmUpload::socketError);
}

FrmUpload::~FrmUpload()
{
    // Handlers are detached first so a disconnect emitted by the abort does not run during
    // destruction.
    m_socket.disconnect(this);
    m_socket.abort();
}

void FrmUpload::chuansong(const QString &filePath)
{
    closewinsock1();
    m_file = filePath;
    m_outcome.reset();
    m_answer = HttpAnswer();
    m_pieces.clear();
    m_sent = false;

    QFile file(filePath);
    if (!file.open(QIODevice::ReadOnly)) {
        // finish runs before chuansong returns, so finished is emitted synchronously; listeners
        // must be connected before the call.
        finish(uploadError(u"file"_s, file.errorString()));
        return;
    }
    // The size is checked before reading, so an oversized file is never loaded.
    if (file.size() > MaxFileBytes) {
        finish(uploadError(u"too-large"_s, u"the capture is larger than the host accepts"_s));
        return;
    }
    m_fileBytes = file.readAll();
    const UploadAddress address = parseUploadAddress(m_url);
    auto request = buildUploadRequest(address, filePath, m_fileBytes.size(), makeBoundary(), UploadCharset);
    if (!request) {
        finish(request.error());
        return;
    }
    m_request = *std::move(request);
    m_busy = true;
    // Until send() runs, this deadline limits the connect; afterwards written() rearms it with
    // answerMs.
    m_deadline.start(m_timeouts.connectMs);
    m_socket.connectToHost(address.host, address.port);
}

void FrmUpload::send()
{
    if (!m_busy || m_sent)
        return;
    m_sent = true;
    m_socket.write(m_request.head);
    m_socket.write(m_request.partHeads);
    qint64 at = 0;
    for (const qint64 piece : filePieces(m_fileBytes.size())) {
        m_socket.write(m_fileBytes.constData() + at, piece);
        m_pieces.append(piece);
        at += piece;
    }
    m_socket.write(m_request.closing);
    // The socket keeps its own buffered copy of what was written, so the file's bytes can be
    // released.
    m_fileBytes.clear();
    // The host's time to answer counts from the last byte handed to the
    // network; until then the deadline only ends a send that stalls.
    written();
}

void FrmUpload::written()
{
    if (!m_busy || !m_sent)
        return;
    // Each progress report restarts the window, so a slow but moving send does not time out; it
    // expires answerMs after the last written bytes.
    m_deadline.start(m_timeouts.answerMs);
}

void FrmUpload::readAnswer()
{
    if (!m_busy)
        return;
    if (m_socket.bytesAvailable() > 0)
        m_answer.feed(m_socket.readAll());
    switch (m_answer.state()) {
    case HttpAnswer::State::Incomplete:
        return;
    case HttpAnswer::State::Malformed:
        finish(uploadError(u"garbage"_s, u"the picture host's answer is not HTTP: "_s + m_answer.problem()));
        return;
    case HttpAnswer::State::Complete:
        break;
    }
    if (m_answer.status() < 200 || m_answer.status() > 299) {
        finish(uploadError(u"status"_s, u"the picture host answered with status %1"_s.arg(m_answer.status())));
        return;
    }
    auto text = core::BytesToString(m_answer.body(), UploadCharset);
    if (!text) {
        finish(text.error());
        return;
    }
    finish(pictureAddress(m_host, *text));
}

core::Result<QString> FrmUpload::pictureAddress(const QUrl &pictureHost, const QString &answer)
{
    return pathAddress(pictureHost, answer.trimmed().right(30).trimmed());
}

core::Result<QString> FrmUpload::pathAddress(const QUrl &pictureHost, const QString &path)
{
    // The host answers with a bare path; anything else (a page, a message,
    // blanks inside) would put a wrong address into the conversation.
    static const auto allowed = [](QChar c) {
        // The unicode check limits letters and digits to ASCII; isLetterOrNumber alone admits
        // other scripts.
        return (c.isLetterOrNumber() && c.unicode() < 128) || QStringView(u"/._-~%").contains(c);
    };
    const bool plain
        = !path.isEmpty() && path.size() <= MaxPathLength && std::all_of(path.cbegin(), path.cend(), allowed);
    if (!plain)
        return core::Error{ u"garbage"_s, u"the picture host's answer names no picture"_s };
    QUrl base = pictureHost.adjusted(QUrl::RemovePath | QUrl::RemoveQuery | QUrl::RemoveFragment);
    base.setScheme(u"http"_s);
    return QString(base.toString() + u'/' + (path.startsWith(u'/') ? path.mid(1) : path));
}

void FrmUpload::socketError(QAbstractSocket::SocketError error)
{
    if (!m_busy)
        return;
    // A close after the answer's head is read by the disconnect handler.
    if (error == QAbstractSocket::RemoteHostClosedError)
        return;
    finish(uploadError(u"socket"_s, m_socket.errorString()));
}

void FrmUpload::timedOut()
{
    if (!m_busy)
        return;
    // m_connected tells whether the connect or the answer ran out of time.
    finish(m_connected ? uploadError(u"timeout"_s, u"the picture host did not answer in time"_s)
                       : uploadError(u"timeout"_s, u"the picture host could not be reached in time"_s));
}

void FrmUpload::finish(core::Result<QString> result)
{
    // m_busy is cleared before the abort, so the disconnect handler and other late signals return
    // at once.
    m_busy = false;
    m_deadline.stop();
    m_fileBytes.clear();
    if (!result)
        qCWarning(lcCapture) << "upload failed:" << result.error().code << result.error().message;
    m_outcome = std::move(result);
    m_socket.abort();
    m_connected = false;
    // Emitted after the outcome is stored, so a slot can call takeOutcome.
    Q_EMIT finished();
}

void FrmUpload::closewinsock1()
{
    m_busy = false;
    m_deadline.stop();
    m_socket.abort();
    m_connected = false;
}

std::optional<core::Result<QString>> FrmUpload::takeOutcome()
{
    auto outcome = std::move(m_outcome);
    m_outcome.reset();
    return outcome;
}

} // namespace quindo::capture
