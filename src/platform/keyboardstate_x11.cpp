/*
 * Reads Caps Lock from the core keyboard's XKB locked modifiers; without an X display, or when XKB
 * fails, the answer is unknown.
 */
#include "keyboardstate.h"

#include <QGuiApplication>

#include <X11/XKBlib.h>
#include <X11/Xlib.h>

namespace quindo::platform {

std::optional<bool> capsLockOn()
{
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    Display *display = x11 ? x11->display() : nullptr;
    if (!display)
        return std::nullopt;
    XkbStateRec state{};
    if (XkbGetState(display, XkbUseCoreKbd, &state) != Success)
        return std::nullopt;
    return (state.locked_mods & LockMask) != 0;
}

} // namespace quindo::platform
