#pragma once

// Waiting for a real browser page in tests. A plain event loop polled every
// few milliseconds: the QTRY macros sleep between rounds of events, which
// slows the browser engine down badly.

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTimer>
#include <QWebEnginePage>

#include <functional>
#include <memory>
#include <optional>

namespace quindo::tests {

// Runs the event loop until `done` answers true or `timeoutMs` pass;
// answers `done()` at the end.
inline bool waitUntil(const std::function<bool()> &done, int timeoutMs = 30000)
{
    if (done())
        return true;
    QEventLoop loop;
    QTimer poll;
    QDeadlineTimer deadline(timeoutMs);
    QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
        if (done() || deadline.hasExpired())
            loop.quit();
    });
    poll.start(5);
    loop.exec();
    return done();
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
