/*
 * Tests CWxFileUp, which builds multipart/form-data bodies, and the charset conversions it uses.
 * Boundaries come from a RandomIndex functor; counting and fixed make them predictable, so
 * expected bodies can be written out byte for byte. Uploads go through a Poster functor:
 * recordingPoster stores each request in a list and replies with a fixed answer, so no network is
 * used. Further cases cover file names encoded in the chosen charset, quotes and line breaks in
 * headers, reading file contents from a path, and StringToBytes, BytesToString and BinaryToBytes.
 */
#include "core/text/byteconvert.h"
#include "core/text/multipart.h"

#include <QFile>
#include <QTemporaryDir>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Draws the indexes 0, 1, 2, … so the boundary ends in "abcdefghij".
core::CWxFileUp::RandomIndex counting()
{
    // next lives inside the mutable lambda, so each call returns the following index modulo bound;
    // while bound exceeds 9, ten draws give 0 to 9 and the characters a to j.
    return [next = 0](int bound) mutable {
        return next++ % bound;
    };
}

core::CWxFileUp::RandomIndex fixed(int index)
{
    // Ignores the bound and returns the same index on every draw, so all ten drawn characters are
    // equal.
    return [index](int) {
        return index;
    };
}

// What a poster was handed.
struct Sent
{
    QUrl address;
    QByteArray contentType;
    QByteArray body;
};

core::CWxFileUp::Poster recordingPoster(QList<Sent> &sent, const QByteArray &answer)
{
    // sent is captured by reference and must outlive the poster; answer is captured by value.
    return [&sent, answer](const QUrl &address, const QByteArray &contentType, const QByteArray &body) {
        sent.append(Sent{ address, contentType, body });
        return core::Result<QByteArray>(answer);
    };
}

// 29 dashes, then "7da", then the ten characters counting() draws.
const QByteArray Boundary = "-----------------------------7daabcdefghij";
// Twelve bytes that include CR LF, a zero byte and two dashes, so the body check uses content that
// contains line breaks and dashes.
const QByteArray Picture("\xFF\xD8\xFF\xE0\r\n\x00--\xFF\xD9", 12);

} // namespace

class TestMultipart : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void boundaryForm_data();
    void boundaryForm();
    void uploadSendsWholeBody();
    void secondUploadAddsSecondClosing();
    void textsInCharset_data();
    void textsInCharset();
    void namesAreNotTemplates();
    void fileFromPath();
    void stringToBytes_data();
    void stringToBytes();
    void bytesToString_data();
    void bytesToString();
    void binaryToBytes();
    void unknownCharsetFails();
};

void TestMultipart::boundaryForm_data()
{
    QTest::addColumn<int>("index");
    QTest::addColumn<char>("character");
    QTest::newRow("first") << 0 << 'a';
    // Index 24 gives 'z' and 25 gives 'y': the alphabet puts z before y, as the check below spells
    // it too.
    QTest::newRow("z before y") << 24 << 'z';
    QTest::newRow("y after z") << 25 << 'y';
    QTest::newRow("first digit") << 26 << '0';
    QTest::newRow("last") << 35 << '9';
}

void TestMultipart::boundaryForm()
{
    QFETCH(int, index);
    QFETCH(char, character);
    const core::CWxFileUp form(fixed(index));
    QCOMPARE(form.boundary(), QByteArray("-----------------------------7da" + QByteArray(10, character)));
    // The header form has 27 dashes, the body delimiter 29.
    QCOMPARE(form.headerBoundary(), QByteArray("---------------------------7da" + QByteArray(10, character)));

    // Without a fixed draw every boundary still has the form.
    const QByteArray drawn = core::CWxFileUp().boundary();
    // 42 = 29 dashes + "7da" (32 fixed characters) + 10 drawn ones.
    QCOMPARE(drawn.size(), 42);
    QVERIFY(drawn.startsWith("-----------------------------7da"));
    // mid(32) is the drawn part; each of its characters must come from the alphabet.
    for (const char c : drawn.mid(32))
        QVERIFY(QByteArrayView("abcdefghijklmnopqrstuvwxzy0123456789").contains(c));
}

void TestMultipart::uploadSendsWholeBody()
{
    core::CWxFileUp form(counting());
    // With gbk the file name's characters are sent as GBK bytes in the part header.
    form.Charset(u"gbk"_s);
    QVERIFY(form.AddForm(u"Test"_s, u"123456"_s));
    QVERIFY(form.AddFile(u"filename"_s, u"C:\\图片\\截图.jpg"_s, u"image/pjpeg"_s, Picture));
    QList<Sent> sent;
    const auto answer = form.Upload(QUrl(u"http://media.example.cn/cgi-bin/media/upload?access_token=t&type=image"_s),
        recordingPoster(sent, R"({"media_id":"m1"})"));
    // The poster's reply bytes come back decoded as a string.
    QCOMPARE(answer.value(), uR"({"media_id":"m1"})"_s);
    QCOMPARE(sent.size(), 1);
    // The header's boundary has two fewer dashes than the body's delimiter.
    QCOMPARE(sent[0].contentType, "multipart/form-data; boundary=---------------------------7daabcdefghij");
    // Each part starts with the delimiter and CR LF, its headers end with an empty line, its data
    // ends with CR LF, and the closing delimiter ends with "--" and CR LF.
    const QByteArray expected = Boundary
        + "\r\n"
          "Content-Disposition: form-data; name=\"Test\"\r\n"
          "\r\n"
          "123456\r\n"
        + Boundary
        + "\r\n"
          "Content-Disposition: form-data; name=\"filename\"; "
          "filename=\"C:\\\xCD\xBC\xC6\xAC\\\xBD\xD8\xCD\xBC.jpg\"\r\n"
          "Content-Type: image/pjpeg\r\n"
          "\r\n"
        + Picture + "\r\n" + Boundary + "--\r\n";
    QCOMPARE(sent[0].body, expected);
    // The builder keeps the two dashes that are not sent.
    QCOMPARE(form.body(), QByteArray("--" + expected));
}

void TestMultipart::secondUploadAddsSecondClosing()
{
    core::CWxFileUp form(counting());
    QVERIFY(form.AddForm(u"Test"_s, u"123456"_s));
    QVERIFY(form.AddFile(u"filename"_s, u"a.jpg"_s, u"image/pjpeg"_s, Picture));
    QList<Sent> sent;
    QVERIFY(form.Upload(QUrl(u"http://m.example.cn/one"_s), recordingPoster(sent, "{}")));
    QVERIFY(form.Upload(QUrl(u"http://m.example.cn/two"_s), recordingPoster(sent, "{}")));
    QCOMPARE(sent.size(), 2);
    QCOMPARE(sent[1].address, QUrl(u"http://m.example.cn/two"_s));
    // Each Upload appends another closing delimiter, so the second body is the first plus CR LF
    // and one more closing line, and the closing appears twice.
    QCOMPARE(sent[1].body, QByteArray(sent[0].body + "\r\n" + Boundary + "--\r\n"));
    QCOMPARE(sent[1].body.count(QByteArray(Boundary + "--\r\n")), 2);
}

void TestMultipart::textsInCharset_data()
{
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QByteArray>("fileName");
    QTest::addColumn<QByteArray>("answer");
    QTest::addColumn<QString>("decoded");
    QTest::newRow("gbk: two bytes per character") << u"gbk"_s << "\xCD\xBC.jpg"_ba
                                                  << "\xC4\xE3"_ba << u"你"_s;
    // A null charset leaves the default in place, which is expected to act as gbk.
    QTest::newRow("GBK by default") << QString() << "\xCD\xBC.jpg"_ba
                                    << "\xC4\xE3"_ba << u"你"_s;
    QTest::newRow("utf-8") << u"UTF-8"_s << "\xE5\x9B\xBE.jpg"_ba
                           << "\xE4\xBD\xA0"_ba << u"你"_s;
}

void TestMultipart::textsInCharset()
{
    QFETCH(QString, charset);
    QFETCH(QByteArray, fileName);
    QFETCH(QByteArray, answer);
    QFETCH(QString, decoded);
    core::CWxFileUp form(counting());
    if (!charset.isNull())
        form.Charset(charset);
    QVERIFY(form.AddFile(u"filename"_s, u"图.jpg"_s, u"image/pjpeg"_s, QByteArray("x")));
    // The encoded file name is checked in the body before any upload.
    QVERIFY(form.body().contains(QByteArray("filename=\"" + fileName + "\"\r\n")));
    QList<Sent> sent;
    QCOMPARE(form.Upload(QUrl(u"http://m.example.cn/"_s), recordingPoster(sent, answer)).value(), decoded);
}

void TestMultipart::namesAreNotTemplates()
{
    core::CWxFileUp form(counting());
    // Sequences like $1 in names and values must appear as written, not be replaced as argument
    // markers.
    QVERIFY(form.AddForm(u"$3"_s, u"$1$2"_s));
    // In the content type the CR LF is removed, so "X: y" stays on the Content-Type line.
    QVERIFY(form.AddFile(u"f$4"_s, u"say \"hi\"\r\nX-Injected: 1.jpg"_s, u"image/pjpeg\r\nX: y"_s, QByteArray()));
    const QByteArray body = form.body();
    QVERIFY(body.contains("name=\"$3\"\r\n\r\n$1$2\r\n"));
    // Quotes and line breaks cannot end the header line early.
    QVERIFY(body.contains("name=\"f$4\"; filename=\"say %22hi%22%0D%0AX-Injected: 1.jpg\"\r\n"
                          "Content-Type: image/pjpegX: y\r\n\r\n"));
}

void TestMultipart::fileFromPath()
{
    QTemporaryDir dir;
    const QString path = dir.filePath(u"截图.jpg"_s);
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(Picture);
    file.close();

    QCOMPARE(core::GetFileBinary(path).value(), Picture);
    core::CWxFileUp form(counting());
    // This overload takes a path and reads the file itself; the body then ends with the empty line
    // and the raw bytes.
    QVERIFY(form.AddFile(u"filename"_s, u"a.jpg"_s, u"image/pjpeg"_s, path));
    QVERIFY(form.body().endsWith(QByteArray("\r\n\r\n" + Picture)));

    const QString missing = dir.filePath(u"none.jpg"_s);
    QVERIFY(!core::GetFileBinary(missing));
    // A directory is refused just like a missing file.
    QVERIFY(!core::GetFileBinary(dir.path()));
    core::CWxFileUp other(counting());
    // When the file cannot be read, AddFile fails.
    QVERIFY(!other.AddFile(u"filename"_s, u"a.jpg"_s, u"image/pjpeg"_s, missing));
}

void TestMultipart::stringToBytes_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QByteArray>("bytes");
    QTest::newRow("utf-8 has no mark") << u"abc"_s << u"UTF-8"_s << "abc"_ba;
    QTest::newRow("utf-8 lower case") << u"你"_s << u"utf-8"_s << "\xE4\xBD\xA0"_ba;
    // UNICODE gives UTF-16 in little-endian order with no byte-order mark, two bytes per
    // character.
    QTest::newRow("unicode has no mark") << u"abc"_s << u"UNICODE"_s << QByteArray("a\0b\0c\0", 6);
    QTest::newRow("unicode lower case") << u"你"_s << u"unicode"_s << QByteArray::fromHex("604f");
    QTest::newRow("gbk") << u"你好"_s << u"gbk"_s << "\xC4\xE3\xBA\xC3"_ba;
    // A character GBK cannot hold becomes '?', and the characters around it are kept.
    QTest::newRow("gbk cannot hold") << u"a\u0E01b"_s << u"GBK"_s << "a?b"_ba;
    QTest::newRow("empty") << QString() << u"gbk"_s << QByteArray();
}

void TestMultipart::stringToBytes()
{
    QFETCH(QString, text);
    QFETCH(QString, charset);
    QFETCH(QByteArray, bytes);
    QCOMPARE(core::StringToBytes(text, charset).value(), bytes);
}

void TestMultipart::bytesToString_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("charset");
    QTest::addColumn<QString>("text");
    QTest::newRow("gbk") << "A\xC4\xE3\x42"_ba << u"gbk"_s << u"A你B"_s;
    // A lone lead byte at the end becomes U+FFFD.
    QTest::newRow("gbk trailing lead byte") << "A\xC4"_ba << u"gbk"_s << u"A\uFFFD"_s;
    // A leading byte-order mark is dropped for UTF-8 and for UNICODE.
    QTest::newRow("utf-8 mark dropped") << "\xEF\xBB\xBFok"_ba << u"UTF-8"_s << u"ok"_s;
    QTest::newRow("unicode mark dropped") << QByteArray("\xFF\xFEo\0k\0", 6) << u"Unicode"_s << u"ok"_s;
    QTest::newRow("unicode") << QByteArray::fromHex("604f") << u"UNICODE"_s << u"你"_s;
}

void TestMultipart::bytesToString()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, charset);
    QFETCH(QString, text);
    QCOMPARE(core::BytesToString(QByteArrayView(bytes), charset).value(), text);
    // The same bytes as a binary string, one byte per position.
    QCOMPARE(core::BytesToString(QString::fromLatin1(bytes), charset).value(), text);
}

void TestMultipart::binaryToBytes()
{
    // Each character below 256 becomes one byte, zero included; one character above 255 makes the
    // whole conversion fail.
    QCOMPARE(core::BinaryToBytes(u"A\u00C4\u00E3\u0000"_s).value(), QByteArray("A\xC4\xE3\0", 4));
    QCOMPARE(core::BinaryToBytes(QString()).value(), QByteArray());
    QVERIFY(!core::BinaryToBytes(u"你"_s));
}

void TestMultipart::unknownCharsetFails()
{
    QVERIFY(!core::StringToBytes(u"abc"_s, u"no-such-charset"_s));
    // An empty charset name counts as unknown for decoding.
    QVERIFY(!core::BytesToString(QByteArrayView("abc"), u""_s));
    core::CWxFileUp form(counting());
    form.Charset(u"no-such-charset"_s);
    QVERIFY(!form.AddForm(u"Test"_s, u"123456"_s));
    // A failed AddForm leaves nothing in the body.
    QVERIFY(form.body().isEmpty());
}

QTEST_GUILESS_MAIN(TestMultipart)
#include "tst_multipart.moc"
