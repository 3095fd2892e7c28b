#pragma once

#include "core/result.h"

#include <QString>
#include <QUrl>

#include <memory>

class QNetworkAccessManager;
class QNetworkReply;

namespace quindo::core {

class Waiter;

// Keeps the body of a network reply within a size that fits its purpose:
// a reply whose Content-Length or whose received body passes `maxBytes`
// is aborted, and no more than twice that is ever buffered. Attach it
// before the event loop runs; read `exceeded()` once the reply has finished.
class AnswerLimit
{
public:
    // Service and platform answers (lists, profiles, status texts) are far
    // smaller; anything beyond is not an answer the client can use.
    static constexpr qint64 ServiceAnswerBytes = 8 * 1024 * 1024;

    AnswerLimit(QNetworkReply &reply, qint64 maxBytes);

    bool exceeded() const { return *m_exceeded; }

    // The same limit for a reply that nobody keeps a limit object for
    // (requests under way side by side); exceededOn() tells afterwards.
    static void attach(QNetworkReply &reply, qint64 maxBytes) { AnswerLimit(reply, maxBytes); }
    static bool exceededOn(const QNetworkReply &reply);

private:
    std::shared_ptr<bool> m_exceeded;
};

// What a file download may take.
struct DownloadLimits
{
    qint64 maxBytes = 512LL * 1024 * 1024;
    int deadlineMs = 30000; // for the whole transfer, however it trickles
};

// Streams the body of `url` (an http or https address) into a temporary
// file in `folder` and, once it is complete and within the limits, renames
// it to `name` there. A file or link already named so is replaced, never
// followed; a failed download leaves nothing behind.
[[nodiscard]] Result<void> downloadFile(QNetworkAccessManager &network, Waiter &waiter, const QUrl &url,
                                        const QString &folder, const QString &name, DownloadLimits limits);

} // namespace quindo::core
