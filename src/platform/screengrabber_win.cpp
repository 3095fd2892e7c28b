/*
 * Copies each screen on Windows through GDI into a bitmap whose memory the returned picture keeps,
 * freeing the bitmap when the last copy of the picture goes. If any screen fails, the whole
 * capture goes to the fallback grabber. createNativeScreenGrabber uses this only on Qt's "windows"
 * platform and otherwise hands the fallback back unchanged.
 */
#include "nativescreengrabber.h"

#include <QGuiApplication>
#include <QScreen>

#include <windows.h>

namespace quindo::platform {

namespace {

// Copies each screen from the desktop with GDI into a device-independent
// bitmap whose pixels the picture then keeps: 32-bit top-down rows of blue,
// green, red and an unused byte, which is QImage::Format_RGB32.
class GdiScreenGrabber final : public ScreenGrabber
{
public:
    explicit GdiScreenGrabber(std::unique_ptr<ScreenGrabber> fallback)
        : m_fallback(std::move(fallback))
    { }

    core::Result<QList<ScreenShot>> grabScreens() override
    {
        // The DC of the whole screen; each screen's device-pixel rectangle is read out of it.
        HDC desktop = GetDC(nullptr);
        if (!desktop)
            return m_fallback->grabScreens();
        QList<ScreenShot> shots;
        // One failed screen abandons the capture, so the shots never mix GDI pictures with the
        // fallback's.
        bool failed = false;
        for (QScreen *screen : QGuiApplication::screens()) {
            QImage picture = copyArea(desktop, devicePixelGeometry(*screen));
            if (picture.isNull()) {
                failed = true;
                break;
            }
            makeOpaque(picture);
            picture.setDevicePixelRatio(screen->devicePixelRatio());
            shots.append(ScreenShot{ screen, screen->geometry(), std::move(picture) });
        }
        // Released before falling back, so the DC is not held during the fallback's grab.
        ReleaseDC(nullptr, desktop);
        if (failed)
            return m_fallback->grabScreens();
        if (shots.isEmpty())
            return core::Error{ QStringLiteral("no-screen"), QStringLiteral("no screen could be read") };
        return shots;
    }

private:
    static QImage copyArea(HDC desktop, const QRect &pixels)
    {
        if (pixels.isEmpty())
            return {};
        BITMAPINFO info{};
        info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.bmiHeader.biWidth = pixels.width();
        // A negative height gives top-down rows, as QImage expects, with no flipping.
        info.bmiHeader.biHeight = -pixels.height(); // top-down rows
        info.bmiHeader.biPlanes = 1;
        info.bmiHeader.biBitCount = 32;
        info.bmiHeader.biCompression = BI_RGB;
        void *bits = nullptr;
        HBITMAP bitmap = CreateDIBSection(desktop, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bitmap)
            return {};
        if (!bits) {
            DeleteObject(bitmap);
            return {};
        }
        HDC memory = CreateCompatibleDC(desktop);
        // The old object is put back before DeleteDC, so the bitmap is not left selected in a DC
        // that is being deleted.
        const HGDIOBJ previous = memory ? SelectObject(memory, bitmap) : nullptr;
        // CAPTUREBLT: layered windows (popups, tooltips) are part of what the screen shows.
        const bool copied = memory
            && BitBlt(
                memory, 0, 0, pixels.width(), pixels.height(), desktop, pixels.x(), pixels.y(), SRCCOPY | CAPTUREBLT);
        if (memory) {
            SelectObject(memory, previous);
            DeleteDC(memory);
        }
        // Lets GDI finish writing the bits before the picture reads them directly.
        GdiFlush();
        if (!copied) {
            DeleteObject(bitmap);
            return {};
        }
        // No copy is made. Rows are width times 4 bytes (1920 pixels give 7680), already
        // DWORD-aligned, so there is no padding. The cleanup deletes the bitmap with the picture.
        return QImage(
            static_cast<uchar *>(bits), pixels.width(), pixels.height(), pixels.width() * 4, QImage::Format_RGB32,
            [](void *kept) { DeleteObject(static_cast<HBITMAP>(kept)); }, bitmap);
    }

    std::unique_ptr<ScreenGrabber> m_fallback;
};

} // namespace

std::unique_ptr<ScreenGrabber> createNativeScreenGrabber(std::unique_ptr<ScreenGrabber> fallback)
{
    if (QGuiApplication::platformName() != u"windows")
        return fallback;
    return std::make_unique<GdiScreenGrabber>(std::move(fallback));
}

} // namespace quindo::platform
