/*
 * Registers one function key as a Windows global hot key and emits pressed() when its WM_HOTKEY
 * message reaches the application's native event filter.
 */
#include "hotkey.h"

#include <QAbstractNativeEventFilter>
#include <QGuiApplication>

#include <qt_windows.h>

namespace quindo::platform {

namespace {

constexpr int HotKeyId = 1;

class WindowsHotKey final : public HotKey, public QAbstractNativeEventFilter
{
public:
    WindowsHotKey() { qGuiApp->installNativeEventFilter(this); }
    ~WindowsHotKey() override
    {
        release();
        if (qGuiApp)
            qGuiApp->removeNativeEventFilter(this);
    }

    bool grab(int number) override
    {
        release();
        // Registering without a window posts WM_HOTKEY to the thread's queue; F5, say, becomes
        // VK_F1 + 4. Release runs first, so a failure leaves no key held.
        if (number < 1 || number > 12 || !RegisterHotKey(nullptr, HotKeyId, 0, VK_F1 + (number - 1)))
            return false;
        m_number = number;
        return true;
    }

    void release() override
    {
        if (m_number)
            UnregisterHotKey(nullptr, HotKeyId);
        m_number = 0;
    }

    int grabbed() const override { return m_number; }

    bool nativeEventFilter(const QByteArray &eventType, void *message, qintptr *) override
    {
        const auto *msg = static_cast<const MSG *>(message);
        // Every registration uses id 1, so the id alone marks ours; returning true consumes the
        // message.
        if (eventType != "windows_generic_MSG" || msg->message != WM_HOTKEY || msg->wParam != HotKeyId)
            return false;
        Q_EMIT pressed();
        return true;
    }

private:
    int m_number = 0;
};

} // namespace

std::unique_ptr<HotKey> createHotKey()
{
    return std::make_unique<WindowsHotKey>();
}

} // namespace quindo::platform
