#pragma once

#include "core/result.h"

#include <QByteArray>
#include <QList>
#include <QString>

#include <functional>

namespace quindo::capture {

// The picture-upload address taken apart the way the upload has always
// read it: the port only when it is a number, "/" when there is no path.
struct UploadAddress
{
    QString scheme;
    QString host;
    quint16 port = 80;
    QString path = QStringLiteral("/");
    QString query;
};

[[nodiscard]] UploadAddress parseUploadAddress(const QString &address);

// A printable ASCII character drawn uniformly; tests fix it.
using RandomCharacter = std::function<char()>;

// B: "------WebKitFormBoundary" and 16 random letters or digits.
[[nodiscard]] QByteArray makeBoundary(const RandomCharacter &random = {});

// The request of one upload, in the order it is sent.
struct UploadRequest
{
    QByteArray head; // request line and headers, ended by the empty line
    QByteArray partHeads; // the size field and the file part's head
    QByteArray closing; // CRLF, B, "--"
    QByteArray boundary; // B

    // Content-Length: the bytes after the head.
    qint64 contentLength(qint64 fileSize) const { return partHeads.size() + fileSize + closing.size(); }
};

// Builds the request for the file at `localPath` of `fileSize` bytes. The
// texts are written in `charset` ("GBK" or "UTF-8").
[[nodiscard]] core::Result<UploadRequest> buildUploadRequest(const UploadAddress &address, const QString &localPath,
    qint64 fileSize, const QByteArray &boundary, const QString &charset = QStringLiteral("GBK"));

// Sizes of the pieces the file is written in: one piece up to 8192 bytes,
// otherwise 8192-byte pieces and the rest.
[[nodiscard]] QList<qint64> filePieces(qint64 fileSize);

constexpr qint64 UploadPieceSize = 8192;

} // namespace quindo::capture
