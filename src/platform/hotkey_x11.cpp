/*
 * Picks a global hot-key source for X11 and Wayland and implements the X11 one: a passive grab of
 * a function key on the root window, seen through Qt's native event filter, plus a HotKey that
 * refuses every grab.
 */
#include "hotkey.h"

#include <QAbstractNativeEventFilter>
#ifdef QUINDO_DBUS
#include "portalhotkey.h"
#include "waylandsession.h"
#endif

#include <QGuiApplication>
#include <QLoggingCategory>

#include <X11/Xlib.h>
#include <X11/keysym.h>
#include <xcb/xcb.h>

namespace quindo::platform {

Q_LOGGING_CATEGORY(lcHotKey, "quindo.platform.hotkey", QtInfoMsg)

namespace {

// The grab must hold whatever Caps Lock and Num Lock are doing.
constexpr unsigned int LockModifiers[] = {0, LockMask, Mod2Mask, LockMask | Mod2Mask};

// Set by the error handler, which as a plain callback can reach no object; grab() clears it before
// each attempt.
bool grabFailed = false;

int recordGrabFailure(Display *, XErrorEvent *error)
{
    // BadAccess from XGrabKey means another client holds the key; other errors are swallowed
    // without a mark.
    if (error->error_code == BadAccess)
        grabFailed = true;
    return 0;
}

class X11HotKey final : public HotKey, public QAbstractNativeEventFilter
{
public:
    explicit X11HotKey(Display *display) : m_display(display) { qGuiApp->installNativeEventFilter(this); }
    ~X11HotKey() override
    {
        release();
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }

    bool grab(int number) override
    {
        release();
        if (number < 1 || number > 12)
            return false;
        const KeyCode code = XKeysymToKeycode(m_display, XK_F1 + (number - 1));
        if (code == 0)
            return false;
        grabFailed = false;
        // X errors arrive late: this sync drains earlier requests' errors under the old handler,
        // and the sync after the grabs collects theirs under ours before it is restored.
        XSync(m_display, False);
        const auto previous = XSetErrorHandler(recordGrabFailure);
        // One grab per Caps Lock and Num Lock combination, four in all, since X matches modifiers
        // exactly.
        for (unsigned int modifiers : LockModifiers)
            XGrabKey(m_display, code, modifiers, DefaultRootWindow(m_display), True, GrabModeAsync, GrabModeAsync);
        XSync(m_display, False);
        XSetErrorHandler(previous);
        if (grabFailed) {
            qCInfo(lcHotKey) << "another program holds F" << number << "; the hot key is off";
            // Some of the four grabs may have succeeded; they are undone so no partial grab stays.
            ungrab(code);
            return false;
        }
        m_code = code;
        m_number = number;
        return true;
    }

    void release() override
    {
        if (m_code)
            ungrab(m_code);
        m_code = 0;
        m_number = 0;
    }

    int grabbed() const override { return m_number; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        if (!m_code || eventType != "xcb_generic_event_t")
            return false;
        const auto *event = static_cast<const xcb_generic_event_t *>(message);
        // The top bit marks events sent by another client; it is masked off so those presses count
        // too.
        if ((event->response_type & ~0x80) != XCB_KEY_PRESS)
            return false;
        const auto *press = static_cast<const xcb_key_press_event_t *>(message);
        // The grabs differ only in lock modifiers, so the key code alone decides.
        if (press->detail != m_code)
            return false;
        Q_EMIT pressed();
        return true;
    }

private:
    void ungrab(KeyCode code)
    {
        for (unsigned int modifiers : LockModifiers)
            XUngrabKey(m_display, code, modifiers, DefaultRootWindow(m_display));
        XFlush(m_display);
    }

    Display *m_display;
    KeyCode m_code = 0;
    int m_number = 0;
};

class NoHotKey final : public HotKey
{
public:
    bool grab(int) override { return false; }
    void release() override { }
    int grabbed() const override { return 0; }
    bool desktopAllows() const override { return false; }
};

} // namespace

std::unique_ptr<HotKey> createHotKey()
{
#ifdef QUINDO_DBUS
    // Wayland gives programs no keys pressed in other programs' windows.
    if (isWaylandSession()) {
        // A Qt X11 platform inside a Wayland session (XWayland) falls through to the X grab.
        if (QGuiApplication::platformName() != u"xcb") {
            // Unless the desktop hands them out through its portal.
            if (PortalHotKey::offered(QDBusConnection::sessionBus())) {
                qCInfo(lcHotKey) << "the hot key goes through the desktop's global-shortcuts portal";
                return std::make_unique<PortalHotKey>(QDBusConnection::sessionBus());
            }
            qCInfo(lcHotKey) << "this desktop does not allow global keys; the hot key is off";
            return std::make_unique<NoHotKey>();
        }
    }
#endif
    // Without an X display the HotKey refuses every grab.
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    if (x11 && x11->display())
        return std::make_unique<X11HotKey>(x11->display());
    qCInfo(lcHotKey) << "this desktop has no global keys; the hot key is off";
    return std::make_unique<NoHotKey>();
}

} // namespace quindo::platform
