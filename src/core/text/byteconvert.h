#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

namespace quindo::core {

// ByteConvert: conversions between text, binary strings and byte arrays,
// shared by the multipart form builder and the socket upload.
//
// Charset names are compared without regard to case: "UNICODE" is UTF-16
// little-endian, "UTF-8" is UTF-8, any other name is a code page ("GBK").
// A name the system does not know fails the conversion.

// The text's bytes in the charset, without a byte-order mark. Characters
// the code page cannot hold become '?'.
[[nodiscard]] Result<QByteArray> StringToBytes(QStringView text, QStringView charset);

// The bytes read as text in the charset; a leading byte-order mark of
// UTF-8 or UTF-16 is dropped, invalid sequences become U+FFFD.
[[nodiscard]] Result<QString> BytesToString(QByteArrayView bytes, QStringView charset);
// The same for a binary string (one byte per character position).
[[nodiscard]] Result<QString> BytesToString(QStringView binary, QStringView charset);

// A binary string as bytes; a position holding more than a byte fails.
[[nodiscard]] Result<QByteArray> BinaryToBytes(QStringView binary);

// The whole file; a file that cannot be read fails.
[[nodiscard]] Result<QByteArray> GetFileBinary(const QString &path);

} // namespace quindo::core
