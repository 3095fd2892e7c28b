/*
 * Works out where the small alert windows go and moves them there. cornerPlace reads the available
 * area, logical DPI and tray icon rectangle from ScreenMetrics, and turns the twip margins into
 * pixels through Twips. It then picks a corner, clamps the result with keepInside and only then
 * adds the vertical offset. TipCorner moves a widget to that global point and repaints it.
 * TipPlace first turns a child widget into a frameless topmost tool window, then hands over to
 * TipCorner.
 */
#include "tipplacement.h"

#include "windowkit/screenmetrics.h"
#include "windowkit/twips.h"

#include <QWidget>

namespace quindo::windowkit {

namespace {

// For example, wanted 1900, length 300 in an area starting at 0 with length 1920 gives qBound(0,
// 1900, 1620) = 1620, so the right edge touches the area's edge.
int keepInside(int wanted, int length, int areaStart, int areaLength)
{
    if (length >= areaLength)
        return areaStart;
    return qBound(areaStart, wanted, areaStart + areaLength - length);
}

// move() takes parent coordinates for a child and screen coordinates for a window, so a child's
// global point is first mapped through its parent. A parentless widget takes the global point as
// it is.
void moveToGlobal(QWidget *widget, const QPoint &global)
{
    QWidget *parent = widget->parentWidget();
    widget->move(widget->isWindow() || !parent ? global : parent->mapFromGlobal(global));
}

} // namespace

QPoint keepInside(const QPoint &wanted, const QSize &size, const QRect &area)
{
    return { keepInside(wanted.x(), size.width(), area.left(), area.width()),
        keepInside(wanted.y(), size.height(), area.top(), area.height()) };
}

QPoint cornerPlace(const QSize &size, const ScreenMetrics &screen, int offsetTwips)
{
    const QRect area = screen.availableGeometry();
    const qreal dpi = screen.logicalDpi();
    // At 96 dpi the right margin is 120 × 96 / 1440 = 8 px and the bottom margin is qRound(35.33)
    // = 35 px.
    const int sideMargin = Twips::toPixels(CornerRightMarginTwips, dpi);
    const int endMargin = Twips::toPixels(CornerBottomMarginTwips, dpi);
    // By the tray icon where the desktop tells its place (a panel at the
    // top or on the left): the corner nearest to it. Else the lower right.
    const QRect tray = screen.trayIconGeometry();
    // The 64 px grow lets a tray icon sitting on a panel just outside the available area still
    // count for this screen. An invalid or distant tray rectangle leaves both flags false.
    const bool known = tray.isValid() && tray.intersects(area.adjusted(-64, -64, 64, 64));
    const bool left = known && tray.center().x() < area.center().x();
    const bool top = known && tray.center().y() < area.center().y();
    const int x = left ? area.x() + sideMargin : area.x() + area.width() - size.width() - sideMargin;
    // At the top the card goes below whichever is lower, the tray's bottom edge or the area's top,
    // and uses the side margin rather than the bottom one.
    const int y = top ? qMax(area.y(), tray.bottom() + 1) + sideMargin
                      : area.y() + area.height() - size.height() - endMargin;
    return keepInside(QPoint(x, y), size, area) + QPoint(0, Twips::toPixels(offsetTwips, dpi));
}

void TipCorner(QWidget *picture, const ScreenMetrics &screen, int offsetTwips)
{
    if (!picture)
        return;
    moveToGlobal(picture, cornerPlace(picture->size(), screen, offsetTwips));
    picture->update();
}

void TipPlace(QWidget *picture, const ScreenMetrics &screen, QWidget *fadeCard)
{
    if (!picture)
        return;
    // Only the first call converts. A picture that is already a window skips straight to
    // placement.
    if (!picture->isWindow()) {
        // Becoming a window hides a widget; a shown card must stay shown.
        const bool shown = !picture->isHidden();
        const QPoint place = cornerPlace(picture->size(), screen);
        picture->setAttribute(Qt::WA_ShowWithoutActivating);
        // Changing the window flags hides the widget, which is why the shown state was saved first
        // and is restored below.
        picture->setWindowFlags(
            Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
        picture->move(place);
        if (shown)
            picture->show();
    }
    // The fade card goes transparent before the picture moves and is raised.
    if (fadeCard)
        fadeCard->setWindowOpacity(0.0);
    TipCorner(picture, screen, 0);
    // Raising a hidden window would bring nothing into view, so only a visible picture is lifted.
    if (picture->isVisible())
        picture->raise();
}

} // namespace quindo::windowkit
