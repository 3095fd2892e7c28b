#pragma once

// Waiting for a real browser page in tests. A plain event loop polled every
// few milliseconds: the QTRY macros sleep between rounds of events, which
// slows the browser engine down badly.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QThread>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

namespace quindo::tests {

namespace detail {

// Runs the event loop until `done` answers true or `timeoutMs` pass;
// answers `done()` at the end. With `innermostOnly`, `done` is asked only
// while no deeper event loop runs.
inline bool pollUntil(const std::function<bool()> &done, int timeoutMs, bool innermostOnly)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QDeadlineTimer deadline(timeoutMs);
    const int level = QThread::currentThread()->loopLevel() + 1;
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (deadline.hasExpired())
            loop.quit();
        else if ((!innermostOnly || QThread::currentThread()->loopLevel() == level) && done())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
}

} // namespace detail

// Runs the event loop until `done` answers true or `timeoutMs` pass;
// answers `done()` at the end.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    return detail::pollUntil(done, timeoutMs, false);
}

// waitUntil for a `done` that asks the page: it samples only while no deeper
// event loop runs. A page inside a synchronous quindovb call answers no
// script until that call returns, and the call may be waiting in an event
// loop of its own for the network; a script sent and waited for from inside
// that wait would hold the call up until the script's own time-out.
inline bool waitForPage(const std::function<bool()> &done, int timeoutMs = 30000)
{
    return detail::pollUntil(done, timeoutMs, true);
}

// Runs a function body in the page and answers the object it returns; an
// exception comes back as {error: "..."}.
inline QJsonObject evaluate(QWebEnginePage &page, const QString &body, int timeoutMs = 20000)
{
    // Shared: an answer that comes after the time-out writes nowhere harmful.
    auto result = std::make_shared<std::optional<QJsonObject>>();
    page.runJavaScript(QStringLiteral("JSON.stringify((function () { try {") + body
                           + QStringLiteral("} catch (e) { return {error: String(e)}; } })())"),
                       [result](const QVariant &value) {
                           *result = QJsonDocument::fromJson(value.toString().toUtf8()).object();
                       });
    if (!waitUntil([&result] { return result->has_value(); }, timeoutMs))
        qWarning("the page did not answer in time");
    return result->value_or(QJsonObject());
}

} // namespace quindo::tests
