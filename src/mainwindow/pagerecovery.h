#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <QUrl>

#include <deque>
#include <functional>

namespace quindo::platform {
class HtmlView;
}

namespace quindo::mainwindow {

// What the recovery needs of the main window. A hook left empty does
// nothing or answers false.
struct PageRecoveryHooks
{
    // A call of the page is being answered: its renderer waits for the
    // client and cannot answer anything else meanwhile.
    std::function<bool()> pageCallRunning;
    // The page came back: bind the client again, send the presence, ask the
    // page for what changed meanwhile.
    std::function<void()> pageBack;
    // The page answers but has no client object: bind it again.
    std::function<void()> unbound;
    // Once per loss of the page, when it is being brought back.
    std::function<void()> announce;
    // The page ended too often: stop and let the agent reload it.
    std::function<void()> gaveUp;
    // Loading the page failed (true) or succeeded again (false): the
    // service cannot be reached meanwhile.
    std::function<void(bool failing)> loadFailing;
};

// Brings the workbench page back when its renderer ends (crash, kill, out
// of memory) or stops answering: loads the same address again, without
// asking. A page that keeps ending is given up after a few times in a
// minute, so the client never loops; the agent reloads it by hand then.
// A load that fails (the service away) is tried again until it works and
// does not count as an ending.
class PageRecovery : public QObject
{
    Q_OBJECT

public:
    struct Timing
    {
        int reloadDelayMs = 100; // after the renderer ended
        int pingIntervalMs = 5000; // asking the page whether it answers
        // No answer in this time: the page hangs. Long enough for a page
        // busy drawing a large list; a page waiting inside a call of the
        // client is never taken for hung.
        int pingTimeoutMs = 10000;
        int retryLoadMs = 2000; // a failed load is tried again
        int endingsWindowMs = 60000;
        int endingsLimit = 3; // endings in the window that give up
    };

    enum class State {
        Idle, // no page to keep (before the workbench address is known)
        Watching, // the page is there
        Reloading, // loading it again
        GivenUp, // waits for the agent
    };
    Q_ENUM(State)

    // `view` must outlive the recovery.
    PageRecovery(platform::HtmlView &view, PageRecoveryHooks hooks, QObject *parent = nullptr);

    void setTiming(const Timing &timing);
    const Timing &timing() const { return m_timing; }

    // The page to keep; from now on an ending brings it back.
    void setAddress(const QUrl &address);
    QUrl address() const { return m_address; }
    // The hang watch on or off (off while the machine sleeps: a question
    // asked before sleep is answered only after it).
    void setWatching(bool watching);
    bool isWatching() const { return m_pingTimer.isActive(); }

    // After a wake or the network's return: asks the page at once; no
    // answer in time brings it back, an unbound page is bound again.
    void check();
    // The agent's "重新加载": a fresh start, the count of endings cleared.
    void reloadNow();

    State state() const { return m_state; }
    // Times the page was brought back.
    int recoveries() const { return m_recoveries; }

Q_SIGNALS:
    void stateChanged(quindo::mainwindow::PageRecovery::State state);

private:
    void rendererEnded();
    void lost();
    void reload();
    void documentComplete(bool topLevel);
    void loadFailed();
    void ping();
    void pingAnswered(quint64 serial, bool bound);
    void setState(State state);
    void call(const std::function<void()> &hook);
    void askPage();
    void pageSilent();

    platform::HtmlView &m_view;
    PageRecoveryHooks m_hooks;
    Timing m_timing;
    QUrl m_address;
    State m_state = State::Idle;
    QTimer m_reloadTimer;
    QTimer m_pingTimer;
    QTimer m_checkTimer;
    QElapsedTimer m_pingAsked;
    quint64 m_pingSerial = 0;
    quint64 m_pingAnsweredSerial = 0;
    bool m_pingOutstanding = false;
    bool m_episode = false; // a loss is being recovered; announced once
    bool m_loadFailing = false;
    bool m_watchWanted = false;
    bool m_endingExpected = false; // the client ended a renderer that hung
    std::deque<qint64> m_endings; // ms of the monotonic clock
    QElapsedTimer m_clock;
    int m_recoveries = 0;
};

} // namespace quindo::mainwindow
