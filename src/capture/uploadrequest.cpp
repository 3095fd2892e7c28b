/*
 * Builds by hand the bytes of a multipart HTTP POST that uploads one file. parseUploadAddress
 * splits the address, makeBoundary draws the boundary, and buildUploadRequest fills text templates
 * and encodes them in the given charset. The part heads and closing are encoded before the head,
 * because the head's Content-Length is their sizes plus the file size. The pieces are sent as
 * head, part heads, the file in the sizes filePieces gives, then closing.
 */
#include "uploadrequest.h"

#include "core/text/byteconvert.h"

#include <QRandomGenerator>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

// The request templates; "\f\n" stands for CRLF and is replaced last.
const auto HeadTemplate
    = u"{post}\\f\\n{host}\\f\\nContent-Type: multipart/form-data, boundary={rndsum2}\\f\\nContent-Length: {lens}\\f\\n\\f\\n"_s;
const auto PartTemplate
    = u"{rndsum1}\\f\\nContent-Disposition: form-data; name=\"$2\"\\f\\n\\f\\n$3\\f\\n{rndsum1}\\f\\nContent-Disposition: form-data; name=\"{name}\"; filename=\"{filename}\"\\f\\nContent-Type: {mimetype}\\f\\n\\f\\n"_s;
const auto BoundaryPrefix = "------WebKitFormBoundary"_ba;
constexpr int BoundaryRandomLength = 16;

// The templates hold each line end as the four characters backslash, f, backslash, n; this turns
// every one into CRLF.
QString withLineBreaks(QString text)
{
    return text.replace(u"\\f\\n"_s, u"\r\n"_s);
}

bool isLetterOrDigit(char c)
{
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

} // namespace

UploadAddress parseUploadAddress(const QString &address)
{
    UploadAddress result;
    QString rest = address;
    if (const qsizetype at = address.indexOf(u"://"); at >= 0) {
        result.scheme = address.left(at);
        rest = address.mid(at + 3);
    }
    const qsizetype slash = rest.indexOf(u'/');
    const qsizetype colon = rest.indexOf(u':');
    if (colon >= 0 && (slash < 0 || colon < slash)) {
        result.host = rest.left(colon);
        bool number = false;
        const uint port = rest.mid(colon + 1, slash < 0 ? -1 : slash - colon - 1).toUInt(&number);
        if (number && port > 0 && port <= 65535)
            result.port = quint16(port);
    } else {
        result.host = slash < 0 ? rest : rest.left(slash);
    }
    if (slash >= 0) {
        const QString pathAndQuery = rest.mid(slash);
        const qsizetype question = pathAndQuery.indexOf(u'?');
        result.path = question < 0 ? pathAndQuery : pathAndQuery.left(question);
        result.query = question < 0 ? QString() : pathAndQuery.mid(question + 1);
    }
    return result;
}

QByteArray makeBoundary(const RandomCharacter &random)
{
    QByteArray boundary = BoundaryPrefix;
    for (int i = 0; i < BoundaryRandomLength; ++i) {
        char c = 0;
        do {
            // Draws from 0–126, or from the given function, and retries until a letter or digit
            // comes, so each of the 16 characters is one of 62.
            c = random ? random() : char(QRandomGenerator::global()->bounded(127));
        } while (!isLetterOrDigit(c));
        boundary.append(c);
    }
    return boundary;
}

core::Result<UploadRequest> buildUploadRequest(const UploadAddress &address, const QString &localPath, qint64 fileSize,
    const QByteArray &boundary, const QString &charset)
{
    UploadRequest request;
    request.boundary = boundary;
    const QString b = QString::fromLatin1(boundary);
    // The form names the file by its full local path, doubled backslashes reduced.
    QString path = localPath;
    path.replace(u"\\\\"_s, u"\\"_s);
    // A quote or line break would end the header line early: written the
    // way browsers write them in a form's file name.
    path.replace(u'"', u"%22"_s).replace(u'\r', u"%0D"_s).replace(u'\n', u"%0A"_s);

    QString parts = PartTemplate;
    parts.replace(u"{rndsum1}"_s, b)
        .replace(u"$2"_s, u"MAX_FILE_SIZE"_s)
        .replace(u"$3"_s, u"3440880"_s)
        .replace(u"{name}"_s, u"uploadimg"_s)
        .replace(u"{mimetype}"_s, u"image/pjpeg"_s)
        .replace(u"{filename}"_s, path);
    // A conversion failure of any of the three texts is returned as the error, and no request is
    // built.
    auto partBytes = core::StringToBytes(withLineBreaks(parts), charset);
    if (!partBytes)
        return partBytes.error();
    request.partHeads = *partBytes;

    auto closing = core::StringToBytes(QString(u"\r\n"_s + b + u"--"_s), charset);
    if (!closing)
        return closing.error();
    request.closing = *closing;

    QString head = HeadTemplate;
    // The Content-Type boundary is B without its first two dashes, because each delimiter line in
    // the body is "--" followed by that value, which is B itself.
    head.replace(u"{post}"_s, u"POST "_s + address.path + address.query + u" HTTP/1.1"_s)
        .replace(u"{host}"_s, u"Host: "_s + address.host)
        .replace(u"{rndsum2}"_s, b.mid(2))
        .replace(u"{lens}"_s, QString::number(request.contentLength(fileSize)));
    auto headBytes = core::StringToBytes(withLineBreaks(head), charset);
    if (!headBytes)
        return headBytes.error();
    request.head = *headBytes;
    return request;
}

QList<qint64> filePieces(qint64 fileSize)
{
    if (fileSize <= UploadPieceSize)
        return { fileSize };
    // Example: 20000 bytes give 8192, 8192 and 3616; 16384 gives two full pieces and no rest; 0
    // gives the single piece 0.
    QList<qint64> pieces(fileSize / UploadPieceSize, UploadPieceSize);
    if (const qint64 rest = fileSize % UploadPieceSize; rest > 0)
        pieces.append(rest);
    return pieces;
}

} // namespace quindo::capture
