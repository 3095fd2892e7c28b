// The capture upload against the stand-in's picture-upload host: the exact
// bytes it receives, and every kind of answer it can give.

#include "capture/frmupload.h"
#include "standincontrol.h"
#include "support/standin.h"

#include <QElapsedTimer>
#include <QFile>
#include <QJsonObject>
#include <QPointer>
#include <QSignalSpy>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <sys/socket.h>

using namespace quindo;
using namespace quindo::capture;
using namespace Qt::StringLiterals;

// Sends files through FrmUpload to an HTTP host run by tests::StandIn, then checks the bytes that
// arrive and how each kind of answer becomes the outcome. The host is driven through its
// /__standin/picupload control URL. control() with settings changes its mode or delay, or resets
// it. With no settings it returns what the host saw: a request count, last_path, and the last
// request and file in base64. initTestCase starts the host once and init resets it before each
// case. The upload helper calls chuansong and waits for finished before taking the outcome. Two
// cases use their own QTcpServer instead.
class TstSocketUpload : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void exactBytes_data();
    void exactBytes();
    void twoUploadsTwoBoundaries();
    void answers_data();
    void answers();
    void hostDown();
    void missingFile();
    void closedWhileSending();
    void answerTimeCountsFromTheLastByte();

private:
    QString writeFile(const QString &name, qsizetype size);
    std::optional<core::Result<QString>> upload(FrmUpload &upload, const QString &path);
    QJsonObject control(const QJsonObject &settings = {})
    {
        // Sends settings, if any, to the control URL through tests::standinControl and returns the
        // JSON the host answers with.
        return tests::standinControl(m_standin->url(u"/__standin/picupload"_s), settings);
    }

    std::unique_ptr<tests::StandIn> m_standin;
    // Holds every file writeFile makes and lasts as long as the test object, so the files survive
    // across cases.
    QTemporaryDir m_dir;
};

void TstSocketUpload::initTestCase()
{
    m_standin = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY(m_standin->isRunning());
    QVERIFY(m_dir.isValid());
}

void TstSocketUpload::init()
{
    // Resets the host before every case and requires its request count to read 0, so each case
    // sees only its own uploads.
    QCOMPARE(control({ { u"reset"_s, true } }).value(u"count"_s).toInt(), 0);
}

QString TstSocketUpload::writeFile(const QString &name, qsizetype size)
{
    // The bytes follow (i * 7 + i / 251) & 0xFF, so a shifted or dropped byte changes what the
    // host receives. For example, byte 251 is (1757 + 1) & 0xFF = 0xDE.
    QByteArray bytes(size, '\0');
    for (qsizetype i = 0; i < size; ++i)
        bytes[i] = char((i * 7 + i / 251) & 0xFF);
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // An empty path means the file could not be written in full.
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != size)
        return QString();
    return path;
}

std::optional<core::Result<QString>> TstSocketUpload::upload(FrmUpload &upload, const QString &path)
{
    QSignalSpy finished(&upload, &FrmUpload::finished);
    upload.chuansong(path);
    // The spy is checked before waiting in case finished was emitted inside chuansong itself.
    // Twenty seconds with no finished gives nullopt, which callers treat as failure.
    if (finished.isEmpty() && !finished.wait(20000))
        return std::nullopt;
    return upload.takeOutcome();
}

void TstSocketUpload::exactBytes_data()
{
    QTest::addColumn<qsizetype>("size");
    QTest::addColumn<QList<qint64>>("pieces");
    // piecesWritten must show the file written in pieces of at most 8192 bytes. 8193 bytes
    // therefore give 8192 and then 1.
    QTest::newRow("8192") << qsizetype(8192) << QList<qint64>{ 8192 };
    QTest::newRow("8193") << qsizetype(8193) << QList<qint64>{ 8192, 1 };
    QTest::newRow("16384") << qsizetype(16384) << QList<qint64>{ 8192, 8192 };
}

void TstSocketUpload::exactBytes()
{
    QFETCH(qsizetype, size);
    QFETCH(QList<qint64>, pieces);
    const QString path = writeFile(u"capture-%1.jpg"_s.arg(size), size);
    QVERIFY(!path.isEmpty());
    FrmUpload sender(m_standin->base());
    // The upload URL is the base followed by /upload.quindo.
    QCOMPARE(sender.txtUrl(), m_standin->base().toString() + u"/upload.quindo"_s);
    const auto outcome = upload(sender, path);
    QVERIFY(outcome && outcome->ok());
    QCOMPARE(sender.piecesWritten(), pieces);

    const QJsonObject seen = control();
    QCOMPARE(seen.value(u"count"_s).toInt(), 1);
    // The outcome must be the base, a slash, and the last_path the host reports.
    QCOMPARE(*outcome->operator->(), m_standin->base().toString() + u'/' + seen.value(u"last_path"_s).toString());
    const QByteArray received = QByteArray::fromBase64(seen.value(u"last_request"_s).toString().toLatin1());
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(QByteArray::fromBase64(seen.value(u"last_file"_s).toString().toLatin1()), bytes);

    // The whole request, with the boundary the client drew.
    const qsizetype at = received.indexOf("boundary=") + 9;
    const QByteArray h = received.mid(at, received.indexOf("\r\n", at) - at);
    // 22 characters for the fixed prefix ----WebKitFormBoundary, plus 16 more drawn for each
    // upload.
    QCOMPARE(h.size(), 22 + 16);
    QVERIFY(h.startsWith("----WebKitFormBoundary"));
    const QByteArray b = "--" + h;
    // Two parts follow: MAX_FILE_SIZE with 3440880, then the file under uploadimg with its full
    // local path as filename and type image/pjpeg. The closing delimiter ends in -- with no CRLF
    // after it.
    const QByteArray body = b + "\r\nContent-Disposition: form-data; name=\"MAX_FILE_SIZE\"\r\n\r\n3440880\r\n" + b
        + "\r\nContent-Disposition: form-data; name=\"uploadimg\"; filename=\"" + path.toLocal8Bit()
        + "\"\r\nContent-Type: image/pjpeg\r\n\r\n" + bytes + "\r\n" + b + "--";
    // Content-Length counts only the body. Host carries no port, and a comma separates the content
    // type from the boundary.
    const QByteArray expected = "POST /upload.quindo HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                                "Content-Type: multipart/form-data, boundary="
        + h + "\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    // Comparing sizes first gives a readable failure before the byte comparison, which QVERIFY
    // reports only as false.
    QCOMPARE(received.size(), expected.size());
    QVERIFY(received == expected);
}

void TstSocketUpload::twoUploadsTwoBoundaries()
{
    const QString path = writeFile(u"two.jpg"_s, 100);
    FrmUpload sender(m_standin->base());
    QByteArrayList closings;
    // Two uploads through one FrmUpload, each read back from the host straight after it finishes.
    for (int i = 0; i < 2; ++i) {
        const auto outcome = upload(sender, path);
        QVERIFY(outcome && outcome->ok());
        const QByteArray received = QByteArray::fromBase64(control().value(u"last_request"_s).toString().toLatin1());
        const qsizetype at = received.indexOf("boundary=") + 9;
        const QByteArray h = received.mid(at, received.indexOf("\r\n", at) - at);
        // The request must end exactly at the closing delimiter.
        QVERIFY(received.endsWith(QByteArray("\r\n--" + h + "--")));
        QCOMPARE(received.count(h), 4); // header, two part delimiters, closing
        closings.append(h);
    }
    QVERIFY(closings[0] != closings[1]);
}

void TstSocketUpload::answers_data()
{
    QTest::addColumn<QString>("mode");
    QTest::addColumn<int>("delayMs");
    QTest::addColumn<int>("answerMs");
    QTest::addColumn<QString>("failure"); // empty: the upload succeeds
    // delayMs goes to the host as delay_ms, and answerMs is FrmUpload's second timeout, the wait
    // for an answer.
    QTest::newRow("normal") << u"normal"_s << 0 << 10000 << QString();
    QTest::newRow("slow within the wait") << u"normal"_s << 800 << 10000 << QString();
    QTest::newRow("chunked") << u"chunked"_s << 0 << 10000 << QString();
    QTest::newRow("split over seconds") << u"split"_s << 0 << 10000 << QString();
    // The host waits 3000 ms while the client allows only 400 ms for the answer, so the outcome
    // must be a timeout error.
    QTest::newRow("slower than the wait") << u"slow"_s << 3000 << 400 << u"timeout"_s;
    QTest::newRow("error status") << u"error"_s << 0 << 10000 << u"status"_s;
    QTest::newRow("garbage") << u"garbage"_s << 0 << 10000 << u"garbage"_s;
    QTest::newRow("closed without answer") << u"close"_s << 0 << 10000 << u"closed"_s;
}

void TstSocketUpload::answers()
{
    QFETCH(QString, mode);
    QFETCH(int, delayMs);
    QFETCH(int, answerMs);
    QFETCH(QString, failure);
    control({ { u"mode"_s, mode }, { u"delay_ms"_s, delayMs } });
    const QString path = writeFile(u"answer.jpg"_s, 2000);
    FrmUpload sender(m_standin->base(), FrmUpload::Timeouts{ 5000, answerMs });
    const auto outcome = upload(sender, path);
    QVERIFY(outcome.has_value());
    if (failure.isEmpty()) {
        QVERIFY2(outcome->ok(), qPrintable(outcome->ok() ? QString() : outcome->error().message));
        QCOMPARE(outcome->value(), m_standin->base().toString() + u'/' + control().value(u"last_path"_s).toString());
    } else {
        QVERIFY(!outcome->ok());
        QCOMPARE(outcome->error().code, failure);
    }
    // Whatever the answer, the sender must end idle and disconnected.
    QVERIFY(!sender.isBusy());
    QVERIFY(!sender.blnConnected());
}

void TstSocketUpload::hostDown()
{
    // A port that was free a moment ago: nothing listens there.
    QTcpServer server;
    QVERIFY(server.listen(QHostAddress::LocalHost));
    const quint16 port = server.serverPort();
    // Closing the server frees the port again, so connecting to it fails and the outcome must
    // carry the socket code.
    server.close();
    FrmUpload sender(QUrl(u"http://127.0.0.1:%1"_s.arg(port)), FrmUpload::Timeouts{ 3000, 3000 });
    const auto outcome = upload(sender, writeFile(u"down.jpg"_s, 10));
    QVERIFY(outcome && !outcome->ok());
    QCOMPARE(outcome->error().code, u"socket"_s);
}

void TstSocketUpload::missingFile()
{
    FrmUpload sender(m_standin->base());
    // A missing file fails with the file code, and the host's count stays 0, so nothing was sent.
    const auto outcome = upload(sender, m_dir.filePath(u"missing.jpg"_s));
    QVERIFY(outcome && !outcome->ok());
    QCOMPARE(outcome->error().code, u"file"_s);
    QCOMPARE(control().value(u"count"_s).toInt(), 0);
}

void TstSocketUpload::closedWhileSending()
{
    // Slow mode with a 2000 ms delay keeps the request open while closewinsock1 runs. QTRY_VERIFY
    // first waits until the host has counted the request.
    control({ { u"mode"_s, u"slow"_s }, { u"delay_ms"_s, 2000 } });
    FrmUpload sender(m_standin->base());
    QSignalSpy finished(&sender, &FrmUpload::finished);
    sender.chuansong(writeFile(u"closed.jpg"_s, 10));
    QTRY_VERIFY(control().value(u"count"_s).toInt() == 1);
    // Closing by hand must leave the sender idle at once, with no finished signal within 100 ms
    // and no outcome.
    sender.closewinsock1();
    QVERIFY(!sender.isBusy());
    QTest::qWait(100);
    QVERIFY(finished.isEmpty());
    QVERIFY(!sender.outcome());
}

void TstSocketUpload::answerTimeCountsFromTheLastByte()
{
    // A slow uplink: the host takes 128 KB every 50 ms, so the largest
    // capture takes well over a second to send, longer than the host is
    // given to answer once it has everything.
    QTcpServer host;
    QVERIFY(host.listen(QHostAddress::LocalHost));
    const int small = 16 * 1024;
    ::setsockopt(int(host.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    qint64 received = 0;
    QElapsedTimer sending;
    qint64 sendingMs = 0;
    QPointer<QTcpSocket> peer;
    QTimer pace;
    connect(&host, &QTcpServer::newConnection, this, [&] {
        peer = host.nextPendingConnection();
        // A 128 KB read buffer stops Qt from reading ahead, so bytes leave the socket only at the
        // pace timer's rate.
        peer->setReadBufferSize(128 * 1024);
        sending.start();
        pace.start(50);
    });
    connect(&pace, &QTimer::timeout, this, [&] {
        if (!peer)
            return;
        received += peer->read(128 * 1024).size();
        // The answer is sent once at least the file's size has arrived, and the time spent sending
        // is kept in sendingMs.
        if (received < 3440880 - 400) // the whole file at least
            return;
        pace.stop();
        sendingMs = sending.elapsed();
        // The body has leading spaces and a trailing CRLF. The expected outcome shows both
        // stripped and the path joined to the host's URL.
        const QByteArray body = "  upload/20261213/0a1b2c3d4e.jpg\r\n";
        peer->write("HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body);
    });
    // The answer is allowed only 600 ms, less than the time sending takes. The upload can succeed
    // only if that wait starts from the last byte written.
    FrmUpload upload(QUrl(u"http://127.0.0.1:%1"_s.arg(host.serverPort())), FrmUpload::Timeouts{ 5000, 600 });
    const auto outcome = this->upload(upload, writeFile(u"largest.jpg"_s, 3440880 - 400));
    QVERIFY(outcome);
    if (!*outcome)
        QFAIL(qPrintable(outcome->error().message + u" after %1 ms of sending"_s.arg(sending.elapsed())));
    // This proves sending outlasted the 600 ms answer wait, so a success here is meaningful.
    QVERIFY2(sendingMs > 600, qPrintable(QString::number(sendingMs)));
    QCOMPARE(**outcome, u"http://127.0.0.1:%1/upload/20261213/0a1b2c3d4e.jpg"_s.arg(host.serverPort()));
}

QTEST_GUILESS_MAIN(TstSocketUpload)
#include "tst_socketupload.moc"
