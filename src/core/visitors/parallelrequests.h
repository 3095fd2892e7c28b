#pragma once

#include "core/result.h"
#include "core/visitors/servicehttp.h"

#include <QDeadlineTimer>
#include <QList>
#include <QString>
#include <QUrl>

#include <memory>
#include <optional>
#include <vector>

class QNetworkAccessManager;

namespace quindo::core {

class Waiter;

// Service and platform requests that run side by side inside one
// synchronous page call, such as the profile batches of a follower
// synchronisation: over a real network each request costs its round trip,
// and one after the other they would add up.
//
// The caller starts requests, each with a tag of its own, and takes their
// answers with next() as they come in; the waiter keeps the program's
// events going meanwhile. Each request has the time-out of the settings.
// The network layer keeps six connections to a host per manager, so
// requests beyond six at once go through managers of this object's own.
// Whatever is still under way when the object goes is stopped.
class ParallelRequests
{
public:
    // The most requests a caller should keep under way at once.
    static constexpr int MaxInFlight = 16;

    struct Answer
    {
        qint64 tag;
        Result<QString> text;
    };

    // `network` and `waiter` must outlive this object.
    ParallelRequests(QNetworkAccessManager &network, Waiter &waiter, int timeoutMs);
    ~ParallelRequests();
    ParallelRequests(const ParallelRequests &) = delete;
    ParallelRequests &operator=(const ParallelRequests &) = delete;

    // Starts a GET of `url`, or a form POST of `formBody`, tagged `tag`.
    [[nodiscard]] Result<void> start(qint64 tag, const QUrl &url, const std::optional<QString> &formBody = {});
    qsizetype inFlight() const { return qsizetype(m_flights.size()); }
    // Waits until one or more requests under way have ended, and answers
    // them (a time-out or a failed exchange as a failure); nothing when
    // nothing is under way.
    QList<Answer> next();

private:
    struct Flight
    {
        qint64 tag;
        ServiceHttp::Pending reply;
        QNetworkAccessManager *network;
        QDeadlineTimer deadline;
    };
    QNetworkAccessManager &leastBusy();

    QNetworkAccessManager &m_network;
    std::vector<std::unique_ptr<QNetworkAccessManager>> m_ownNetworks;
    Waiter &m_waiter;
    int m_timeoutMs;
    std::vector<Flight> m_flights;
};

} // namespace quindo::core
