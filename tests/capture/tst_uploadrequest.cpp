// The capture upload's request bytes and the reading of the host's answer.

#include "capture/frmupload.h"
#include "capture/httpanswer.h"
#include "capture/uploadrequest.h"

#include <QTest>

using namespace quindo::capture;
using namespace Qt::StringLiterals;

namespace {

// Draws '!' first (not a letter or digit, so drawn again), then 'A'.
RandomCharacter fixedRandom()
{
    // The lambda owns its counter, so each RandomCharacter made here starts again with '!', and a
    // 16-character boundary takes 32 draws.
    return [n = 0]() mutable {
        return n++ % 2 == 0 ? '!' : 'A';
    };
}

} // namespace

// Checks the upload request builder and the answer parser as pure functions, with no network.
class TstUploadRequest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void address_data();
    void address();
    void wholeRequest();
    void pieces_data();
    void pieces();
    void boundaries();
    void fileNameCannotBreakTheHead();
    void answer_data();
    void answer();
    void answerByClose();
    void pictureAddress_data();
    void pictureAddress();
};

void TstUploadRequest::address_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("host");
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("path");
    QTest::addColumn<QString>("query");
    // A missing port gives 80, and the path keeps its leading slash.
    QTest::newRow("no port") << u"http://pic3.example.com/upload.quindo"_s << u"pic3.example.com"_s << 80
                             << u"/upload.quindo"_s << QString();
    QTest::newRow("port") << u"http://127.0.0.1:8123/upload.quindo"_s << u"127.0.0.1"_s << 8123 << u"/upload.quindo"_s
                          << QString();
    // A port that is not a number falls back to 80 instead of failing.
    QTest::newRow("port not a number") << u"http://h:abc/x"_s << u"h"_s << 80 << u"/x"_s << QString();
    // No path gives "/".
    QTest::newRow("no path") << u"http://h.example.com"_s << u"h.example.com"_s << 80 << u"/"_s << QString();
    // The query is split off without its '?'.
    QTest::newRow("query") << u"http://h/a/b?c=1"_s << u"h"_s << 80 << u"/a/b"_s << u"c=1"_s;
}

void TstUploadRequest::address()
{
    QFETCH(QString, address);
    QFETCH(QString, host);
    QFETCH(int, port);
    QFETCH(QString, path);
    QFETCH(QString, query);
    const UploadAddress parsed = parseUploadAddress(address);
    QCOMPARE(parsed.scheme, u"http"_s);
    QCOMPARE(parsed.host, host);
    QCOMPARE(int(parsed.port), port);
    QCOMPARE(parsed.path, path);
    QCOMPARE(parsed.query, query);
}

void TstUploadRequest::wholeRequest()
{
    const QByteArray boundary = makeBoundary(fixedRandom());
    // The boundary is the 24-character prefix "------WebKitFormBoundary" followed by 16 drawn
    // characters, all 'A' with this generator.
    QCOMPARE(boundary, "------WebKitFormBoundaryAAAAAAAAAAAAAAAA"_ba);
    // The C++ literal holds two real backslashes at each separator, and the request writes them as
    // one. The non-ASCII part of the name goes out in code-page bytes, not UTF-8. The file size is
    // 3.
    const auto request = buildUploadRequest(
        parseUploadAddress(u"http://pic3.example.com/upload.quindo"_s), u"C:\\\\Users\\\\a\\\\截图.jpg"_s, 3, boundary);
    QVERIFY(request.ok());
    const QByteArray body
        = "------WebKitFormBoundaryAAAAAAAAAAAAAAAA\r\n"
          "Content-Disposition: form-data; name=\"MAX_FILE_SIZE\"\r\n"
          "\r\n"
          "3440880\r\n"
          "------WebKitFormBoundaryAAAAAAAAAAAAAAAA\r\n"
          "Content-Disposition: form-data; name=\"uploadimg\"; filename=\"C:\\Users\\a\\\xbd\xd8\xcd\xbc.jpg\"\r\n"
          "Content-Type: image/pjpeg\r\n"
          "\r\n"
          "abc"
          "\r\n------WebKitFormBoundaryAAAAAAAAAAAAAAAA--"_ba;
    // The head's boundary parameter has two dashes fewer than the delimiter lines in the body,
    // because each delimiter is "--" plus the boundary. A comma separates the parameters here.
    const QByteArray head = "POST /upload.quindo HTTP/1.1\r\n"
                            "Host: pic3.example.com\r\n"
                            "Content-Type: multipart/form-data, boundary=----WebKitFormBoundaryAAAAAAAAAAAAAAAA\r\n"
                            "Content-Length: "_ba
        + QByteArray::number(body.size()) + "\r\n\r\n"_ba;
    QCOMPARE(request->head, head);
    // The request comes in three parts so the file can be streamed between partHeads and closing.
    // Joined with the 3 file bytes, they make exactly the body.
    QCOMPARE(request->partHeads + "abc"_ba + request->closing, body);
    // contentLength adds the file size to both fixed parts, giving the Content-Length announced in
    // the head.
    QCOMPARE(request->contentLength(3), qint64(body.size()));
}

void TstUploadRequest::pieces_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QList<qint64>>("expected");
    // Even an empty file yields one piece, of length 0.
    QTest::newRow("empty") << qint64(0) << QList<qint64>{ 0 };
    QTest::newRow("8192 in one") << qint64(8192) << QList<qint64>{ 8192 };
    QTest::newRow("8193 in two") << qint64(8193) << QList<qint64>{ 8192, 1 };
    QTest::newRow("16384 in two") << qint64(16384) << QList<qint64>{ 8192, 8192 };
    // 20000 = 8192 + 8192 + 3616.
    QTest::newRow("20000") << qint64(20000) << QList<qint64>{ 8192, 8192, 3616 };
}

void TstUploadRequest::pieces()
{
    QFETCH(qint64, size);
    QFETCH(QList<qint64>, expected);
    QCOMPARE(filePieces(size), expected);
}

void TstUploadRequest::boundaries()
{
    // Drawn with the default generator, two boundaries differ.
    const QByteArray first = makeBoundary();
    const QByteArray second = makeBoundary();
    QVERIFY(first != second);
    for (const QByteArray &b : { first, second }) {
        // 24 characters of fixed prefix plus 16 drawn ones; only the drawn part must be letters or
        // digits.
        QCOMPARE(b.size(), 24 + 16);
        for (const char c : b.mid(24))
            QVERIFY2(std::isalnum(static_cast<unsigned char>(c)), b.constData());
    }
}

void TstUploadRequest::fileNameCannotBreakTheHead()
{
    // The name carries a quote and a CR LF that would start a header line. UTF-8 is asked for
    // explicitly.
    const auto request = buildUploadRequest(parseUploadAddress(u"http://h/upload.quindo"_s),
        u"/tmp/a\"b\r\nX-Evil: 1.jpg"_s, 1, makeBoundary(), u"UTF-8"_s);
    QVERIFY(request.ok());
    // The quote becomes %22 and CR LF becomes %0D%0A, so the name stays inside one quoted field on
    // one line.
    QVERIFY(request->partHeads.contains("filename=\"/tmp/a%22b%0D%0AX-Evil: 1.jpg\"\r\n"));
    QVERIFY(!request->partHeads.contains("\r\nX-Evil"));
}

void TstUploadRequest::answer_data()
{
    QTest::addColumn<QList<QByteArray>>("pieces");
    QTest::addColumn<int>("state");
    QTest::addColumn<int>("status");
    QTest::addColumn<QByteArray>("body");
    // The state is stored as int in the table, so the enum needs no metatype.
    const auto complete = int(HttpAnswer::State::Complete);
    QTest::newRow("whole") << QList<QByteArray>{ "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabcde" } << complete
                           << 200 << "abcde"_ba;
    // The head is split at awkward points, even between the CR and LF of the blank line, so the
    // parser must keep its place across feeds.
    QTest::newRow("split in the head") << QList<QByteArray>{ "HTTP/1.1 2", "00 OK\r\nContent-Len", "gth: 5\r\n\r",
        "\nab", "cde" } << complete << 200
                                       << "abcde"_ba;
    // Three of five announced bytes leave the answer Incomplete, though the status is already
    // known.
    QTest::newRow("body still coming") << QList<QByteArray>{ "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nabc" }
                                       << int(HttpAnswer::State::Incomplete) << 200 << QByteArray();
    // Chunk sizes 3 and 2 give "abc" and "de", and the zero chunk ends the body.
    QTest::newRow("chunked") << QList<QByteArray>{ "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nab",
        "c\r\n2\r\nde\r\n0\r\n\r\n" }
                             << complete << 200 << "abcde"_ba;
    // A 500 still parses as Complete; judging the status is left to the caller.
    QTest::newRow("error status") << QList<QByteArray>{ "HTTP/1.1 500 Oops\r\nContent-Length: 2\r\n\r\nno" } << complete
                                  << 500 << "no"_ba;
    // Without a status line the status stays 0.
    QTest::newRow("garbage") << QList<QByteArray>{ "\x00\xffGARBAGE"_ba } << int(HttpAnswer::State::Malformed) << 0
                             << QByteArray();
    // A length that is not a number makes the answer Malformed, though the status line already
    // gave 200.
    QTest::newRow("bad length") << QList<QByteArray>{ "HTTP/1.1 200 OK\r\nContent-Length: x\r\n\r\n" }
                                << int(HttpAnswer::State::Malformed) << 200 << QByteArray();
}

void TstUploadRequest::answer()
{
    QFETCH(QList<QByteArray>, pieces);
    QFETCH(int, state);
    QFETCH(int, status);
    QFETCH(QByteArray, body);
    HttpAnswer answer;
    for (const QByteArray &piece : pieces)
        answer.feed(piece);
    QCOMPARE(int(answer.state()), state);
    QCOMPARE(answer.status(), status);
    // The body is compared only for complete answers.
    if (answer.state() == HttpAnswer::State::Complete)
        QCOMPARE(answer.body(), body);
}

void TstUploadRequest::answerByClose()
{
    HttpAnswer untilClose;
    // Without Content-Length or chunking, the body runs until the connection closes. Feeding alone
    // leaves it Incomplete, and closed() completes it.
    untilClose.feed("HTTP/1.0 200 OK\r\n\r\nupload/a.jpg");
    QCOMPARE(untilClose.state(), HttpAnswer::State::Incomplete);
    QCOMPARE(untilClose.closed(), HttpAnswer::State::Complete);
    QCOMPARE(untilClose.body(), "upload/a.jpg"_ba);

    HttpAnswer cutOff;
    // Closing after 7 of 30 announced bytes is Malformed, not a short body.
    cutOff.feed("HTTP/1.1 200 OK\r\nContent-Length: 30\r\n\r\nupload/");
    QCOMPARE(cutOff.closed(), HttpAnswer::State::Malformed);

    HttpAnswer nothing;
    // Closing before any byte has come is Malformed.
    QCOMPARE(nothing.closed(), HttpAnswer::State::Malformed);
}

void TstUploadRequest::pictureAddress_data()
{
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("answer");
    QTest::addColumn<QString>("expected");
    // Blanks and line ends around the path are trimmed, and the address is built with http even
    // though the host's base is https.
    QTest::newRow("path") << u"https://pic3.example.com"_s << u"  upload/20261213/0123456789.jpg\r\n"_s
                          << u"http://pic3.example.com/upload/20261213/0123456789.jpg"_s;
    // Only the last 30 characters are used. "upload/20261213/0123456789.jpg" is exactly 30, so the
    // leading words are dropped.
    QTest::newRow("last 30") << u"http://pic3.example.com"_s << u"saved as: upload/20261213/0123456789.jpg"_s
                             << u"http://pic3.example.com/upload/20261213/0123456789.jpg"_s;
    // The host's port is kept in the address.
    QTest::newRow("port kept") << u"http://127.0.0.1:9000"_s << u"a/b.jpg"_s << u"http://127.0.0.1:9000/a/b.jpg"_s;
    // A page, a blank answer and an answer with a quote are each refused.
    QTest::newRow("page") << u"http://h"_s << u"<html><body>error</body></html>"_s << QString();
    QTest::newRow("empty") << u"http://h"_s << u"  \r\n"_s << QString();
    QTest::newRow("quote") << u"http://h"_s << u"a\"+alert(1)+\".jpg"_s << QString();
}

void TstUploadRequest::pictureAddress()
{
    QFETCH(QString, host);
    QFETCH(QString, answer);
    QFETCH(QString, expected);
    const auto address = FrmUpload::pictureAddress(QUrl(host), answer);
    // ok() holds exactly when an address is expected; an empty expected string marks a refusal.
    QCOMPARE(address.ok(), !expected.isEmpty());
    if (address)
        QCOMPARE(*address, expected);
}

QTEST_GUILESS_MAIN(TstUploadRequest)
#include "tst_uploadrequest.moc"
