#include "waiter.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

namespace quindo::core {

bool EventLoopWaiter::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    const QDeadlineTimer deadline(timeoutMs);
    QEventLoop loop;
    // A short poll keeps this independent of how the work reports its end;
    // it only runs while a synchronous call waits.
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(1);
    loop.exec();
    return done();
}

} // namespace quindo::core
