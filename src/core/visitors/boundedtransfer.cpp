#include "core/visitors/boundedtransfer.h"

#include "core/waiter.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTemporaryFile>

#include <algorithm>
#include <filesystem>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// What the network layer holds for a download before it is written out.
constexpr qint64 DownloadBufferBytes = 1024 * 1024;

bool declaresMoreThan(const QNetworkReply &reply, qint64 maxBytes)
{
    const QVariant length = reply.header(QNetworkRequest::ContentLengthHeader);
    return length.isValid() && length.toLongLong() > maxBytes;
}

// Marks a reply that AnswerLimit stopped.
constexpr char ExceededProperty[] = "quindoAnswerTooLarge";

} // namespace

bool AnswerLimit::exceededOn(const QNetworkReply &reply)
{
    return reply.property(ExceededProperty).toBool();
}

AnswerLimit::AnswerLimit(QNetworkReply &reply, qint64 maxBytes)
    : m_exceeded(std::make_shared<bool>(false))
{
    // The network layer stops reading once about this much waits unread,
    // so a body that never ends cannot grow in memory. It stops a little
    // short of the size (a read's worth), hence the room beyond the cap.
    reply.setReadBufferSize(2 * maxBytes);
    QNetworkReply *watched = &reply;
    const auto check = [watched, maxBytes, exceeded = m_exceeded] {
        if (*exceeded)
            return;
        if (declaresMoreThan(*watched, maxBytes) || watched->bytesAvailable() > maxBytes) {
            *exceeded = true;
            watched->setProperty(ExceededProperty, true);
            watched->abort();
        }
    };
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, check);
    QObject::connect(watched, &QNetworkReply::readyRead, watched, check);
}

Result<void> downloadFile(QNetworkAccessManager &network, Waiter &waiter, const QUrl &url, const QString &folder,
                          const QString &name, DownloadLimits limits)
{
    const QDir dir(folder);
    // The part is made anew (never an existing file or link) beside the
    // target, so that the rename stays within one file system.
    QTemporaryFile part(dir.filePath(u".download-XXXXXX"_s));
    if (!part.open())
        return Error{u"download"_s, u"Cannot make a file in the download folder"_s};

    const QDeadlineTimer deadline(limits.deadlineMs);
    qint64 written = 0;
    bool tooLarge = false;
    bool writeFailed = false;
    QNetworkRequest request(url);
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute, QNetworkRequest::NoLessSafeRedirectPolicy);
    // Declared after what its handlers use, so that it goes first.
    const std::unique_ptr<QNetworkReply> reply(network.get(request));
    QNetworkReply *const watched = reply.get();
    watched->setReadBufferSize(DownloadBufferBytes);
    const auto drain = [watched, &part, &written, &tooLarge, &writeFailed, maxBytes = limits.maxBytes] {
        if (tooLarge || writeFailed)
            return;
        if (declaresMoreThan(*watched, maxBytes)) {
            tooLarge = true;
        } else {
            const QByteArray chunk = watched->readAll();
            if (written + chunk.size() > maxBytes)
                tooLarge = true;
            else if (part.write(chunk) != chunk.size())
                writeFailed = true;
            written += chunk.size();
        }
        if (tooLarge || writeFailed)
            watched->abort();
    };
    QObject::connect(watched, &QNetworkReply::metaDataChanged, watched, drain);
    QObject::connect(watched, &QNetworkReply::readyRead, watched, drain);

    const bool finished = waiter.waitUntil([watched] { return watched->isFinished(); },
                                           int(std::max<qint64>(0, deadline.remainingTime())));
    if (!finished) {
        watched->abort();
        return Error{u"timeout"_s, u"The download did not finish in time"_s};
    }
    drain();
    if (tooLarge)
        return Error{u"too-large"_s, u"The download is larger than %1 bytes"_s.arg(limits.maxBytes)};
    const int status = watched->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (writeFailed || !part.flush())
        return Error{u"download"_s, u"Cannot write the download"_s};
    if (watched->error() != QNetworkReply::NoError || status < 200 || status > 299)
        return Error{u"http"_s, u"The download failed with status %1"_s.arg(status)};

    part.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup
                        | QFileDevice::ReadOther);
    part.close();
    // rename() replaces a link named so, instead of writing where it points.
    std::error_code failure;
    std::filesystem::rename(std::filesystem::path(part.fileName().toStdU16String()),
                            std::filesystem::path(dir.filePath(name).toStdU16String()), failure);
    if (failure)
        return Error{u"download"_s, u"Cannot put the download in place"_s};
    part.setAutoRemove(false);
    return {};
}

} // namespace quindo::core
