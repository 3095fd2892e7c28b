#pragma once

#include <QObject>
#include <QRect>
#include <QString>

class QMenu;

namespace quindo::platform {

// The pictures the notification-area icon can show.
enum class TrayImage {
    Online, // ImageA
    Blank, // ImageB: the dark phase of flashing
    Invisible, // ImageC
    Telephone, // ImageD
    NetworkDown, // ImageE
    Fans, // ImageF: WeChat fans
    Away, // ImageG
};

// Balloon kinds: information (1) or error (3).
enum class BalloonKind { Information = 1, Error = 3 };

// The client's icon in the notification area: TrayBalloon, TraySetIcon and
// TrayDelete, and the events the tray handler acts on.
//
// Balloons: a balloon() with a text puts a balloon up (replacing one that is
// up, which then ends without a signal of its own). Every balloon that went
// up ends with exactly one of balloonTimedOut(), balloonClicked() or
// balloonClosed(), also where the desktop shows no balloons at all, so marks
// kept while a balloon is up are always cleared again.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    virtual bool exists() const = 0;
    // Whether the desktop has a place for the icon: a system tray, or a
    // StatusNotifier host. Without one the window is kept in the task bar
    // rather than hidden, and balloons come as desktop notifications or the
    // client's own corner windows.
    virtual bool desktopHasTray() const = 0;
    // TrayBalloon: adds the icon on first use, sets picture and tip, and
    // shows the balloon when there is a text; an empty text takes a balloon
    // that is up down (balloonClosed).
    virtual void balloon(
        TrayImage image, const QString &tip, const QString &title, const QString &text, BalloonKind kind, int timeoutMs)
        = 0;
    // TraySetIcon: the picture and the tip only; a balloon that is up stays.
    virtual void setIcon(TrayImage image, const QString &tip) = 0;
    // A note of work under way ("正在同步微信粉丝 3,200/8,000") shown above
    // the tip until it is cleared with ""; the tip may change meanwhile.
    virtual void setWorkNote(const QString &note) = 0;
    // TrayDelete: removes the icon and takes a balloon down (balloonClosed).
    virtual void remove() = 0;
    // The tray menu. It is not opened by the icon itself: the tray handler
    // decides on a right click whether it opens (showMenu).
    virtual void setMenu(QMenu *menu) = 0;
    // Pops the menu up at the pointer; menuOpened() and menuClosed() follow.
    virtual void showMenu() = 0;

    virtual TrayImage image() const = 0;
    virtual QString tip() const = 0;
    virtual bool balloonUp() const = 0;
    // Where the desktop shows the icon; empty when it does not tell.
    virtual QRect geometry() const { return {}; }

Q_SIGNALS:
    // The pointer rests on the icon; repeated while it stays there.
    void hovered();
    // Left button on the icon.
    void clicked();
    void doubleClicked();
    // Right button on the icon.
    void menuRequested();
    void menuOpened();
    void menuClosed();
    void balloonShown();
    void balloonTimedOut();
    void balloonClicked();
    // A balloon went away without time-out or click (an empty balloon text,
    // the icon removed).
    void balloonClosed();
    // The desktop's notification area came (back): the icon has to be added
    // again (the shell's "TaskbarCreated").
    void trayRestarted();
};

} // namespace quindo::platform
