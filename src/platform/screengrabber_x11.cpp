#include "nativescreengrabber.h"

#include <QGuiApplication>
#include <QLoggingCategory>
#include <QScreen>

#include <X11/Xlib.h>
#include <cstdlib>
#include <memory>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

namespace quindo::platform {

Q_LOGGING_CATEGORY(lcGrab, "quindo.platform.screengrabber", QtInfoMsg)

namespace {

// Memory shared with the X server. Memory is slow to touch the first time
// (each page faults in, in the X server and here) and the X server is slow
// to attach a segment, so once made, one segment stays attached and is used
// again by the next capture once the pictures of the last one are gone. The
// pictures hold it; it goes with the last of them.
class SharedSegment
{
public:
    static std::shared_ptr<SharedSegment> create(size_t bytes)
    {
        const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
        if (id < 0)
            return nullptr;
        void *memory = shmat(id, nullptr, 0);
        // Gone once both sides have let go of it, even if the program does
        // not end cleanly; Linux still lets the X server attach it.
        shmctl(id, IPC_RMID, nullptr);
        if (memory == reinterpret_cast<void *>(-1))
            return nullptr;
        return std::shared_ptr<SharedSegment>(new SharedSegment(id, static_cast<uchar *>(memory), bytes));
    }
    ~SharedSegment() { shmdt(m_memory); }
    SharedSegment(const SharedSegment &) = delete;
    SharedSegment &operator=(const SharedSegment &) = delete;

    int id() const { return m_id; }
    uchar *memory() const { return m_memory; }
    size_t size() const { return m_bytes; }

private:
    SharedSegment(int id, uchar *memory, size_t bytes)
        : m_id(id)
        , m_memory(memory)
        , m_bytes(bytes)
    { }

    int m_id;
    uchar *m_memory;
    size_t m_bytes;
};

// Reads the root window straight into the pictures. Through shared memory
// the X server writes the pixels where the pictures keep them; without it
// (an X server on another machine) they come in the reply, which the picture
// then keeps. Either way nothing is copied or converted on this side: the
// root's pixels must already be laid out as QImage::Format_RGB32.
class X11ScreenGrabber final : public ScreenGrabber
{
public:
    X11ScreenGrabber(xcb_connection_t *connection, const xcb_screen_t &root, bool sharedMemory,
        std::unique_ptr<ScreenGrabber> fallback)
        : m_connection(connection)
        , m_root(root.root)
        , m_rootSize(root.width_in_pixels, root.height_in_pixels)
        , m_fallback(std::move(fallback))
        , m_sharedMemory(sharedMemory)
    { }

    ~X11ScreenGrabber() override
    {
        // The connection goes with the application.
        if (m_segment && qGuiApp) {
            xcb_shm_detach(m_connection, m_segmentName);
            xcb_flush(m_connection);
        }
    }

    core::Result<QList<ScreenShot>> grabScreens() override
    {
        // The segment is made at the first capture, not at the start: the
        // client's start and its memory stay as they are for agents who
        // never capture. Later captures use it again.
        if (m_sharedMemory && !m_segment && !attachSegment(screenBytes()))
            m_sharedMemory = false;
        const QList<QScreen *> screens = QGuiApplication::screens();
        // While the pictures of another capture hold the segment, this grab
        // comes in replies; a segment too small for the screens is replaced.
        const bool unused = m_segment && m_segment.use_count() == 1;
        if (const size_t bytes = screenBytes(); unused && m_segment->size() < bytes)
            attachSegment(bytes);
        // Held by the pictures from now on.
        const std::shared_ptr<SharedSegment> segment = unused ? m_segment : nullptr;
        QList<ScreenShot> shots;
        size_t offset = 0;
        for (QScreen *screen : screens) {
            const QRect pixels = devicePixels(screen);
            if (pixels.isEmpty())
                continue;
            QImage picture = segment ? grabShared(pixels, segment, offset) : QImage();
            if (picture.isNull())
                picture = grabInReply(pixels);
            if (picture.isNull()) {
                qCInfo(lcGrab) << "the X server did not hand out the screen; Qt reads it";
                return m_fallback->grabScreens();
            }
            offset += size_t(picture.sizeInBytes());
            makeOpaque(picture);
            picture.setDevicePixelRatio(screen->devicePixelRatio());
            shots.append(ScreenShot{ screen, screen->geometry(), std::move(picture) });
        }
        if (shots.isEmpty())
            return core::Error{ QStringLiteral("no-screen"), QStringLiteral("no screen could be read") };
        return shots;
    }

private:
    QRect devicePixels(const QScreen *screen) const
    {
        return screen ? devicePixelGeometry(*screen).intersected(QRect(QPoint(0, 0), m_rootSize)) : QRect();
    }

    size_t screenBytes() const
    {
        size_t bytes = 0;
        for (const QScreen *screen : QGuiApplication::screens()) {
            const QRect pixels = devicePixels(screen);
            bytes += size_t(pixels.width()) * size_t(pixels.height()) * 4;
        }
        return bytes;
    }

    // A new segment for all screens, attached in place of the last one.
    bool attachSegment(size_t bytes)
    {
        auto segment = SharedSegment::create(bytes);
        if (!segment)
            return false;
        if (m_segment)
            xcb_shm_detach(m_connection, m_segmentName);
        m_segment = std::move(segment);
        m_segmentName = xcb_generate_id(m_connection);
        // Not waited for: a failure shows in the first grab's reply.
        xcb_shm_attach(m_connection, m_segmentName, m_segment->id(), false);
        return true;
    }

    xcb_shm_get_image_cookie_t shmGetImage(const QRect &pixels, size_t offset)
    {
        return xcb_shm_get_image(m_connection, m_root, int16_t(pixels.x()), int16_t(pixels.y()),
            uint16_t(pixels.width()), uint16_t(pixels.height()), ~0u, XCB_IMAGE_FORMAT_Z_PIXMAP, m_segmentName,
            uint32_t(offset));
    }

    QImage grabShared(const QRect &pixels, const std::shared_ptr<SharedSegment> &segment, size_t offset)
    {
        const size_t bytes = size_t(pixels.width()) * size_t(pixels.height()) * 4;
        if (offset + bytes > segment->size())
            return {};
        xcb_generic_error_t *error = nullptr;
        xcb_shm_get_image_reply_t *reply = xcb_shm_get_image_reply(m_connection, shmGetImage(pixels, offset), &error);
        const bool whole = reply && reply->size >= bytes;
        std::free(reply);
        if (error) {
            // The X server cannot reach this machine's memory: replies from now on.
            std::free(error);
            m_segment.reset();
            m_sharedMemory = false;
        }
        if (!whole)
            return {};
        return QImage(
            segment->memory() + offset, pixels.width(), pixels.height(), pixels.width() * 4, QImage::Format_RGB32,
            [](void *holder) { delete static_cast<std::shared_ptr<SharedSegment> *>(holder); },
            new std::shared_ptr<SharedSegment>(segment));
    }

    QImage grabInReply(const QRect &pixels)
    {
        xcb_get_image_reply_t *reply = xcb_get_image_reply(m_connection,
            xcb_get_image(m_connection, XCB_IMAGE_FORMAT_Z_PIXMAP, m_root, int16_t(pixels.x()), int16_t(pixels.y()),
                uint16_t(pixels.width()), uint16_t(pixels.height()), ~0u),
            nullptr);
        if (!reply)
            return {};
        if (xcb_get_image_data_length(reply) < qint64(pixels.width()) * pixels.height() * 4) {
            std::free(reply);
            return {};
        }
        return QImage(
            xcb_get_image_data(reply), pixels.width(), pixels.height(), pixels.width() * 4, QImage::Format_RGB32,
            [](void *kept) { std::free(kept); }, reply);
    }

    xcb_connection_t *m_connection;
    xcb_window_t m_root;
    QSize m_rootSize;
    std::unique_ptr<ScreenGrabber> m_fallback;
    std::shared_ptr<SharedSegment> m_segment;
    xcb_shm_seg_t m_segmentName = 0;
    bool m_sharedMemory;
};

// The root of the X screen the program was started on.
const xcb_screen_t *defaultRoot(xcb_connection_t *connection, Display *display)
{
    xcb_screen_iterator_t roots = xcb_setup_roots_iterator(xcb_get_setup(connection));
    for (int number = XDefaultScreen(display); roots.rem && number > 0; --number)
        xcb_screen_next(&roots);
    return roots.rem ? roots.data : nullptr;
}

// True when the root's pixels are 32-bit words of 0x??RRGGBB in this
// machine's byte order, which is QImage::Format_RGB32.
bool rootIsRgb32(xcb_connection_t *connection, const xcb_screen_t &root)
{
    const xcb_setup_t *setup = xcb_get_setup(connection);
    const uint8_t hostOrder
        = QSysInfo::ByteOrder == QSysInfo::LittleEndian ? XCB_IMAGE_ORDER_LSB_FIRST : XCB_IMAGE_ORDER_MSB_FIRST;
    if (setup->image_byte_order != hostOrder || (root.root_depth != 24 && root.root_depth != 32))
        return false;
    bool wordPerPixel = false;
    for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
        if (formats.data->depth == root.root_depth)
            wordPerPixel = formats.data->bits_per_pixel == 32 && formats.data->scanline_pad == 32;
    if (!wordPerPixel)
        return false;
    for (auto depths = xcb_screen_allowed_depths_iterator(&root); depths.rem; xcb_depth_next(&depths)) {
        for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals)) {
            const xcb_visualtype_t &visual = *visuals.data;
            if (visual.visual_id == root.root_visual)
                return visual.red_mask == 0xff0000u && visual.green_mask == 0xff00u && visual.blue_mask == 0xffu;
        }
    }
    return false;
}

bool hasSharedMemory(xcb_connection_t *connection)
{
    const xcb_query_extension_reply_t *extension = xcb_get_extension_data(connection, &xcb_shm_id);
    return extension && extension->present;
}

} // namespace

std::unique_ptr<ScreenGrabber> createNativeScreenGrabber(std::unique_ptr<ScreenGrabber> fallback)
{
    if (QGuiApplication::platformName() != u"xcb")
        return fallback;
    const auto *x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    xcb_connection_t *connection = x11 ? x11->connection() : nullptr;
    const xcb_screen_t *root = connection && x11->display() ? defaultRoot(connection, x11->display()) : nullptr;
    if (!root || !rootIsRgb32(connection, *root)) {
        qCInfo(lcGrab) << "the X screen's pixel layout is not the usual one; Qt reads the screen";
        return fallback;
    }
    return std::make_unique<X11ScreenGrabber>(connection, *root, hasSharedMemory(connection), std::move(fallback));
}

} // namespace quindo::platform
