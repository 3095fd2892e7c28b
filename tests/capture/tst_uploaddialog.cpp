// The upload dialog "文件传送": the type and size checks before anything is
// sent, the post to the stand-in's upload page, and the answer handed to
// the workbench page.

#include "capture/upload.h"
#include "capturefixture.h"
#include "platform/filedialogs.h"
#include "standincontrol.h"
#include "support/standin.h"

#include <QAbstractProxyModel>
#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QNetworkAccessManager>
#include <QPushButton>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QThread>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

using namespace quindo;
using namespace quindo::capture;
using namespace Qt::StringLiterals;

namespace {

// Reads one HTTP request from `socket` (head and body); false when the
// client goes away before it is whole.
bool readRequest(QTcpSocket &socket, const std::function<bool()> &more)
{
    // Bytes are gathered across reads because the head and body may arrive in any number of
    // pieces. The whole buffer is checked again after each read.
    QByteArray request;
    for (;;) {
        request.append(socket.readAll());
        const qsizetype end = request.indexOf("\r\n\r\n");
        if (end >= 0) {
            const QByteArray head = request.left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            // The head is lowercased so the header name matches in any case. 15 is the length of
            // "content-length:", so the value runs from just after the colon to the next CR. With
            // no such header the body is taken as empty. Example: "...\r\ncontent-length:
            // 10\r\n..." gives 10.
            const qint64 length = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toLongLong();
            // The request is whole once the buffer holds the head, the 4-byte blank line and the
            // body. With the blank line at offset 40 and a length of 10, that takes at least 54
            // bytes.
            if (request.size() >= end + 4 + length)
                return true;
        }
        // more() waits for further bytes. When it returns false, after a stop request or a
        // timeout, the wait ends with the request still incomplete.
        if (!more())
            return false;
    }
}

// A picture-upload host on loopback that answers every request with the
// body given.
class CannedHost : public QObject
{
public:
    // Listening starts here, so base() is usable as soon as the object exists.
    explicit CannedHost(QByteArray body)
        : m_body(std::move(body))
    {
        // No port is given, so the system picks a free loopback port and serverPort() reports it.
        m_server.listen(QHostAddress::LocalHost);
        // nextPendingConnection is called until it returns null, so no queued connection is left
        // unserved.
        connect(&m_server, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = m_server.nextPendingConnection())
                serve(socket);
        });
    }

    QUrl base() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_server.serverPort())); }

private:
    // Each socket gets its own request buffer, so clients served at the same time never mix their
    // bytes.
    void serve(QTcpSocket *socket)
    {
        auto *request = new QByteArray;
        // Only this connection uses the buffer, and it is freed when the socket object is
        // destroyed. The next line arranges that destruction once the client disconnects.
        connect(socket, &QObject::destroyed, this, [request] { delete request; });
        connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
        // Runs each time bytes arrive and returns early until the head and the body announced by
        // Content-Length are all buffered. It uses the same arithmetic as readRequest.
        connect(socket, &QTcpSocket::readyRead, this, [this, socket, request] {
            request->append(socket->readAll());
            const qsizetype end = request->indexOf("\r\n\r\n");
            if (end < 0 || request->isEmpty())
                return;
            const QByteArray head = request->left(end).toLower();
            const qsizetype at = head.indexOf("content-length:");
            const qint64 length = at < 0 ? 0 : head.mid(at + 15).split('\r').first().trimmed().toLongLong();
            if (request->size() < end + 4 + length)
                return;
            // The buffer is replaced by a marker so the bytes of the request just answered cannot
            // be parsed again.
            request->clear();
            request->append("answered");
            // The body length is announced and the connection is marked to close, so the client
            // can find the end of the answer by either rule.
            socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nContent-Length: "
                + QByteArray::number(m_body.size()) + "\r\nConnection: close\r\n\r\n" + m_body);
            // Closes once the queued answer has been written. The disconnected signal then deletes
            // the socket, and with it the buffer.
            socket->disconnectFromHost();
        });
    }

    // Listens for the whole lifetime of the host object.
    QTcpServer m_server;
    // Sent unchanged as the body of every answer.
    QByteArray m_body;
};

// A host on loopback whose answer never ends. It sends from a thread of its
// own, as a real server does, so it goes on while the client's UI thread is
// busy; `sent` counts what the client took.
class EndlessHost : public QThread
{
public:
    // The thread starts here, and the constructor blocks on the semaphore until run() has bound
    // its port, so base() never reports port 0.
    EndlessHost()
    {
        start();
        m_listening.acquire();
    }
    // Asks run() to stop, then joins the thread. run() checks the flag at least every 50 ms in its
    // accept and write loops, and inside readRequest after each wait of up to 5 s.
    ~EndlessHost() override
    {
        m_stop = true;
        wait();
    }

    // m_port is atomic because run() stores it on the host's thread while the test thread reads
    // it.
    QUrl base() const { return QUrl(u"http://127.0.0.1:%1"_s.arg(m_port.load())); }
    // Atomic because run() adds to it on its own thread while the test polls it. It grows by 256
    // KiB each time write() takes a whole chunk.
    std::atomic<qint64> sent = 0;

protected:
    void run() override
    {
        // The server and socket are created inside run(), so they belong to the host's thread and
        // use blocking waits there instead of an event loop.
        QTcpServer server;
        server.listen(QHostAddress::LocalHost);
        m_port = server.serverPort();
        m_listening.release();
        // Waits in 50 ms slices so a stop request is noticed even when no client ever connects.
        while (!m_stop && !server.waitForNewConnection(50)) { }
        std::unique_ptr<QTcpSocket> socket(server.nextPendingConnection());
        // Nothing is answered until the whole upload request has been read. A client that goes
        // away, or a stop request, ends the thread without an answer.
        if (!socket || !readRequest(*socket, [&] { return !m_stop && socket->waitForReadyRead(5000); }))
            return;
        // There is no Content-Length and the connection is marked to close, so the body ends only
        // when the connection does, which this host never does by itself.
        socket->write("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nConnection: close\r\n\r\n");
        // Each write offers 256 KiB of filler.
        const QByteArray chunk(256 * 1024, 'x');
        while (!m_stop && socket->state() == QAbstractSocket::ConnectedState) {
            // A new chunk is queued only while less than one chunk is still unsent, so at most
            // about two chunks wait in the socket. sent counts only chunks that write() took in
            // full.
            if (socket->bytesToWrite() < chunk.size() && socket->write(chunk) == chunk.size())
                sent += chunk.size();
            // Pushes queued bytes to the client for up to 50 ms. A client that stops reading
            // leaves bytesToWrite high, which holds back further chunks.
            socket->waitForBytesWritten(50);
        }
    }

private:
    // run() releases it once, after m_port is set. The constructor's acquire pairs with it.
    QSemaphore m_listening;
    std::atomic<quint16> m_port = 0;
    // Set by the destructor and read by every loop in run().
    std::atomic<bool> m_stop = false;
};

} // namespace

// Each test builds its own CaptureFixture against a base address, usually the StandIn server's.
// m_standin is started once for the whole run, and init resets its upload page so counts such as
// page_count belong to a single test.
class TstUploadDialog : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void init();
    void types_data();
    void types();
    void layout();
    void sendWithoutFile();
    void refusedBeforeSending_data();
    void refusedBeforeSending();
    void sendReachesThePage_data();
    void sendReachesThePage();
    void hostDown();
    void closingLeavesNothing();
    void onlyAPlainPathReachesThePage_data();
    void onlyAPlainPathReachesThePage();
    void endlessAnswerIsCut();
    void goingAwayWhileSendingSaysNothing();
    void chooserSpeaksTheClientsLanguage();
    void chooserOpensAtAFolderThatExists_data();
    void chooserOpensAtAFolderThatExists();

private:
    // Posts settings to the StandIn's /__standin/picupload control address and returns its JSON.
    // Called without settings, it only reads what the upload page recorded, such as page_count,
    // page_file and last_path.
    QJsonObject control(const QJsonObject &settings = {})
    {
        return tests::standinControl(m_standin->url(u"/__standin/picupload"_s), settings);
    }
    // Returns the path of a file of the given size in the shared temporary folder, or an empty
    // string when the file cannot be opened or sized.
    QString writeFile(const QString &name, qint64 size);

    std::unique_ptr<tests::StandIn> m_standin;
    // Shared by all tests. Writing the same name again replaces the earlier file.
    QTemporaryDir m_dir;
};

void TstUploadDialog::initTestCase()
{
    // Qt's file dialog keeps its state in the user's settings: the tests'
    // go to a place of their own.
    QStandardPaths::setTestModeEnabled(true);
    // Started once from the program named by the QUINDO_STANDIN build definition. Every later test
    // relies on isRunning() having passed here.
    m_standin = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY(m_standin->isRunning());
}

void TstUploadDialog::init()
{
    // Clears what the upload page recorded in earlier tests, so a page_count of 0 or 1 refers to
    // this test alone.
    control({ { u"reset"_s, true } });
}

QString TstUploadDialog::writeFile(const QString &name, qint64 size)
{
    const QString path = m_dir.filePath(name);
    QFile file(path);
    // resize extends the new file to size bytes without writing them one by one, so even the 5 MiB
    // test file costs little.
    if (!file.open(QIODevice::WriteOnly) || !file.resize(size))
        return QString();
    return path;
}

void TstUploadDialog::types_data()
{
    // extension is what allowedType reports through its pointer, in lower case, whether or not the
    // type is allowed.
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("allowed");
    QTest::addColumn<QString>("extension");
    QTest::newRow("docx") << u"report.docx"_s << true << u"docx"_s;
    QTest::newRow("jpeg") << u"photo.jpeg"_s << true << u"jpeg"_s;
    QTest::newRow("upper case") << u"PHOTO.JPG"_s << true << u"jpg"_s;
    QTest::newRow("exe") << u"setup.exe"_s << false << u"exe"_s;
    // The whole extension is compared, so "ocx" is refused even though it is a substring of the
    // allowed "docx".
    QTest::newRow("ocx inside docx") << u"setup.ocx"_s << false << u"ocx"_s;
    // A name without a dot has no extension and is refused, although "gif" itself is an allowed
    // type.
    QTest::newRow("no dot") << u"gif"_s << false << QString();
    // Only the text after the last dot counts, so "a.jpg.exe" is an exe.
    QTest::newRow("two dots") << u"a.jpg.exe"_s << false << u"exe"_s;
    // Quotes and a line break in the name do not affect the type check; only the extension
    // matters.
    QTest::newRow("quotes and line break") << u"a\"b\nc.txt"_s << true << u"txt"_s;
}

void TstUploadDialog::types()
{
    QFETCH(QString, name);
    QFETCH(bool, allowed);
    QFETCH(QString, extension);
    QString found;
    // The return value is the verdict; the extension comes back through the second argument.
    QCOMPARE(Upload::allowedType(name, &found), allowed);
    QCOMPARE(found, extension);
}

void TstUploadDialog::layout()
{
    tests::CaptureFixture f(m_standin->base());
    // The page name is resolved against the fixture's base, which gives the StandIn's
    // /uploadfile.quindo as uploadPage below.
    f.operations->showupload(u"uploadfile.quindo"_s);
    // uploadDialog() returns the dialog that showupload created.
    Upload *dialog = f.operations->uploadDialog();
    QVERIFY(dialog);
    QCOMPARE(dialog->windowTitle(), u"文件传送"_s);
    QCOMPARE(dialog->Command1()->text(), u"选择文件.."_s);
    QCOMPARE(dialog->Command2()->text(), u"传送"_s);
    QCOMPARE(dialog->Label3()->text(), u" 上传文件大小不超过5M"_s);
    QVERIFY(dialog->Label1()->text().startsWith(u"请选择jpg、gif、png、bmp类型的图片文件"_s));
    // Label4 and Label2 stay hidden until a send is tried. Label4 appears when no file was chosen
    // and Label2 while sending, as the next tests check.
    QVERIFY(!dialog->Label4()->isVisible());
    QVERIFY(!dialog->Label2()->isVisible());
    QVERIFY(dialog->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QCOMPARE(dialog->uploadPage(), m_standin->url(u"/uploadfile.quindo"_s));
    // biaojiupload is 1 while the dialog is open. A successful send or closing the dialog sets it
    // back to 0.
    QCOMPARE(f.operations->biaojiupload, 1);
    // Centred on the main window.
    const QPoint offset = dialog->frameGeometry().center() - f.window.frameGeometry().center();
    // A Manhattan distance of up to 4 pixels is allowed for rounding when the two sizes differ by
    // an odd number of pixels. On failure the message prints the offset.
    QVERIFY2(offset.manhattanLength() <= 4, qPrintable(u"%1,%2"_s.arg(offset.x()).arg(offset.y())));
}

void TstUploadDialog::sendWithoutFile()
{
    tests::CaptureFixture f(m_standin->base());
    f.operations->showupload(u"uploadfile.quindo"_s);
    // With nothing chosen, pressing send shows Label4 and starts no request.
    f.operations->uploadDialog()->Command2()->click();
    QVERIFY(f.operations->uploadDialog()->Label4()->isVisible());
    QVERIFY(!f.operations->uploadDialog()->isSending());
}

void TstUploadDialog::refusedBeforeSending_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QString>("message");
    // The refusal message puts the extension in front of the fixed text.
    QTest::newRow("exe") << u"setup.exe"_s << qint64(10) << u"exe类型文件不能发送"_s;
    QTest::newRow("ocx") << u"setup.ocx"_s << qint64(10) << u"ocx类型文件不能发送"_s;
    // For a name with no dot, the whole name stands where the extension would.
    QTest::newRow("no dot") << u"gif"_s << qint64(10) << u"gif类型文件不能发送"_s;
    // One byte over 5 MiB (5242881 bytes) is refused. A file of exactly 5242880 bytes is not tried
    // here.
    QTest::newRow("too large") << u"big.zip"_s << qint64(5 * 1024 * 1024 + 1) << u"您上传的文件过大"_s;
}

void TstUploadDialog::refusedBeforeSending()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QString, message);
    tests::CaptureFixture f(m_standin->base());
    f.operations->showupload(u"uploadfile.quindo"_s);
    Upload *dialog = f.operations->uploadDialog();
    // The fixture's file dialogs return nextFileName instead of showing a chooser, so Command1
    // selects this file at once.
    f.dialogs.nextFileName = writeFile(name, size);
    dialog->Command1()->click();
    // Text1 shows the bare file name, not the folder.
    QCOMPARE(dialog->Text1()->text(), name);
    dialog->Command2()->click();
    // Exactly one message and no request: the checks run before anything is sent, which page_count
    // 0 confirms below.
    QCOMPARE(f.messages, QStringList{ message });
    QVERIFY(!dialog->isSending());
    QVERIFY(dialog->Command2()->isVisible());
    QCOMPARE(control().value(u"page_count"_s).toInt(), 0);
}

void TstUploadDialog::sendReachesThePage_data()
{
    QTest::addColumn<QString>("name");
    // The rows cover a plain name, double quotes mixed with non-ASCII text, and full-width
    // brackets.
    QTest::newRow("plain") << u"notes.txt"_s;
    QTest::newRow("quotes") << u"a \"quoted\" 名字.txt"_s;
    QTest::newRow("chinese") << u"报价单（最终版）.docx"_s;
}

void TstUploadDialog::sendReachesThePage()
{
    QFETCH(QString, name);
    tests::CaptureFixture f(m_standin->base());
    f.operations->showupload(u"uploadfile.quindo"_s);
    // Held by QPointer because the dialog deletes itself after a successful send, and the wait
    // further down sees it become null.
    QPointer<Upload> dialog = f.operations->uploadDialog();
    const QString path = writeFile(name, 1000);
    f.dialogs.nextFileName = path;
    dialog->Command1()->click();
    // The workbench page's file_name element gets the bare name as soon as the file is chosen,
    // before any send.
    QCOMPARE(f.element(u"file_name"_s), name);
    dialog->Command2()->click();
    // While sending, Label2 shows, the send button hides and the chooser button is disabled, so no
    // second file or send can start.
    QVERIFY(dialog->Label2()->isVisible());
    QVERIFY(!dialog->Command2()->isVisible());
    QVERIFY(!dialog->Command1()->isEnabled());
    // sendfile() runs on the workbench page once the answer is read. Up to 15 s are allowed for
    // the round trip.
    QTRY_VERIFY_WITH_TIMEOUT(f.scriptCount(u"sendfile()"_s) == 1, 15000);

    // Called without settings, control() only reads what the page recorded. The name check below
    // expects each double quote to arrive as %22.
    const QJsonObject seen = control();
    QCOMPARE(seen.value(u"page_count"_s).toInt(), 1);
    // The page recorded the file content in base64; decoded, it must be the 1000 bytes written.
    QCOMPARE(QByteArray::fromBase64(seen.value(u"page_file"_s).toString().toLatin1()).size(), 1000);
    // The page reads the name in the service's code page.
    QCOMPARE(seen.value(u"page_file_name"_s).toString(), QString(name).replace(u"\""_s, u"%22"_s));
    // capture_url is the base address, a slash, and the path the page answered, as recorded in
    // last_path.
    QCOMPARE(f.element(u"capture_url"_s), m_standin->base().toString() + u'/' + seen.value(u"last_path"_s).toString());
    QCOMPARE(f.operations->biaojiupload, 0);
    // A successful send leaves the same state as closing the dialog: biaojiupload 0 and Timer13
    // stopped.
    QVERIFY(!f.operations->Timer13()->isActive());
    QTRY_VERIFY(!dialog);
    QVERIFY(f.messages.isEmpty());
}

void TstUploadDialog::hostDown()
{
    // Nothing is expected to listen on loopback port 1, so the connection fails without any
    // answer.
    tests::CaptureFixture f(QUrl(u"http://127.0.0.1:1"_s));
    f.operations->showupload(u"uploadfile.quindo"_s);
    Upload *dialog = f.operations->uploadDialog();
    f.dialogs.nextFileName = writeFile(u"down.txt"_s, 10);
    dialog->Command1()->click();
    dialog->Command2()->click();
    // A failed connection ends the send with one message. The send and chooser buttons come back,
    // and nothing is handed to the page.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isSending(), 15000);
    QCOMPARE(f.messages.size(), 1);
    QVERIFY(dialog->Command2()->isVisible());
    QVERIFY(dialog->Command1()->isEnabled());
    QCOMPARE(f.scriptCount(u"sendfile()"_s), 0);
    QCOMPARE(f.element(u"capture_url"_s), QString());
}

void TstUploadDialog::closingLeavesNothing()
{
    tests::CaptureFixture f(m_standin->base());
    f.operations->showupload(u"uploadfile.quindo"_s);
    QPointer<Upload> dialog = f.operations->uploadDialog();
    // close() leads to the dialog's deletion, which QTRY_VERIFY waits for through the QPointer.
    dialog->close();
    QTRY_VERIFY(!dialog);
    QCOMPARE(f.operations->biaojiupload, 0);
    QVERIFY(!f.operations->Timer13()->isActive());
}

void TstUploadDialog::onlyAPlainPathReachesThePage_data()
{
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("path"); // empty: refused
    // A 30-character path is handed to the page as it stands.
    QTest::newRow("path") << "upload/20261213/0a1b2c3d4e.jpg"_ba << u"upload/20261213/0a1b2c3d4e.jpg"_s;
    // A 31-character path is also kept whole, not shortened to its last 30 characters.
    QTest::newRow("longer than 30") << "upload/20261213/0a1b2c3d4e.docx"_ba << u"upload/20261213/0a1b2c3d4e.docx"_s;
    // Any text before the path makes the whole answer refused; it is not trimmed down to the path.
    QTest::newRow("markup before a path")
        << "<img src=x onerror=alert(1)>upload/20261213/0a1b2c3d4e.jpg"_ba << QString();
    QTest::newRow("script before a path") << "javascript:alert(1)//upload/20261213/0a1b2c3d4e.jpg"_ba << QString();
    // 300 letters alone are refused for length.
    QTest::newRow("too long") << QByteArray(300, 'a') << QString();
}

void TstUploadDialog::onlyAPlainPathReachesThePage()
{
    QFETCH(QByteArray, answer);
    QFETCH(QString, path);
    // The host answers every request with the given bytes, so the dialog's reading of the answer
    // is tested without the StandIn.
    CannedHost host(answer);
    tests::CaptureFixture f(host.base());
    f.operations->showupload(u"uploadfile.quindo"_s);
    QPointer<Upload> dialog = f.operations->uploadDialog();
    f.dialogs.nextFileName = writeFile(u"a.txt"_s, 10);
    dialog->Command1()->click();
    dialog->Command2()->click();
    // The dialog closes itself whether the answer is accepted or refused.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog, 15000);
    if (path.isEmpty()) {
        QCOMPARE(f.scriptCount(u"sendfile()"_s), 0);
        QCOMPARE(f.element(u"capture_url"_s), QString());
        // A refused answer gives one message and leaves capture_url and the page script untouched.
        QCOMPARE(f.messages.size(), 1);
    } else {
        QCOMPARE(f.scriptCount(u"sendfile()"_s), 1);
        QCOMPARE(f.element(u"capture_url"_s), host.base().toString() + u'/' + path);
        QVERIFY(f.messages.isEmpty());
    }
}

// An answer that never ends is cut near the cap, also while the UI thread
// is too busy to look at the progress: the network thread does not read on
// into memory meanwhile.
void TstUploadDialog::endlessAnswerIsCut()
{
    // The host listens from its constructor on, so its base address is ready for the fixture.
    EndlessHost host;
    tests::CaptureFixture f(host.base());
    f.operations->showupload(u"uploadfile.quindo"_s);
    QPointer<Upload> dialog = f.operations->uploadDialog();
    f.dialogs.nextFileName = writeFile(u"a.txt"_s, 10);
    dialog->Command1()->click();
    dialog->Command2()->click();
    // Busy elsewhere once the answer has begun to come.
    QTRY_VERIFY_WITH_TIMEOUT(host.sent > 0, 10000);
    // Blocks the test's own thread, which runs the dialog's event loop, for 500 ms while the host
    // goes on writing.
    QThread::msleep(500);
    // The cut must end the send with the failure message and without running the page script.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isSending(), 10000);
    QCOMPARE(f.messages, QStringList{ u"文件传送失败，请稍后再试"_s });
    QCOMPARE(f.scriptCount(u"sendfile()"_s), 0);
    // 16 MiB is 64 of the host's 256 KiB chunks, and the client must stop taking bytes before
    // that. On failure the message shows the count.
    QVERIFY2(host.sent < 16 * 1024 * 1024, qPrintable(QString::number(host.sent)));
}

void TstUploadDialog::goingAwayWhileSendingSaysNothing()
{
    // A host that takes the request and never answers.
    QTcpServer silent;
    QVERIFY(silent.listen(QHostAddress::LocalHost));
    // The fixture is held in a unique_ptr so it can be destroyed at a chosen point, after the
    // dialog, as when the program ends.
    auto f = std::make_unique<tests::CaptureFixture>(QUrl(u"http://127.0.0.1:%1"_s.arg(silent.serverPort())));
    f->operations->showupload(u"uploadfile.quindo"_s);
    QPointer<Upload> dialog = f->operations->uploadDialog();
    f->dialogs.nextFileName = writeFile(u"a.txt"_s, 10);
    dialog->Command1()->click();
    dialog->Command2()->click();
    // A pending connection shows the request was opened. The server never accepts it, so no answer
    // can come.
    QTRY_VERIFY(silent.hasPendingConnections());
    QVERIFY(dialog->isSending());
    // The dialog goes while the program ends.
    delete dialog.data();
    // 50 ms lets queued events from the dropped request run, and none of them may show a message.
    QTest::qWait(50);
    QCOMPARE(f->messages, QStringList());
    f.reset();
}

namespace {

// Runs `look` on the file dialog that `open` shows, every 20 ms until it
// answers true or 5 s have passed, then cancels the dialog.
void inspectChooser(const std::function<void()> &open, const std::function<bool(QFileDialog &)> &look)
{
    // Started only when a chooser is first seen, so the 5 s count from its appearance, not from
    // the call.
    QElapsedTimer waited;
    QTimer poll;
    poll.setInterval(20);
    // The timer starts before open(). If open() blocks in a modal chooser, the ticks still run
    // inside that chooser's event loop.
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QFileDialog *chooser = nullptr;
        // The chooser is found among the visible top-level widgets, since the calling code holds
        // no pointer to it.
        for (QWidget *window : QApplication::topLevelWidgets()) {
            if (auto *found = qobject_cast<QFileDialog *>(window); found && found->isVisible())
                chooser = found;
        }
        // Until a chooser shows, each tick does nothing.
        if (!chooser)
            return;
        if (!waited.isValid())
            waited.start();
        if (look(*chooser) || waited.hasExpired(5000)) {
            poll.stop();
            // Rejecting closes the chooser, so open() returns with nothing chosen.
            chooser->reject();
        }
    });
    poll.start();
    open();
}

} // namespace

// The file chooser of "选择文件.." lists sizes and dates in the client's
// language, not in the system's: the client is Chinese on any desktop.
void TstUploadDialog::chooserSpeaksTheClientsLanguage()
{
    // As the application sets itself up.
    const QLocale before;
    // The Chinese default is set the way the application sets it when it starts. The guard below
    // puts the previous default back even when a check fails.
    QLocale::setDefault(QLocale(QLocale::Chinese, QLocale::SimplifiedChineseScript, QLocale::China));
    const auto restore = qScopeGuard([before] { QLocale::setDefault(before); });
    QVERIFY(QDir(m_dir.path()).mkpath(u"chooser"_s));
    const QString folder = m_dir.filePath(u"chooser"_s);
    // The files are 500 bytes and 3500000 bytes. The second is 3500000 / 1048576 ≈ 3.338, shown as
    // 3.34 MB.
    for (const auto &[name, size] : { std::pair{ u"small.txt"_s, 500 }, std::pair{ u"large.docx"_s, 3500000 } }) {
        QFile file(folder + u'/' + name);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.resize(size));
    }

    // These are the real platform dialogs, not the fixture's, so an actual QFileDialog opens.
    const auto dialogs = platform::createFileDialogs();
    QNetworkAccessManager network;
    // The dialog is built directly, outside any fixture, with an empty last argument.
    Upload dialog(m_standin->url(u"/upload.jsp"_s), *dialogs, network, {});
    dialog.show();
    QStringList sizes;
    QString date;
    inspectChooser([&] { dialog.Command1()->click(); },
        [&](QFileDialog &chooser) {
            // The folder is set only when the chooser is elsewhere, so later ticks do not restart
            // its listing.
            if (chooser.directory().absolutePath() != folder)
                chooser.setDirectory(folder);
            // What the chooser's views show: its proxy where it has one.
            auto *files = chooser.findChild<QFileSystemModel *>();
            QAbstractProxyModel *proxy = chooser.proxyModel();
            // Reads the chooser's QFileSystemModel, where column 1 holds the size and column 3 the
            // modification date.
            const auto shown = [&](const QString &name, int column) {
                const QModelIndex index = files->index(folder + u'/' + name, column);
                // The index goes through the proxy where there is one, so the text read is what
                // the views show.
                return (proxy ? proxy->mapFromSource(index) : index).data().toString();
            };
            sizes = { shown(u"small.txt"_s, 1), shown(u"large.docx"_s, 1) };
            date = shown(u"small.txt"_s, 3);
            // The model fills in the background, so the look is retried until both sizes and the
            // date are non-empty.
            return !sizes.contains(QString()) && !date.isEmpty();
        });

    // In the Chinese locale the small file's size is followed by the word for bytes, and the
    // larger one is shown in MB with two decimals.
    QCOMPARE(sizes, (QStringList{ u"500 字节"_s, u"3.34 MB"_s }));
    const QDateTime modified = QFileInfo(folder + u"/small.txt"_s).lastModified();
    // The date must match the default locale's short format for the same time.
    QCOMPARE(date, QLocale().toString(modified, QLocale::ShortFormat));
    // That short format starts with the four-digit year and a slash.
    QVERIFY(date.startsWith(QString::number(modified.date().year()) + u'/'));
}

void TstUploadDialog::chooserOpensAtAFolderThatExists_data()
{
    QTest::addColumn<bool>("save");
    QTest::newRow("open") << false;
    QTest::newRow("save") << true;
}

// A desktop without the folder asked for ("Documents", "Pictures"): the
// dialog opens at the nearest folder that exists, with an empty name box,
// not with the folder's name as the file to open or to write.
void TstUploadDialog::chooserOpensAtAFolderThatExists()
{
    QFETCH(bool, save);
    // Neither "nowhere" nor "Documents" exists under the temporary folder, so the nearest existing
    // folder is the temporary folder itself.
    const QString missing = m_dir.filePath(u"nowhere/Documents"_s);
    const auto dialogs = platform::createFileDialogs();
    QString folder;
    QStringList chosen;
    inspectChooser(
        [&] {
            // The two branches differ only in kind: a save dialog with a PNG filter and default
            // suffix, or an open dialog for all files. Both results are discarded.
            if (save)
                (void)dialogs->saveFileName(nullptr, u"保存为"_s, missing, { u"PNG(*.png)"_s }, 0, u"PNG"_s);
            else
                (void)dialogs->openFileName(nullptr, u"选择文件"_s, missing, { u"所有文件(*.*)"_s });
        },
        [&](QFileDialog &chooser) {
            folder = chooser.directory().absolutePath();
            chosen = chooser.selectedFiles();
            // The first look is enough, since the directory and selection are set when the chooser
            // opens.
            return true;
        });
    QCOMPARE(folder, m_dir.path());
    // No selected file may carry the missing folder's name. On failure the joined selection is
    // printed.
    QVERIFY2(!chosen.join(u'|').contains(u"Documents"_s), qPrintable(chosen.join(u'|')));
}

QTEST_MAIN(TstUploadDialog)
#include "tst_uploaddialog.moc"
