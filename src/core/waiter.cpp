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

QString ShowingWaiter::generalNote()
{
    return QStringLiteral("正在等待服务器应答…");
}

ShowingWaiter::ShowingWaiter(Waiter &inner, Show show, int showAfterMs)
    : m_inner(inner)
    , m_show(std::move(show))
    , m_showAfterMs(showAfterMs)
{
    m_due.setSingleShot(true);
    QObject::connect(&m_due, &QTimer::timeout, [this] {
        if (m_depth == 0 && !m_described)
            return;
        m_shown = true;
        m_show(m_note.isEmpty() ? generalNote() : m_note);
    });
}

void ShowingWaiter::begin()
{
    if (m_depth == 0 && !m_described && !m_shown)
        m_due.start(m_showAfterMs);
}

void ShowingWaiter::endIfIdle()
{
    if (m_depth > 0 || m_described)
        return;
    m_due.stop();
    if (m_shown) {
        m_shown = false;
        m_show(QString());
    }
}

bool ShowingWaiter::waitUntil(const std::function<bool()> &done, int timeoutMs)
{
    begin();
    ++m_depth;
    const bool finished = m_inner.waitUntil(done, timeoutMs);
    --m_depth;
    endIfIdle();
    return finished;
}

void ShowingWaiter::describe(const QString &note)
{
    if (note.isEmpty()) {
        m_described = false;
        m_note.clear();
        endIfIdle();
        return;
    }
    begin();
    m_described = true;
    if (note == m_note)
        return;
    m_note = note;
    if (m_shown)
        m_show(m_note);
}

} // namespace quindo::core
