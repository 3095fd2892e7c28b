#pragma once

#include "desktopnotifications.h"
#include "trayicon.h"

#include <QIcon>
#include <QPointer>
#include <QRect>
#include <QSystemTrayIcon>
#include <QTimer>

#include <memory>

class QWidget;

namespace quindo::platform {

// The icon on QSystemTrayIcon, with pictures drawn at run time.
//
// What Qt does not report is built here: the pointer resting on the icon
// (its geometry against the pointer, polled), the balloon's time-out (an own
// timer, so every balloon ends even where the desktop shows none) and the
// desktop's tray coming back (isSystemTrayAvailable, polled). Where the
// platform's balloons render markup (X11 and the freedesktop hosts), the
// client draws the balloon itself, as plain text.
class QtTrayIcon final : public TrayIcon
{
    Q_OBJECT

public:
    struct Intervals
    {
        int pointerPollMs = 200; // pointer over the icon
        int trayWatchMs = 2000; // the desktop's tray gone or back
        int defaultBalloonMs = 10000; // a balloon asked for without a time-out
    };

    explicit QtTrayIcon(QObject *parent = nullptr);
    explicit QtTrayIcon(const Intervals &intervals, QObject *parent = nullptr);
    ~QtTrayIcon() override;

    bool exists() const override;
    bool desktopHasTray() const override;
    void balloon(TrayImage image, const QString &tip, const QString &title, const QString &text, BalloonKind kind,
        int timeoutMs) override;
    void setIcon(TrayImage image, const QString &tip) override;
    void setWorkNote(const QString &note) override;
    void remove() override;
    void setMenu(QMenu *menu) override;
    void showMenu() override;
    TrayImage image() const override { return m_image; }
    QString tip() const override { return m_tip; }
    bool balloonUp() const override { return m_balloonUp; }

    // The icon's place on the screen; empty while there is none or the
    // desktop does not tell.
    QRect geometry() const override;
    // The balloon the client draws itself while one is up; nullptr with
    // native balloons.
    QWidget *balloonWindow() const;
    // The tooltip as the desktop gets it: the work note above the tip.
    QString displayedTip() const;

    static QIcon picture(TrayImage image);
    // The text of the client's own balloon, with its breaks: addresses may
    // break after separators, a Chinese name with a number stays whole.
    static QString balloonText(const QString &text);

    // Where balloons go when the desktop has a notification service; the
    // client's own balloon stands in while none answers. On the freedesktop
    // desktops the session bus's service is used unless one is set here.
    void setNotifications(std::unique_ptr<DesktopNotifications> notifications);
    DesktopNotifications *notifications() const { return m_notifications.get(); }
    // The key of the desktop notification standing for the balloon; 0 when
    // the balloon is drawn here or none is up.
    quint64 notificationKey() const { return m_notificationKey; }

private:
    void ensureIcon();
    void applyIcon(TrayImage image, const QString &tip);
    void showBalloonWindow(const QString &title, const QString &text, BalloonKind kind);
    void endBalloon(void (TrayIcon::*signal)());
    void pollPointer();
    void watchTray();

    Intervals m_intervals;
    // Windows and macOS show tips and balloons as plain text themselves.
    const bool m_nativeTexts;
    std::unique_ptr<QSystemTrayIcon> m_icon;
    QPointer<QMenu> m_menu;
    TrayImage m_image = TrayImage::Online;
    QString m_tip;
    QString m_workNote;
    bool m_balloonUp = false;
    quint64 m_balloonSerial = 0;
    QPointer<QWidget> m_balloonWindow;
    std::unique_ptr<DesktopNotifications> m_notifications;
    quint64 m_notificationKey = 0;
    struct Shown
    {
        QString title;
        QString text;
        BalloonKind kind = BalloonKind::Information;
    } m_shown;
    QTimer m_balloonTimer;
    QTimer m_pointerTimer;
    QTimer m_trayTimer;
    bool m_trayAvailable = false;
    bool m_noTrayLogged = false;
};

} // namespace quindo::platform
