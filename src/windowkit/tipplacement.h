#pragma once

#include <QPoint>
#include <QRect>
#include <QSize>

class QWidget;

namespace quindo::windowkit {

class ScreenMetrics;

// Placement of the small alert windows (tip cards, the conversation prompt)
// at the lower right corner of the screen's available area, above the taskbar.

// Distance of the corner place from the right and bottom edges.
inline constexpr int CornerRightMarginTwips = 120;
inline constexpr int CornerBottomMarginTwips = 530;

// Top-left for a window of `size` at `wanted`, moved just enough to lie
// inside `area`. Where the window is larger than the area, it starts at the
// area's left or top edge, so its own top-left part, which holds its title
// and first controls, stays visible.
QPoint keepInside(const QPoint &wanted, const QSize &size, const QRect &area);

// The corner place of a window of `size`, `offsetTwips` lower. The place
// itself is kept inside the available area; the offset is applied as asked,
// so a caller can still move a card out of sight on purpose.
QPoint cornerPlace(const QSize &size, const ScreenMetrics &screen, int offsetTwips = 0);

// TipCorner: moves `picture` to its corner place plus `offsetTwips`,
// keeping its size, and repaints it.
void TipCorner(QWidget *picture, const ScreenMetrics &screen, int offsetTwips);

// TipPlace: on first use turns `picture`, a child of its form, into a
// topmost tool window of its own (no taskbar button, never takes focus); it
// stays owned by the form and goes with it. `fadeCard`, when given, becomes
// fully transparent so its own fade-in can start from nothing. The picture
// then goes to its corner place and is repainted.
void TipPlace(QWidget *picture, const ScreenMetrics &screen, QWidget *fadeCard = nullptr);

} // namespace quindo::windowkit
