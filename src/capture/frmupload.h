#pragma once

#include "capture/httpanswer.h"
#include "capture/uploadrequest.h"
#include "core/result.h"

#include <QObject>
#include <QTcpSocket>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace quindo::capture {

// frmUpload: posts a capture file to the picture-upload host over a plain
// TCP connection, with a request written byte by byte, and reads the
// picture's address from the host's answer. One upload at a time.
class FrmUpload : public QObject
{
    Q_OBJECT

public:
    struct Timeouts
    {
        int connectMs = 10000;
        int answerMs = 30000;
    };

    // `pictureHost`: the picture-upload host's base address ("http://pic3.example.com").
    explicit FrmUpload(const QUrl &pictureHost, QObject *parent = nullptr);
    FrmUpload(const QUrl &pictureHost, Timeouts timeouts, QObject *parent = nullptr);
    ~FrmUpload() override;

    const QUrl &pictureHost() const { return m_host; }
    // txtUrl: the address the requests go to, "/upload.quindo" on the host.
    QString txtUrl() const { return m_url; }
    // txtUploadFile: the file of the last upload.
    const QString &txtUploadFile() const { return m_file; }
    // blnConnected: the socket reported the connection.
    bool blnConnected() const { return m_socket.state() == QAbstractSocket::ConnectedState && m_connected; }

    // chuansong: one upload of the file; the outcome comes through finished().
    void chuansong(const QString &filePath);
    // closewinsock1: closes the socket; an upload under way ends without outcome.
    void closewinsock1();
    bool isBusy() const { return m_busy; }

    // The picture's address, or why there is none, once an upload ended;
    // cleared by takeOutcome().
    const std::optional<core::Result<QString>> &outcome() const { return m_outcome; }
    std::optional<core::Result<QString>> takeOutcome();

    // The picture address the host's answer body names: the host's plain
    // address + "/" + the last 30 characters, without surrounding blanks.
    static core::Result<QString> pictureAddress(const QUrl &pictureHost, const QString &answer);
    // The address of `path` on the host when `path` is a plain path (ASCII
    // letters, digits and "/._-~%", at most MaxPathLength characters);
    // refused otherwise.
    static core::Result<QString> pathAddress(const QUrl &pictureHost, const QString &path);
    static constexpr qsizetype MaxPathLength = 200;

    // The sizes of the file pieces written by the last upload, for tests.
    const QList<qint64> &piecesWritten() const { return m_pieces; }

Q_SIGNALS:
    void finished();

private:
    void send();
    void readAnswer();
    void finish(core::Result<QString> result);
    void socketError(QAbstractSocket::SocketError error);
    void timedOut();
    void written();

    QUrl m_host;
    QString m_url;
    QString m_file;
    Timeouts m_timeouts;
    QTcpSocket m_socket;
    QTimer m_deadline;
    HttpAnswer m_answer;
    UploadRequest m_request;
    QByteArray m_fileBytes;
    QList<qint64> m_pieces;
    std::optional<core::Result<QString>> m_outcome;
    bool m_busy = false;
    bool m_connected = false;
    bool m_sent = false;
};

} // namespace quindo::capture
