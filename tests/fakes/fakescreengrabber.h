#pragma once

#include "platform/screengrabber.h"

#include <QPainter>

namespace quindo::fakes {

// Screens the test paints; an error stands for a desktop that forbids grabs.
class FakeScreenGrabber final : public platform::ScreenGrabber
{
public:
    QList<platform::ScreenShot> shots;
    std::optional<core::Error> error;
    int grabs = 0;

    core::Result<QList<platform::ScreenShot>> grabScreens() override
    {
        ++grabs;
        if (error)
            return *error;
        return shots;
    }

    // A screen at `geometry` with a picture of a grid of coloured squares,
    // at the given device-pixel ratio.
    static platform::ScreenShot patterned(const QRect &geometry, qreal ratio = 1.0, QScreen *screen = nullptr)
    {
        QImage picture(geometry.size() * ratio, QImage::Format_RGB32);
        picture.setDevicePixelRatio(ratio);
        QPainter painter(&picture);
        for (int y = 0; y < geometry.height(); y += 40)
            for (int x = 0; x < geometry.width(); x += 40)
                painter.fillRect(x, y, 40, 40, QColor::fromHsv((x + y) % 360, 120, 230));
        painter.end();
        return platform::ScreenShot{ screen, geometry, picture };
    }
};

} // namespace quindo::fakes
