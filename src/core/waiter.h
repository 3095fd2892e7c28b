#pragma once

#include <QElapsedTimer>
#include <QString>
#include <QTimer>

#include <functional>

namespace quindo::core {

// Lets an operation that must answer synchronously (a call of the page)
// wait for asynchronous work, such as a network reply, while the program's
// events go on: timers fire and windows repaint during the wait.
class Waiter
{
public:
    virtual ~Waiter() = default;

    // Runs events until `done` answers true or `timeoutMs` milliseconds
    // have passed; answers whether `done` became true.
    virtual bool waitUntil(const std::function<bool()> &done, int timeoutMs) = 0;
    // Says what a stretch of work made of many waits is doing, for the
    // agent ("正在同步微信粉丝 3,200/8,000"); "" ends the stretch. A waiter
    // that shows nothing ignores it.
    virtual void describe(const QString &note) { (void)note; }
};

// The waiter of the real program: a local event loop that checks `done`
// whenever it has handled its events and would wait for more, so a wait
// ends with the event that ended the work, not at a later poll.
class EventLoopWaiter final : public Waiter
{
public:
    bool waitUntil(const std::function<bool()> &done, int timeoutMs) override;
};

// Lets the agent see that the program is working while a page call waits
// for the network: once a wait, or a described stretch of work, has lasted
// `showAfterMs`, `show` gets the note of the work (a general one when none
// was described), again whenever the note changes, and "" when the work
// is over.
class ShowingWaiter final : public Waiter
{
public:
    using Show = std::function<void(const QString &note)>;
    // The note of a wait that nothing described.
    static QString generalNote();

    ShowingWaiter(Waiter &inner, Show show, int showAfterMs = 500);
    bool waitUntil(const std::function<bool()> &done, int timeoutMs) override;
    void describe(const QString &note) override;

private:
    void begin();
    void endIfIdle();

    Waiter &m_inner;
    Show m_show;
    int m_showAfterMs;
    int m_depth = 0;
    bool m_described = false;
    bool m_shown = false;
    QString m_note;
    QTimer m_due;
};

} // namespace quindo::core
