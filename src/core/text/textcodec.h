#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

namespace quindo::core {

// Conversion between text and the bytes of the service's "ANSI" code page
// (GBK for the service as we know it). The code page is a setting; the
// codec is cheap to copy and may be shared, also between threads. A code
// page name the system does not know gives an invalid codec that holds
// ASCII only.
class AnsiCodec
{
public:
    explicit AnsiCodec(const QByteArray &codePage = QByteArrayLiteral("GBK"));

    bool isValid() const;
    QByteArray codePage() const { return m_codePage; }

    // Characters the code page cannot hold become '?', as the system does.
    QByteArray encode(QStringView text) const;
    // Byte sequences that are not valid in the code page become U+FFFD.
    QString decode(QByteArrayView bytes) const;

    // The code of one UTF-16 unit in the code page as a signed 16-bit
    // number: a single byte gives 0..255, a double-byte character
    // (lead << 8 | trail) read as signed, so it is negative. A unit the
    // code page cannot hold, a lone surrogate included, gives '?' (63).
    qint16 charCode(QChar ch) const;

private:
    struct Tables;
    static std::shared_ptr<Tables> sharedTables(const QByteArray &codePage);

    QByteArray m_codePage;
    // Per code page, shared by every codec of that page in the process.
    std::shared_ptr<Tables> m_tables;
};

// Hex encoding of query values sent to the account's service host: each
// character's code-page code XOR key, upper-case hex without leading
// zeros; a result shorter than four digits is prefixed with "00".
QString EncodeQueryValue(QStringView text, quint16 key, const AnsiCodec &codec);

// The inverse, used by the stand-in and by tests: answers nullopt for a
// text that is not a sequence of four-digit groups. Groups of other
// lengths, which the encoding gives for a few rare key and character
// pairs, are not recognised.
std::optional<QString> DecodeQueryValue(QStringView hex, quint16 key, const AnsiCodec &codec);

} // namespace quindo::core
