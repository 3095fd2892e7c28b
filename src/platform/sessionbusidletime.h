#pragma once

#include "idletime.h"

#include <QDBusConnection>
#include <QElapsedTimer>
#include <QObject>

#include <memory>

namespace quindo::platform {

// The idle time a Wayland desktop keeps on the session bus: GNOME's idle
// monitor (org.gnome.Mutter.IdleMonitor) or the freedesktop screensaver's
// session idle time (KDE's, in milliseconds). Wayland shows programs no
// input but their own, so there the desktop has to tell.
//
// Asking never blocks: each look answers the last answer plus the time
// since it came, and asks again; until the first answer, and once the
// service fails, the idle time is unknown.
class SessionBusIdleTime final : public IdleTime
{
public:
    enum class Source { GnomeIdleMonitor, FreedesktopScreenSaver };

    SessionBusIdleTime(const QDBusConnection &bus, Source source);
    ~SessionBusIdleTime() override;

    std::optional<int> idleSeconds() const override;
    bool failed() const { return m_failed; }

    // The source this session offers, looked for in that order; nullopt
    // where it offers none. Waits for the bus (a moment, once at start).
    static std::optional<Source> find(const QDBusConnection &bus);
    static QString nameOf(Source source);

private:
    void ask() const;

    QDBusConnection m_bus;
    Source m_source;
    // Answers go to this object; gone with the idle time, they go nowhere.
    std::unique_ptr<QObject> m_answers;
    mutable std::optional<qint64> m_idleMs;
    mutable QElapsedTimer m_since;
    mutable bool m_asking = false;
    mutable bool m_failed = false;
};

} // namespace quindo::platform
