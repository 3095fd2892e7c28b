#include "core/waiter.h"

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
    // A poll keeps this independent of how the work reports its end. It is
    // quick at first, for the short waits of most requests, and slows down
    // for long ones (an agent reading a popup) so they cost next to nothing.
    QTimer poll;
    poll.setTimerType(Qt::PreciseTimer);
    int polls = 0;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
        else if (++polls == 100)
            poll.setInterval(20);
    });
    poll.start(1);
    loop.exec();
    return done();
}

} // namespace quindo::core
