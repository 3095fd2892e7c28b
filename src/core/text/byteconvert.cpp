/*
 * Converts text to and from bytes under a named charset. The names "UNICODE" and "UTF-8" go
 * straight to Qt's UTF-16LE and UTF-8 converters, and any other name goes to an AnsiCodec for that
 * code page; a name the codec does not recognise becomes an "unknown-charset" error. A binary
 * string (one byte per character) is turned into bytes first, then decoded the same way, and a
 * file is read whole into bytes.
 */
#include "core/text/byteconvert.h"

#include "core/text/textcodec.h"

#include <QFile>
#include <QStringDecoder>
#include <QStringEncoder>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

bool isCharset(QStringView charset, QStringView name)
{
    return charset.compare(name, Qt::CaseInsensitive) == 0;
}

// nullopt sends the caller on to the code-page path, so only these two names, in any case, bypass
// AnsiCodec.
std::optional<QStringConverter::Encoding> unicodeEncoding(QStringView charset)
{
    if (isCharset(charset, u"UNICODE"))
        return QStringConverter::Utf16LE;
    if (isCharset(charset, u"UTF-8"))
        return QStringConverter::Utf8;
    return std::nullopt;
}

// An empty name fails like an unknown one, although the codec object is still built for it first.
Result<AnsiCodec> codePage(QStringView charset)
{
    AnsiCodec codec(charset.toLatin1());
    if (charset.isEmpty() || !codec.isValid())
        return Error{ u"unknown-charset"_s, u"The charset " + charset.toString() + u" is not known" };
    return codec;
}

} // namespace

Result<QByteArray> StringToBytes(QStringView text, QStringView charset)
{
    if (const auto encoding = unicodeEncoding(charset)) {
        // No flags: a byte-order mark is not written.
        QStringEncoder encoder(*encoding, QStringConverter::Flag::Stateless);
        return QByteArray(encoder.encode(text));
    }
    const auto codec = codePage(charset);
    if (!codec)
        return codec.error();
    return codec->encode(text);
}

Result<QString> BytesToString(QByteArrayView bytes, QStringView charset)
{
    if (const auto encoding = unicodeEncoding(charset)) {
        // The default flags drop a leading byte-order mark.
        QStringDecoder decoder(*encoding, QStringConverter::Flag::Default | QStringConverter::Flag::Stateless);
        return QString(decoder.decode(bytes));
    }
    const auto codec = codePage(charset);
    if (!codec)
        return codec.error();
    return codec->decode(bytes);
}

Result<QString> BytesToString(QStringView binary, QStringView charset)
{
    // A binary string with any position above 0xFF fails here, before the charset is looked at.
    const auto bytes = BinaryToBytes(binary);
    if (!bytes)
        return bytes.error();
    return BytesToString(QByteArrayView(*bytes), charset);
}

Result<QByteArray> BinaryToBytes(QStringView binary)
{
    QByteArray bytes;
    bytes.reserve(binary.size());
    for (const QChar ch : binary) {
        if (ch.unicode() > 0xFF)
            return Error{ u"not-binary"_s, u"The text is not a binary string"_s };
        bytes.append(char(ch.unicode()));
    }
    return bytes;
}

Result<QByteArray> GetFileBinary(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return Error{ u"file"_s, u"Cannot read the file: "_s + file.errorString() };
    QByteArray bytes = file.readAll();
    // readAll() reports no failure of its own, so the device error is checked afterwards; a read
    // error fails the call rather than answering the bytes read so far.
    if (file.error() != QFileDevice::NoError)
        return Error{ u"file"_s, u"Cannot read the file: "_s + file.errorString() };
    return bytes;
}

} // namespace quindo::core
