#pragma once

#include "platform/trayicon.h"

#include <QStringList>

namespace quindo::fakes {

// A notification-area icon that records what it was asked.
class FakeTrayIcon final : public platform::TrayIcon
{
public:
    struct Balloon
    {
        QString title;
        QString text;
    };

    bool present = false;
    platform::TrayImage shown = platform::TrayImage::Online;
    QString shownTip;
    std::vector<Balloon> balloons;
    int removals = 0;
    QMenu *menu = nullptr;

    bool exists() const override { return present; }
    void balloon(platform::TrayImage image, const QString &tip, const QString &title, const QString &text,
                 platform::BalloonKind, int) override
    {
        present = true;
        setIcon(image, tip);
        if (!text.isEmpty())
            balloons.push_back({title, text});
    }
    void setIcon(platform::TrayImage image, const QString &tip) override
    {
        shown = image;
        shownTip = tip;
    }
    void remove() override
    {
        present = false;
        ++removals;
    }
    void setMenu(QMenu *m) override { menu = m; }
    platform::TrayImage image() const override { return shown; }
    QString tip() const override { return shownTip; }
};

} // namespace quindo::fakes
