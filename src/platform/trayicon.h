#pragma once

#include <QObject>
#include <QString>

class QMenu;

namespace quindo::platform {

// The pictures the notification-area icon can show.
enum class TrayImage {
    Online,      // ImageA
    Blank,       // ImageB: the dark phase of flashing
    Invisible,   // ImageC
    Telephone,   // ImageD
    NetworkDown, // ImageE
    Fans,        // ImageF: WeChat fans
    Away,        // ImageG
};

// Balloon kinds: information (1) or error (3).
enum class BalloonKind { Information = 1, Error = 3 };

// The client's icon in the notification area: TrayBalloon, TraySetIcon and
// TrayDelete, and the mouse events that bring the window back or open the
// tray menu.
class TrayIcon : public QObject
{
    Q_OBJECT

public:
    using QObject::QObject;
    ~TrayIcon() override = default;

    virtual bool exists() const = 0;
    // TrayBalloon: adds the icon on first use; shows the balloon when there
    // is a text (an empty text takes a showing balloon down).
    virtual void balloon(TrayImage image, const QString &tip, const QString &title, const QString &text,
                         BalloonKind kind, int timeoutMs) = 0;
    // TraySetIcon: the picture and the tip only.
    virtual void setIcon(TrayImage image, const QString &tip) = 0;
    // TrayDelete
    virtual void remove() = 0;
    virtual void setMenu(QMenu *menu) = 0;

    virtual TrayImage image() const = 0;
    virtual QString tip() const = 0;

Q_SIGNALS:
    void clicked();
    void doubleClicked();
    void menuRequested();
    void balloonClicked();
};

} // namespace quindo::platform
