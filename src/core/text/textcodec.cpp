#include "core/text/textcodec.h"

#include <QHash>
#include <QMutex>
#include <QStringDecoder>
#include <QStringEncoder>

#include <array>
#include <mutex>

namespace quindo::core {

namespace {

constexpr qint16 Unmappable = '?';
constexpr char16_t HexDigits[] = u"0123456789ABCDEF";

// Stateless makes the converter flush at the end of the input and report
// what it could not convert; without it ICU keeps a truncated sequence
// pending and says nothing.
constexpr auto ConverterFlags = QStringConverter::Flag::Stateless;

bool isAscii(char16_t u)
{
    return u < 0x80;
}

int hexDigitValue(char16_t c)
{
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

} // namespace

struct AnsiCodec::Tables
{
    explicit Tables(const QByteArray &name)
        : codePage(name)
        , valid(QStringEncoder(name.constData()).isValid())
    { }

    const std::array<qint16, 0x10000> &codes()
    {
        std::call_once(built, [this] { build(); });
        return *table;
    }

    // ICU does not fail on a character it cannot map: it writes the code
    // page's substitution byte ('?' for GBK, 0x1A for windows-1252) and
    // sets the error flag. That flag is only reliable on a fresh encoder
    // (resetState() keeps it), hence one encoder per character.
    void build()
    {
        table = std::make_unique<std::array<qint16, 0x10000>>();
        for (int u = 0; u < 0x10000; ++u) {
            const QChar ch{ char16_t(u) };
            qint16 code = Unmappable;
            if (!valid) {
                if (isAscii(char16_t(u)))
                    code = qint16(u);
            } else if (!ch.isSurrogate()) {
                QStringEncoder encoder(codePage.constData(), ConverterFlags);
                const QByteArray bytes = encoder.encode(QStringView(&ch, 1));
                if (!encoder.hasError()) {
                    if (bytes.size() == 1)
                        code = qint16(quint8(bytes[0]));
                    else if (bytes.size() == 2)
                        code = qint16(quint16(quint8(bytes[0]) << 8 | quint8(bytes[1])));
                }
            }
            (*table)[u] = code;
        }
    }

    const QByteArray codePage;
    const bool valid;
    std::once_flag built;
    std::unique_ptr<std::array<qint16, 0x10000>> table;
};

// Codecs are made freely (a default argument, a setting read per request),
// so the 64K table must not be rebuilt for each one.
std::shared_ptr<AnsiCodec::Tables> AnsiCodec::sharedTables(const QByteArray &codePage)
{
    static QMutex mutex;
    static QHash<QByteArray, std::shared_ptr<AnsiCodec::Tables>> byName;
    const QMutexLocker lock(&mutex);
    auto &tables = byName[codePage];
    if (!tables)
        tables = std::make_shared<AnsiCodec::Tables>(codePage);
    return tables;
}

AnsiCodec::AnsiCodec(const QByteArray &codePage)
    : m_codePage(codePage)
    , m_tables(sharedTables(codePage))
{ }

bool AnsiCodec::isValid() const
{
    return m_tables->valid;
}

QByteArray AnsiCodec::encode(QStringView text) const
{
    if (!m_tables->valid) {
        QByteArray out;
        out.reserve(text.size());
        for (QChar ch : text)
            out.append(isAscii(ch.unicode()) ? char(ch.unicode()) : '?');
        return out;
    }

    QStringEncoder encoder(m_codePage.constData(), ConverterFlags);
    QByteArray whole = encoder.encode(text);
    if (!encoder.hasError())
        return whole;

    // Something did not map: redo it one code point at a time so that each
    // failure becomes exactly one '?' whatever ICU substituted.
    QByteArray out;
    out.reserve(whole.size());
    for (qsizetype i = 0; i < text.size();) {
        const qsizetype length
            = (text[i].isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) ? 2 : 1;
        QStringEncoder single(m_codePage.constData(), ConverterFlags);
        const QByteArray bytes = single.encode(text.mid(i, length));
        if (single.hasError() || bytes.isEmpty())
            out.append('?');
        else
            out.append(bytes);
        i += length;
    }
    return out;
}

QString AnsiCodec::decode(QByteArrayView bytes) const
{
    if (!m_tables->valid) {
        QString out;
        out.reserve(bytes.size());
        for (char byte : bytes)
            out.append(isAscii(quint8(byte)) ? QChar(char16_t(byte)) : QChar(QChar::ReplacementCharacter));
        return out;
    }

    // Even stateless, ICU drops a lead byte left at the very end instead of
    // answering U+FFFD for it. A NUL after the input forces that decision
    // (NUL is never a trail byte) and is taken off again.
    QByteArray terminated;
    terminated.reserve(bytes.size() + 1);
    terminated.append(bytes.data(), bytes.size()).append('\0');
    QStringDecoder decoder(m_codePage.constData(), ConverterFlags);
    QString out = decoder.decode(terminated);
    if (out.endsWith(QChar(u'\0')))
        out.chop(1);
    return out;
}

qint16 AnsiCodec::charCode(QChar ch) const
{
    return m_tables->codes()[ch.unicode()];
}

QString EncodeQueryValue(QStringView text, quint16 key, const AnsiCodec &codec)
{
    QString out;
    out.reserve(text.size() * 4);
    for (QChar ch : text) {
        const quint16 value = quint16(codec.charCode(ch)) ^ key;
        // A negative code (as signed 16-bit) has its top bit set, so it
        // always gives four digits.
        int shift = 12;
        while (shift > 0 && ((value >> shift) & 0xF) == 0)
            shift -= 4;
        if (shift < 12)
            out.append(u"00");
        for (; shift >= 0; shift -= 4)
            out.append(QChar(HexDigits[(value >> shift) & 0xF]));
    }
    return out;
}

std::optional<QString> DecodeQueryValue(QStringView hex, quint16 key, const AnsiCodec &codec)
{
    if (hex.size() % 4 != 0)
        return std::nullopt;
    QByteArray bytes;
    bytes.reserve(hex.size() / 2);
    for (qsizetype i = 0; i < hex.size(); i += 4) {
        quint16 value = 0;
        for (qsizetype j = i; j < i + 4; ++j) {
            const int digit = hexDigitValue(hex[j].unicode());
            if (digit < 0)
                return std::nullopt;
            value = quint16(value << 4 | digit);
        }
        const quint16 code = value ^ key;
        if (code > 0xFF)
            bytes.append(char(code >> 8));
        bytes.append(char(code & 0xFF));
    }
    return codec.decode(bytes);
}

} // namespace quindo::core
