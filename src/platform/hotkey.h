#pragma once

#include <QObject>

#include <memory>

namespace quindo::platform {

// One global hot key, F1 to F12, that brings the window back from anywhere
// on the desktop.
class HotKey : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~HotKey() override = default;

    // RegHook: takes function key `number` (1 to 12) for the program,
    // replacing the one it had. False when the desktop refuses (another
    // program holds the key, or the desktop has no global keys). A desktop
    // that asks the agent first answers later: grabbed() tells.
    virtual bool grab(int number) = 0;
    // UnloadKey: gives the key back.
    virtual void release() = 0;
    virtual int grabbed() const = 0;
    // False where this desktop lets no program have a global key at all;
    // the option then says so.
    virtual bool desktopAllows() const { return true; }

Q_SIGNALS:
    void pressed();
};

// The desktop's global keys: an X11 key grab, RegisterHotKey on Windows,
// the desktop portal's global shortcuts on Wayland where it offers them;
// elsewhere a HotKey that always refuses (desktopAllows() false).
std::unique_ptr<HotKey> createHotKey();

} // namespace quindo::platform
