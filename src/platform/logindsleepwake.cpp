/*
 * Turns logind's PrepareForSleep into aboutToSleep and woke, and holds a sleep delay inhibitor
 * while awake. When sleep begins, the timer starts if an inhibitor is held, and readyToSleep or
 * the timeout closes the inhibitor. When the machine wakes, any inhibitor still held is dropped,
 * woke is emitted and a new inhibitor is requested. m_asking keeps one request in flight.
 */
#include "logindsleepwake.h"

#include "logindsessionlock.h"

#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QLoggingCategory>

namespace quindo::platform {

using namespace Qt::StringLiterals;

namespace {

Q_LOGGING_CATEGORY(lcPower, "quindo.platform.power", QtInfoMsg)

} // namespace

LogindSleepWake::LogindSleepWake(const QDBusConnection &systemBus, int maxDelayMs, QObject *parent)
    : SleepWake(parent)
    , m_system(systemBus)
{
    m_delay.setSingleShot(true);
    m_delay.setInterval(maxDelayMs);
    connect(&m_delay, &QTimer::timeout, this, [this] {
        qCInfo(lcPower) << "the client was not ready before sleep; letting the machine go";
        releaseDelay();
    });
    if (!m_system.isConnected())
        return;
    m_system.connect(LogindSessionLock::Login1Service, LogindSessionLock::Login1Path,
                     LogindSessionLock::ManagerInterface, u"PrepareForSleep"_s, this, SLOT(onPrepareForSleep(bool)));
    takeDelay();
}

void LogindSleepWake::takeDelay()
{
    // One pending request and one held inhibitor at most; each extra inhibitor would hold the next
    // sleep up too.
    if (m_asking || m_inhibitor.isValid())
        return;
    m_asking = true;
    auto call = QDBusMessage::createMethodCall(LogindSessionLock::Login1Service, LogindSessionLock::Login1Path,
                                               LogindSessionLock::ManagerInterface, u"Inhibit"_s);
    // The arguments are what, who, why and mode. "delay" lets sleep go once the descriptor closes
    // or logind's own limit passes.
    call << u"sleep"_s << u"QUINDO"_s << u"Tells the service the agent is away"_s << u"delay"_s;
    auto *watcher = new QDBusPendingCallWatcher(m_system.asyncCall(call), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this, [this](QDBusPendingCallWatcher *self) {
        self->deleteLater();
        m_asking = false;
        const QDBusPendingReply<QDBusUnixFileDescriptor> reply = *self;
        if (reply.isError()) {
            qCInfo(lcPower) << "no sleep delay from logind:" << reply.error().message();
            return;
        }
        // Asleep already: the delay would only hold up the next sleep.
        if (!m_asleep)
            m_inhibitor = reply.value();
    });
}

void LogindSleepWake::releaseDelay()
{
    m_delay.stop();
    // Closing the descriptor ends the inhibitor.
    m_inhibitor = QDBusUnixFileDescriptor();
}

void LogindSleepWake::readyToSleep()
{
    // Awake, the delay stays for the next sleep.
    if (m_asleep)
        releaseDelay();
}

void LogindSleepWake::onPrepareForSleep(bool start)
{
    if (start) {
        m_asleep = true;
        // Without an inhibitor logind does not wait, so no timer is needed; aboutToSleep is still
        // emitted.
        if (m_inhibitor.isValid())
            m_delay.start();
        Q_EMIT aboutToSleep();
        return;
    }
    m_asleep = false;
    // This also stops a timer still running from the sleep that just ended.
    releaseDelay();
    Q_EMIT woke();
    takeDelay();
}

std::unique_ptr<SleepWake> createSleepWake()
{
    return std::make_unique<LogindSleepWake>(QDBusConnection::systemBus());
}

} // namespace quindo::platform
