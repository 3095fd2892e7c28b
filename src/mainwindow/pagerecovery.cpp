/*
 * Keeps the workbench page of an HtmlView alive through a four-state machine: Idle, Watching,
 * Reloading and GivenUp. While watching, a repeating timer asks the page for window.quindovb. Each
 * question carries a serial, and a single-shot check timer bounds the wait for its answer; a
 * silent page has its renderer ended and is reloaded. Renderer endings and failed loads lead to
 * reloads through one single-shot reload timer. A load that completes after that timer has fired
 * returns the state to Watching. Too many endings within the configured window give up until
 * reloadNow. Hooks report each step to the rest of the window.
 */
#include "pagerecovery.h"

#include "platform/htmlview.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quindo::mainwindow {

using namespace Qt::StringLiterals;

namespace {

// Reloads are logged at info level, and endings and silence as warnings.
Q_LOGGING_CATEGORY(lcRecovery, "quindo.signin.recovery", QtInfoMsg)

// Before reloading a page whose renderer the client ended: the ending is
// reported a moment later; without it the page is loaded anyway.
constexpr int EndedRendererWaitMs = 2000;

} // namespace

// m_clock timestamps the endings. The reload and check timers are single-shot, and the ping timer
// repeats. setTiming applies the current ping interval.
PageRecovery::PageRecovery(platform::HtmlView &view, PageRecoveryHooks hooks, QObject *parent)
    : QObject(parent)
    , m_view(view)
    , m_hooks(std::move(hooks))
{
    m_clock.start();
    m_reloadTimer.setSingleShot(true);
    connect(&m_reloadTimer, &QTimer::timeout, this, &PageRecovery::reload);
    connect(&m_pingTimer, &QTimer::timeout, this, &PageRecovery::ping);
    m_checkTimer.setSingleShot(true);
    connect(&m_checkTimer, &QTimer::timeout, this, &PageRecovery::pageSilent);
    setTiming(m_timing);

    connect(&m_view, &platform::HtmlView::renderProcessEnded, this, [this](bool) { rendererEnded(); });
    connect(&m_view, &platform::HtmlView::documentComplete, this,
            [this](const QUrl &, bool topLevel) { documentComplete(topLevel); });
    connect(&m_view, &platform::HtmlView::loadFailed, this, [this](const QUrl &) { loadFailed(); });
}

// Only the ping interval is applied here. The other values are read when each timer is next
// started.
void PageRecovery::setTiming(const Timing &timing)
{
    m_timing = timing;
    m_pingTimer.setInterval(timing.pingIntervalMs);
}

// An empty address stops everything and clears the ending history. A new address leaves Idle for
// Watching, but it does not leave Reloading or GivenUp.
void PageRecovery::setAddress(const QUrl &address)
{
    m_address = address;
    if (address.isEmpty()) {
        m_reloadTimer.stop();
        m_endings.clear();
        m_episode = false;
        m_endingExpected = false;
        setState(State::Idle);
    } else if (m_state == State::Idle) {
        setState(State::Watching);
    }
    setWatching(m_watchWanted);
}

// Clears any outstanding question, so a late answer fails the check in pingAnswered. The ping
// timer runs only when watching is wanted and the state is Watching.
void PageRecovery::setWatching(bool watching)
{
    m_watchWanted = watching;
    m_pingOutstanding = false;
    m_checkTimer.stop();
    if (watching && m_state == State::Watching)
        m_pingTimer.start();
    else
        m_pingTimer.stop();
}

// Asks at once unless a question is already outstanding.
void PageRecovery::check()
{
    if (m_state != State::Watching)
        return;
    if (m_watchWanted)
        m_pingTimer.start(); // the next periodic question counts from now
    if (!m_pingOutstanding)
        askPage();
}

// The only way out of GivenUp. With a zero timeout, reload runs on the next event loop turn, and
// the ending history starts empty.
void PageRecovery::reloadNow()
{
    if (m_address.isEmpty())
        return;
    m_endings.clear();
    m_episode = false;
    m_endingExpected = false;
    setState(State::Reloading);
    m_reloadTimer.start(0);
}

void PageRecovery::rendererEnded()
{
    // Set by pageSilent, which has already counted this ending in lost. This restarts the wait
    // with reloadDelayMs instead of the 2000 ms fallback.
    if (m_endingExpected) {
        // The ending the client caused; counted when the page hung.
        m_endingExpected = false;
        m_reloadTimer.start(m_timing.reloadDelayMs);
        return;
    }
    if (m_state == State::Idle || m_state == State::GivenUp)
        return;
    if (m_state == State::Reloading && m_reloadTimer.isActive())
        return; // already on its way back
    qCWarning(lcRecovery) << "the workbench page's renderer ended";
    lost();
}

// The ending history is a sliding window. An ending exactly endingsWindowMs old drops out. For
// example, with a window of 60000 ms and a limit of 3, endings at 0, 20000 and 50000 ms give up on
// the third, while one at 70000 ms prunes the first.
void PageRecovery::lost()
{
    m_pingOutstanding = false;
    m_checkTimer.stop();
    const qint64 now = m_clock.elapsed();
    m_endings.push_back(now);
    while (!m_endings.empty() && m_endings.front() <= now - m_timing.endingsWindowMs)
        m_endings.pop_front();
    if (int(m_endings.size()) >= m_timing.endingsLimit) {
        qCWarning(lcRecovery) << "the workbench page ended" << m_endings.size()
                              << "times within a minute; waiting for the agent";
        m_reloadTimer.stop();
        m_pingTimer.stop();
        m_endingExpected = false;
        setState(State::GivenUp);
        call(m_hooks.gaveUp);
        return;
    }
    setState(State::Reloading);
    if (!m_episode) {
        m_episode = true;
        call(m_hooks.announce);
    }
    // m_endingExpected is true only when pageSilent called this. The reload then waits up to 2000
    // ms for the ending report.
    m_reloadTimer.start(m_endingExpected ? EndedRendererWaitMs : m_timing.reloadDelayMs);
}

void PageRecovery::reload()
{
    if (m_state != State::Reloading)
        return;
    m_endingExpected = false;
    qCInfo(lcRecovery) << "loading the workbench page again";
    m_view.navigate(m_address);
}

void PageRecovery::documentComplete(bool topLevel)
{
    // A completion while the reload timer is still pending belongs to the old page and is ignored.
    // So are frames and every state but Reloading.
    if (!topLevel || m_state != State::Reloading || m_reloadTimer.isActive())
        return;
    m_episode = false;
    ++m_recoveries;
    setState(State::Watching);
    setWatching(m_watchWanted);
    if (m_loadFailing) {
        m_loadFailing = false;
        if (m_hooks.loadFailing)
            m_hooks.loadFailing(false);
    }
    call(m_hooks.pageBack);
}

void PageRecovery::loadFailed()
{
    // Also the ended page's own load, cut off: the reload is on its way.
    if (m_state != State::Reloading || m_reloadTimer.isActive())
        return;
    if (!m_loadFailing) {
        m_loadFailing = true;
        qCInfo(lcRecovery) << "the workbench page does not load; trying again";
        if (m_hooks.loadFailing)
            m_hooks.loadFailing(true);
    }
    m_reloadTimer.start(m_timing.retryLoadMs);
}

void PageRecovery::ping()
{
    if (m_state != State::Watching)
        return;
    if (!m_pingOutstanding)
        askPage();
}

void PageRecovery::askPage()
{
    // A fresh serial makes any answer to an earlier question stale.
    const quint64 serial = ++m_pingSerial;
    m_pingOutstanding = true;
    m_checkTimer.start(m_timing.pingTimeoutMs);
    m_view.pageObjectMember(u"window"_s, u"quindovb"_s,
                            [self = QPointer<PageRecovery>(this), serial](std::optional<QString> client) {
        if (self)
            self->pingAnswered(serial, client.has_value());
    });
}

void PageRecovery::pingAnswered(quint64 serial, bool bound)
{
    // Stale answers, and answers after setWatching cleared the question, are dropped.
    if (serial != m_pingSerial || !m_pingOutstanding)
        return;
    m_pingOutstanding = false;
    m_checkTimer.stop();
    // An answer without the member means the page is alive but lacks quindovb.
    if (!bound && m_state == State::Watching)
        call(m_hooks.unbound);
}

void PageRecovery::pageSilent()
{
    if (!m_pingOutstanding || m_state != State::Watching)
        return;
    // A page inside a call of the client waits for the client's answer.
    if (m_hooks.pageCallRunning && m_hooks.pageCallRunning()) {
        // The check waits another full timeout instead of ending a page that is busy in a call.
        m_checkTimer.start(m_timing.pingTimeoutMs);
        return;
    }
    qCWarning(lcRecovery) << "the workbench page stopped answering";
    m_endingExpected = true;
    lost();
    // lost runs first, so the state is Reloading and m_endingExpected is set before the ending
    // report arrives. If lost gave up, the report finds GivenUp and is ignored.
    m_view.endRenderer();
}

void PageRecovery::setState(State state)
{
    // stateChanged is emitted only on a real change.
    if (state == m_state)
        return;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void PageRecovery::call(const std::function<void()> &hook)
{
    if (hook)
        hook();
}

} // namespace quindo::mainwindow
