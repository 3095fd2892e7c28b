#pragma once

#include "alerts/alertcontext.h"
#include "platform/trayicon.h"

#include <QString>

#include <optional>

namespace quindo::alerts {

// Trayico: the operations on the notification-area icon that the alerts,
// start-up and the tray handler share, with the choice of the picture a
// balloon brings along.
class Trayico
{
public:
    Trayico(platform::TrayIcon &tray, AlertContext context);

    // TrayBalloon: adds the icon on first use, sets the picture of the
    // presence (or of the network down) with `title` as the tip, and shows
    // a balloon when `text` is not empty. Answers whether a balloon went up:
    // nothing is shown once the program exits.
    bool TrayBalloon(const QString &title, const QString &text, platform::BalloonKind kind, int timeoutMs);
    // TraySetIcon: picture and tip; nothing once the program exits.
    void TraySetIcon(platform::TrayImage image, const QString &tip);
    // TrayDelete
    void TrayDelete();

    platform::TrayIcon &icon() { return m_tray; }

    // The picture for a balloon: network down, else the presence; nullopt
    // keeps the picture shown (a presence code outside the three).
    static std::optional<platform::TrayImage> balloonImage(const QString &NetstatStr, const QString &YNOline);

    // dkqp: 1 while a balloon is up.
    int dkqp = 0;

private:
    bool exiting() const;

    platform::TrayIcon &m_tray;
    AlertContext m_context;
};

} // namespace quindo::alerts
