#include "core/waiter.h"

#include <QAbstractEventDispatcher>
#include <QEventLoop>
#include <QTimer>

#include <algorithm>

namespace quindo::core {

namespace {

// A check that nothing else triggers: a loop kept busy by posted events
// never comes to wait, so it is also checked on a slow clock.
constexpr int FallbackCheckMs = 20;

} // namespace

bool EventLoopWaiter::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    if (done())
        return true;
    QEventLoop loop;
    const auto check = [&] {
        if (done())
            loop.quit();
    };
    // Work ends with an event (a reply's data, a timer, a click); the loop
    // checks each time it has handled its events and is about to wait for
    // more, so the wait ends right after the event that ended the work.
    QMetaObject::Connection beforeWaiting;
    if (QAbstractEventDispatcher *dispatcher = QAbstractEventDispatcher::instance())
        beforeWaiting = QObject::connect(dispatcher, &QAbstractEventDispatcher::aboutToBlock, &loop, check);
    QTimer fallback;
    QObject::connect(&fallback, &QTimer::timeout, &loop, check);
    fallback.start(FallbackCheckMs);
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    deadline.start(std::max(timeoutMs, 0));
    loop.exec();
    QObject::disconnect(beforeWaiting);
    return done();
}

} // namespace quindo::core
