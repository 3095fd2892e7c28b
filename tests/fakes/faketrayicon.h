#pragma once

#include "platform/trayicon.h"

#include <QStringList>

#include <vector>

namespace quindo::fakes {

// A notification-area icon that records what it was asked. It keeps the
// balloon contract of TrayIcon: a balloon that went up ends once, through
// endBalloon() or by an empty balloon text or remove(). Tests raise the
// icon's other events by emitting its signals.
class FakeTrayIcon final : public platform::TrayIcon
{
public:
    struct Balloon
    {
        QString title;
        QString text;
        platform::BalloonKind kind = platform::BalloonKind::Information;
        int timeoutMs = 0;
        platform::TrayImage image = platform::TrayImage::Online;
        QString tip;
    };
    struct Look
    {
        platform::TrayImage image;
        QString tip;
    };

    bool present = false;
    platform::TrayImage shown = platform::TrayImage::Online;
    QString shownTip;
    QString workNote;
    std::vector<Balloon> balloons;
    // Every picture and tip set, by balloon() and setIcon() alike.
    std::vector<Look> looks;
    int removals = 0;
    int menuShows = 0;
    bool up = false;
    QMenu *menu = nullptr;

    bool exists() const override { return present; }
    // A desktop without a tray where false.
    bool hasTray = true;
    bool desktopHasTray() const override { return hasTray; }
    void balloon(platform::TrayImage image, const QString &tip, const QString &title, const QString &text,
        platform::BalloonKind kind, int timeoutMs) override
    {
        present = true;
        setIcon(image, tip);
        if (text.isEmpty()) {
            takeDown();
            return;
        }
        balloons.push_back({ title, text, kind, timeoutMs, image, tip });
        up = true;
    }
    void setIcon(platform::TrayImage image, const QString &tip) override
    {
        shown = image;
        shownTip = tip;
        looks.push_back({ image, tip });
    }
    void setWorkNote(const QString &note) override { workNote = note; }
    void remove() override
    {
        present = false;
        ++removals;
        takeDown();
    }
    void setMenu(QMenu *m) override { menu = m; }
    void showMenu() override { ++menuShows; }
    platform::TrayImage image() const override { return shown; }
    QString tip() const override { return shownTip; }
    bool balloonUp() const override { return up; }

    // The balloon that is up times out (or is clicked).
    void endBalloon(bool byClick = false)
    {
        if (!up)
            return;
        up = false;
        if (byClick)
            Q_EMIT balloonClicked();
        else
            Q_EMIT balloonTimedOut();
    }

private:
    void takeDown()
    {
        if (!up)
            return;
        up = false;
        Q_EMIT balloonClosed();
    }
};

} // namespace quindo::fakes
