#include "core/text/multipart.h"

#include "core/text/byteconvert.h"

#include <QRandomGenerator>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// The media store's own form boundaries look like this; "z" stands before
// "y" in the alphabet the ten characters are drawn from.
constexpr char BoundaryPrefix[] = "-----------------------------7da";
constexpr char BoundaryAlphabet[] = "abcdefghijklmnopqrstuvwxzy0123456789";
constexpr int BoundaryRandomLength = 10;

int systemRandomIndex(int bound)
{
    return int(QRandomGenerator::global()->bounded(bound));
}

// A name or file name inside the quotes of a Content-Disposition line: a
// quote or line break would end the header and let the text forge other
// headers or parts, so they are written the way browsers do.
QString dispositionValue(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar ch : text) {
        if (ch == u'"')
            out.append(u"%22");
        else if (ch == u'\r')
            out.append(u"%0D");
        else if (ch == u'\n')
            out.append(u"%0A");
        else
            out.append(ch);
    }
    return out;
}

} // namespace

CWxFileUp::CWxFileUp(const RandomIndex &random)
{
    const RandomIndex draw = random ? random : RandomIndex(systemRandomIndex);
    constexpr int alphabetSize = int(sizeof(BoundaryAlphabet)) - 1;
    m_boundary = QByteArray(BoundaryPrefix);
    for (int i = 0; i < BoundaryRandomLength; ++i)
        m_boundary.append(BoundaryAlphabet[qBound(0, draw(alphabetSize), alphabetSize - 1)]);
}

void CWxFileUp::Charset(const QString &name)
{
    m_charset = name;
}

Result<void> CWxFileUp::appendText(const QString &text)
{
    const auto bytes = StringToBytes(text, m_charset);
    if (!bytes)
        return bytes.error();
    m_body.append(*bytes);
    return {};
}

// The pieces are joined rather than filled into templates, so that a "$"
// in a name or value is never taken for a placeholder.
Result<void> CWxFileUp::AddForm(const QString &name, const QString &value)
{
    const QString boundary = QString::fromLatin1(m_boundary);
    return appendText(u"--" + boundary + u"\r\nContent-Disposition: form-data; name=\"" + dispositionValue(name)
        + u"\"\r\n\r\n" + value + u"\r\n");
}

Result<void> CWxFileUp::AddFile(
    const QString &name, const QString &fileName, const QString &contentType, const QByteArray &data)
{
    const QString boundary = QString::fromLatin1(m_boundary);
    // The content type is a header value too; a line break must not end it.
    QString type = contentType;
    type.remove(u'\r').remove(u'\n');
    if (auto head = appendText(boundary + u"\r\nContent-Disposition: form-data; name=\"" + dispositionValue(name)
            + u"\"; filename=\"" + dispositionValue(fileName) + u"\"\r\nContent-Type: " + type + u"\r\n\r\n");
        !head) {
        return head;
    }
    m_body.append(data);
    return {};
}

Result<void> CWxFileUp::AddFile(
    const QString &name, const QString &fileName, const QString &contentType, const QString &path)
{
    const auto data = GetFileBinary(path);
    if (!data)
        return data.error();
    return AddFile(name, fileName, contentType, *data);
}

Result<QString> CWxFileUp::Upload(const QUrl &address, const Poster &post)
{
    if (auto closing = appendText(u"\r\n" + QString::fromLatin1(m_boundary) + u"--\r\n"); !closing)
        return closing.error();
    if (!post)
        return Error{ u"no-transport"_s, u"The form has no way to be sent"_s };
    const QByteArray contentType = "multipart/form-data; boundary=" + headerBoundary();
    const auto answer = post(address, contentType, m_body.mid(2));
    if (!answer)
        return answer.error();
    return BytesToString(QByteArrayView(*answer), m_charset);
}

} // namespace quindo::core
