/*
 * Tracks seat idleness through ext-idle-notify-v1 on a Wayland connection of its own. connect
 * binds the first seat and the idle notifier from the registry, waiting a bounded time through
 * answered, then drops the registry. It then asks for a notification after NotifyAfterMs and
 * watches the socket with a QSocketNotifier. onIdled starts m_idleSince and onResumed invalidates
 * it; idleSeconds drains pending events first and then turns the timer into seconds. A read or
 * dispatch error goes to lose, which marks the object failed for good and stops watching the
 * socket.
 */
#include "waylandidletime.h"

#include "ext-idle-notify-v1-client-protocol.h"

#include <QDeadlineTimer>
#include <QLoggingCategory>
#include <QSocketNotifier>

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <wayland-client.h>

namespace quindo::platform {

Q_LOGGING_CATEGORY(lcWaylandIdle, "quindo.platform.idle", QtInfoMsg)

namespace {

// Whether the compositor answered all asked so far within `timeoutMs`,
// its events dispatched meanwhile. Unlike wl_display_roundtrip it gives up
// on a compositor that does not answer.
bool answered(wl_display *display, int timeoutMs)
{
    // The sync callback sets done once the compositor has handled every request sent before it.
    bool done = false;
    // The listener is static, but its data points at the local done; the callback is destroyed
    // before this function returns.
    static const wl_callback_listener syncListener{
        [](void *data, wl_callback *, uint32_t) { *static_cast<bool *>(data) = true; },
    };
    wl_callback *sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &syncListener, &done);
    const QDeadlineTimer deadline(timeoutMs);
    bool broken = false;
    while (!done && !broken) {
        // prepare_read refuses while events are already queued; those are dispatched first and the
        // loop tries again.
        if (wl_display_prepare_read(display) != 0) {
            broken = wl_display_dispatch_pending(display) < 0;
            continue;
        }
        // EAGAIN means the socket buffer is full and reading can still go on; any other flush
        // error ends the wait.
        if (wl_display_flush(display) < 0 && errno != EAGAIN) {
            wl_display_cancel_read(display);
            break;
        }
        pollfd readable{ wl_display_get_fd(display), POLLIN, 0 };
        // The remaining time shrinks on each pass, so the whole wait stays within timeoutMs.
        const int ready = poll(&readable, 1, int(deadline.remainingTime()));
        if (ready <= 0) {
            wl_display_cancel_read(display);
            // An interrupted poll retries with the time left; a timeout or any other error gives
            // up with done false.
            if (ready < 0 && errno == EINTR)
                continue;
            break;
        }
        broken = wl_display_read_events(display) < 0 || wl_display_dispatch_pending(display) < 0;
    }
    // The callback is destroyed whether or not it fired, so a late reply cannot write to the local
    // done.
    wl_callback_destroy(sync);
    return done;
}

} // namespace

void WaylandIdleTime::onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t)
{
    auto *idle = static_cast<WaylandIdleTime *>(data);
    // The first seat: the one the agent uses on any desktop there is.
    if (std::strcmp(interface, wl_seat_interface.name) == 0 && !idle->m_seat)
        idle->m_seat = static_cast<wl_seat *>(wl_registry_bind(registry, name, &wl_seat_interface, 1));
    else if (std::strcmp(interface, ext_idle_notifier_v1_interface.name) == 0 && !idle->m_notifier)
        idle->m_notifier
            = static_cast<ext_idle_notifier_v1 *>(wl_registry_bind(registry, name, &ext_idle_notifier_v1_interface, 1));
}

void WaylandIdleTime::onGlobalRemoved(void *, wl_registry *, uint32_t)
{ }

void WaylandIdleTime::onIdled(void *data, ext_idle_notification_v1 *)
{
    // The compositor speaks NotifyAfterMs after the last input, so this timer starts that much
    // late; idleSeconds adds it back.
    static_cast<WaylandIdleTime *>(data)->m_idleSince.start();
}

void WaylandIdleTime::onResumed(void *data, ext_idle_notification_v1 *)
{
    static_cast<WaylandIdleTime *>(data)->m_idleSince.invalidate();
}

std::unique_ptr<WaylandIdleTime> WaylandIdleTime::connect(const QByteArray &display)
{
    static const wl_registry_listener registryListener{ &WaylandIdleTime::onGlobal, &WaylandIdleTime::onGlobalRemoved };
    static const ext_idle_notification_v1_listener notificationListener{ &WaylandIdleTime::onIdled,
        &WaylandIdleTime::onResumed };

    // new is used because the constructor is private, which make_unique cannot reach.
    std::unique_ptr<WaylandIdleTime> idle(new WaylandIdleTime);
    // A null name lets libwayland take the display from WAYLAND_DISPLAY.
    idle->m_display = wl_display_connect(display.isEmpty() ? nullptr : display.constData());
    if (!idle->m_display) {
        qCDebug(lcWaylandIdle) << "no Wayland compositor to ask for idle notifications";
        return nullptr;
    }
    idle->m_registry = wl_display_get_registry(idle->m_display);
    wl_registry_add_listener(idle->m_registry, &registryListener, idle.get());
    // Returning nullptr destroys the object, whose destructor disconnects the display.
    if (!answered(idle->m_display, AnswerTimeoutMs)) {
        qCInfo(lcWaylandIdle) << "the Wayland compositor did not name its globals in time";
        return nullptr;
    }
    // Everything needed is bound; later globals (screens coming and going)
    // are of no interest.
    wl_registry_destroy(idle->m_registry);
    idle->m_registry = nullptr;
    if (!idle->m_seat || !idle->m_notifier) {
        qCDebug(lcWaylandIdle) << "the Wayland compositor offers no idle notifications";
        return nullptr;
    }

    idle->m_notification = ext_idle_notifier_v1_get_idle_notification(idle->m_notifier, NotifyAfterMs, idle->m_seat);
    ext_idle_notification_v1_add_listener(idle->m_notification, &notificationListener, idle.get());
    // The flush sends the notification request without waiting; with EAGAIN the request stays
    // queued and goes out later.
    if (wl_display_flush(idle->m_display) < 0 && errno != EAGAIN) {
        qCInfo(lcWaylandIdle) << "the Wayland compositor went away at once";
        return nullptr;
    }
    idle->m_readable = std::make_unique<QSocketNotifier>(wl_display_get_fd(idle->m_display), QSocketNotifier::Read);
    QObject::connect(idle->m_readable.get(), &QSocketNotifier::activated, idle->m_readable.get(),
        [raw = idle.get()] { raw->readEvents(); });
    return idle;
}

WaylandIdleTime::~WaylandIdleTime()
{
    // Before the connection closes its socket.
    m_readable.reset();
    if (m_notification)
        ext_idle_notification_v1_destroy(m_notification);
    if (m_notifier)
        ext_idle_notifier_v1_destroy(m_notifier);
    if (m_seat)
        wl_seat_destroy(m_seat);
    if (m_registry)
        wl_registry_destroy(m_registry);
    if (m_display) {
        wl_display_flush(m_display);
        wl_display_disconnect(m_display);
    }
}

std::optional<int> WaylandIdleTime::idleSeconds() const
{
    // What the compositor said since the last look, though the event loop
    // may not have come to it yet.
    readEvents();
    if (m_failed)
        return std::nullopt;
    // Before the first idle event, or after input resumed, the idle time is 0 rather than unknown.
    if (!m_idleSince.isValid())
        return 0;
    // For example, an idle event 3400 ms ago gives (1000 + 3400) / 1000 = 4 seconds.
    return int((NotifyAfterMs + m_idleSince.elapsed()) / 1000);
}

// Takes what has arrived, never waits for more.
void WaylandIdleTime::readEvents() const
{
    if (m_failed)
        return;
    while (wl_display_prepare_read(m_display) != 0) {
        if (wl_display_dispatch_pending(m_display) < 0)
            return lose();
    }
    if (wl_display_read_events(m_display) < 0 || wl_display_dispatch_pending(m_display) < 0)
        lose();
}

// The compositor closed the connection (it ended or restarts) or broke it;
// the socket now reads as ready for good, so it is no longer watched.
void WaylandIdleTime::lose() const
{
    m_failed = true;
    m_idleSince.invalidate();
    if (m_readable)
        m_readable->setEnabled(false);
    // A zero error code is reported as a closed connection.
    const int error = wl_display_get_error(m_display);
    qCInfo(lcWaylandIdle).noquote() << "the Wayland compositor's idle notifications ended:"
                                    << (error ? qt_error_string(error) : QStringLiteral("the connection closed"));
}

} // namespace quindo::platform
