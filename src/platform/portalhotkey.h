#pragma once

#include "hotkey.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusObjectPath>
#include <QList>
#include <QPointer>
#include <QVariantMap>

namespace quindo::platform {

// One shortcut as the global-shortcuts portal speaks of it: an id of the
// program's own and its properties ("description", "preferred_trigger",
// and from the desktop "trigger_description").
struct PortalShortcut
{
    QString id;
    QVariantMap properties;
};

QDBusArgument &operator<<(QDBusArgument &argument, const PortalShortcut &shortcut);
const QDBusArgument &operator>>(const QDBusArgument &argument, PortalShortcut &shortcut);

class PortalRequest;

// The hot key through the desktop portal's global shortcuts
// (org.freedesktop.portal.GlobalShortcuts), the way Wayland desktops let a
// program have a key pressed in other programs' windows. The desktop may
// ask the agent first, so grab() only asks: the key counts as grabbed once
// the desktop has bound it, and a refusal is logged. The key's presses come
// from the portal itself; the same signal sent by any other peer is
// ignored.
class PortalHotKey final : public HotKey
{
    Q_OBJECT

public:
    static inline const QString Service = QStringLiteral("org.freedesktop.portal.Desktop");
    static inline const QString Path = QStringLiteral("/org/freedesktop/portal/desktop");
    static inline const QString Interface = QStringLiteral("org.freedesktop.portal.GlobalShortcuts");
    static inline const QString SessionInterface = QStringLiteral("org.freedesktop.portal.Session");
    // The program's one shortcut, as the desktop's settings list it.
    static inline const QString ShortcutId = QStringLiteral("open-main-window");

    explicit PortalHotKey(const QDBusConnection &bus, QObject *parent = nullptr);
    ~PortalHotKey() override;

    // Whether the session's portal offers global shortcuts. Asks the bus
    // and waits at most `timeoutMs` for the answer.
    static bool offered(const QDBusConnection &bus, int timeoutMs = 1000);

    // Asks the desktop for function key `number`; true once asked. The
    // desktop binds it, or refuses, later.
    bool grab(int number) override;
    // Closes the portal session, which gives the key back.
    void release() override;
    // The key the desktop has bound; 0 while it is being asked or refused.
    int grabbed() const override { return m_number; }

private Q_SLOTS:
    void activated(const QDBusObjectPath &session, const QString &id, qulonglong timestamp, const QVariantMap &options);

private:
    void sessionCreated(uint code, const QVariantMap &results);
    void shortcutsBound(uint code, const QVariantMap &results);
    void requestDone();
    void giveUp(const QString &why);
    PortalRequest *ask(const QString &method, const QVariantList &arguments, QVariantMap options);

    QDBusConnection m_bus;
    QPointer<PortalRequest> m_request;
    QString m_session;
    int m_wanted = 0;
    int m_number = 0;
    int m_tokens = 0;
    bool m_listening = false;
};

} // namespace quindo::platform

Q_DECLARE_METATYPE(quindo::platform::PortalShortcut)
