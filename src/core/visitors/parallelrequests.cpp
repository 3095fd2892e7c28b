/*
 * Runs several service requests at once and hands their answers back as they end. start() puts
 * each request on the least loaded manager and records it as a flight with its tag and its own
 * deadline. next() waits for the first flight to finish or time out, then removes and answers
 * every flight that has ended by then.
 */
#include "core/visitors/parallelrequests.h"

#include "core/waiter.h"

#include <QNetworkAccessManager>
#include <QNetworkProxy>
#include <QNetworkReply>

#include <algorithm>

namespace quindo::core {

using namespace Qt::StringLiterals;

namespace {

// The connections the network layer keeps to one host per manager.
constexpr int ConnectionsPerManager = 6;

} // namespace

ParallelRequests::ParallelRequests(QNetworkAccessManager &network, Waiter &waiter, int timeoutMs)
    : m_network(network)
    , m_waiter(waiter)
    , m_timeoutMs(timeoutMs)
{ }

// The replies go before the managers of this object that made them.
ParallelRequests::~ParallelRequests()
{
    m_flights.clear();
}

QNetworkAccessManager &ParallelRequests::leastBusy()
{
    // Load is the number of flights still held for a manager; flights leave this count only when
    // next() erases them.
    const auto load = [this](const QNetworkAccessManager *network) {
        return std::count_if(m_flights.begin(), m_flights.end(),
            [network](const Flight &flight) { return flight.network == network; });
    };
    // The shared manager is tried first, and on a tie the earlier manager is kept. Own managers
    // are only ever added, so they stay for the life of this object.
    QNetworkAccessManager *best = &m_network;
    auto bestLoad = load(best);
    for (const auto &own : m_ownNetworks) {
        if (const auto ownLoad = load(own.get()); ownLoad < bestLoad) {
            best = own.get();
            bestLoad = ownLoad;
        }
    }
    // For example, with the shared manager and one own manager each holding six flights, a third
    // manager is made.
    if (bestLoad < ConnectionsPerManager)
        return *best;
    auto &added = m_ownNetworks.emplace_back(std::make_unique<QNetworkAccessManager>());
    // The same way out as the program's own requests.
    added->setProxy(m_network.proxy());
    added->setRedirectPolicy(m_network.redirectPolicy());
    return *added;
}

Result<void> ParallelRequests::start(qint64 tag, const QUrl &url, const std::optional<QString> &formBody)
{
    QNetworkAccessManager &network = leastBusy();
    auto reply = ServiceHttp::start(network, url, formBody);
    if (!reply)
        return reply.error();
    // The deadline starts here, so time spent waiting for earlier answers does not shorten this
    // request.
    m_flights.push_back(Flight{ tag, std::move(reply).value(), &network, QDeadlineTimer(m_timeoutMs) });
    return {};
}

QList<ParallelRequests::Answer> ParallelRequests::next()
{
    QList<Answer> answers;
    if (m_flights.empty())
        return answers;
    const auto ended = [this] {
        return std::any_of(m_flights.begin(), m_flights.end(),
            [](const Flight &flight) { return flight.reply->isFinished() || flight.deadline.hasExpired(); });
    };
    // The wait is capped at the nearest deadline, so a flight that times out is reported without
    // waiting for slower ones.
    const auto soonest = std::min_element(m_flights.begin(), m_flights.end(),
        [](const Flight &a, const Flight &b) { return a.deadline < b.deadline; });
    (void)m_waiter.waitUntil(ended, int(std::max<qint64>(soonest->deadline.remainingTime(), 0)));

    // Every flight is checked after the wait, whatever waitUntil answered, because more than one
    // may have ended.
    for (auto flight = m_flights.begin(); flight != m_flights.end();) {
        // A finished reply is answered first, so one that completed just as its deadline passed
        // gives its answer, not a time-out.
        if (flight->reply->isFinished()) {
            answers.append(Answer{ flight->tag, ServiceHttp::finishedText(*flight->reply) });
        } else if (flight->deadline.hasExpired()) {
            answers.append(Answer{ flight->tag, Error{ u"timeout"_s, u"The request timed out"_s } });
        } else {
            ++flight;
            continue;
        }
        // erase() hands back the next flight, so the loop goes on without skipping any.
        flight = m_flights.erase(flight);
    }
    return answers;
}

} // namespace quindo::core
