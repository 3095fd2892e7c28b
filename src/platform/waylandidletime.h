#pragma once

#include "idletime.h"

#include <QByteArray>
#include <QElapsedTimer>

#include <cstdint>
#include <memory>

class QSocketNotifier;
struct wl_display;
struct wl_registry;
struct wl_seat;
struct ext_idle_notifier_v1;
struct ext_idle_notification_v1;

namespace quindo::platform {

// The idle time from a Wayland compositor that offers idle notifications
// (ext-idle-notify-v1), on a connection of its own: the seat's idleness is
// the same for every program. The compositor says when the seat has been
// still for NotifyAfterMs and when input comes again; the idle time is
// that moment plus the time since it was said, and nothing while input
// goes on. (A program that keeps the screen awake, a video for instance,
// keeps the seat from idling: such time counts as not idle.)
//
// The compositor's words are read as they come, and at each look, without
// blocking; once the compositor is gone the idle time is unknown.
class WaylandIdleTime final : public IdleTime
{
public:
    // The stillness after which the compositor speaks: the idle time is
    // exact to this, the idle rule's whole seconds.
    static constexpr int NotifyAfterMs = 1000;
    // How long connecting waits for the compositor to name its globals.
    static constexpr int AnswerTimeoutMs = 2000;

    // Connects to `display` (a socket name in XDG_RUNTIME_DIR or a path;
    // empty: the session's). Nothing where no compositor answers there in
    // time, or where it offers no seat or no idle notifications. Waits for
    // the compositor's answer (a moment, once at start).
    static std::unique_ptr<WaylandIdleTime> connect(const QByteArray &display = {});
    ~WaylandIdleTime() override;

    std::optional<int> idleSeconds() const override;
    // The compositor has gone or broke the connection.
    bool failed() const { return m_failed; }

private:
    WaylandIdleTime() = default;
    void readEvents() const;
    void lose() const;

    static void onGlobal(void *data, wl_registry *registry, uint32_t name, const char *interface, uint32_t version);
    static void onGlobalRemoved(void *data, wl_registry *registry, uint32_t name);
    static void onIdled(void *data, ext_idle_notification_v1 *notification);
    static void onResumed(void *data, ext_idle_notification_v1 *notification);

    wl_display *m_display = nullptr;
    wl_registry *m_registry = nullptr;
    wl_seat *m_seat = nullptr;
    ext_idle_notifier_v1 *m_notifier = nullptr;
    ext_idle_notification_v1 *m_notification = nullptr;
    std::unique_ptr<QSocketNotifier> m_readable;
    // Started when the compositor said idle; invalid while input goes on.
    mutable QElapsedTimer m_idleSince;
    mutable bool m_failed = false;
};

} // namespace quindo::platform
