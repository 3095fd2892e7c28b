/*
 * Detects an X11 compositing manager by asking the X server, over the application's own xcb
 * connection, whether any window owns the _NET_WM_CM_S selection of the default screen. Each xcb
 * reply is held in a unique pointer that releases it with std::free, since xcb allocates replies
 * with malloc.
 */
#include "desktopcompositing.h"

#include <QByteArray>
#include <QGuiApplication>

#include <X11/Xlib.h>
#include <cstdlib>
#include <memory>
#include <xcb/xcb.h>

namespace quindo::alerts::detail {

namespace {

struct FreeReply
{
    void operator()(void *reply) const { std::free(reply); }
};

template<typename Reply> using ReplyPtr = std::unique_ptr<Reply, FreeReply>;

} // namespace

bool x11CompositorRunning()
{
    // Without a GUI application, or under a platform plugin with no X11 connection, the answer is
    // false.
    if (!qGuiApp)
        return false;
    auto *x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection())
        return false;
    xcb_connection_t *connection = x11->connection();
    // A compositing manager announces itself by owning _NET_WM_CM_S<screen>.
    const int screen = x11->display() ? DefaultScreen(x11->display()) : 0;
    const QByteArray name = QByteArray("_NET_WM_CM_S").append(QByteArray::number(screen));
    // only_if_exists is 1, so an atom no client ever created comes back as XCB_ATOM_NONE rather
    // than being made.
    const ReplyPtr<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(
        connection, xcb_intern_atom(connection, 1, uint16_t(name.size()), name.constData()), nullptr));
    if (!atom || atom->atom == XCB_ATOM_NONE)
        return false;
    const ReplyPtr<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, atom->atom), nullptr));
    return owner && owner->owner != XCB_WINDOW_NONE;
}

} // namespace quindo::alerts::detail
