/*
 * Implements the shared popup base. Controls are recorded with their twips rectangles, and
 * relayout() turns them into pixels whenever the DPI may have changed: at construction, on a new
 * fixed screen, on growth, on show and when the native window moves to another screen. Size and
 * DPI come from the fixed ScreenMetrics when one is set, otherwise from the owner's screen.
 * Showing goes through showWith(), which resets the default button, and the placement helpers keep
 * the popup inside the available area and off other visible PopupFrames. Dragging uses the system
 * move where the platform offers one, otherwise the mouse handlers.
 */
#include "popupframe.h"

#include "windowkit/elidedlabel.h"
#include "windowkit/qtscreenmetrics.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"

#include <QApplication>
#include <QCursor>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPushButton>
#include <QWindow>

namespace quindo::alerts {

PopupFrame::PopupFrame(QWidget *owner, int cornerEllipse)
    : QDialog(owner, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
    , m_cornerEllipse(cornerEllipse)
{
    setSizeGripEnabled(false);
    // Runs before any control is added, so here it only fixes the design size.
    relayout();
}

PopupFrame::~PopupFrame() = default;

void PopupFrame::setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen)
{
    m_fixedScreen = std::move(screen);
    relayout();
}

std::shared_ptr<const windowkit::ScreenMetrics> PopupFrame::screenMetrics() const
{
    if (m_fixedScreen)
        return m_fixedScreen;
    const QWidget *owner = parentWidget();
    // Without a fixed screen, each call builds new metrics, so callers get the screen where the
    // owner (or the popup itself) is now.
    return std::make_shared<windowkit::QtScreenMetrics>(windowkit::QtScreenMetrics::of(owner ? owner : this));
}

qreal PopupFrame::dpi() const
{
    return screenMetrics()->logicalDpi();
}

QLabel *PopupFrame::addLabel(const QRect &twips, Qt::Alignment alignment)
{
    // Texts come from the page and from callers; none of them is markup. A
    // text longer than its place ends in "…" and shows whole as a tooltip.
    auto *label = new windowkit::ElidedLabel(this);
    label->setTextInteractionFlags(Qt::NoTextInteraction);
    label->setAlignment(alignment);
    // Recorded so that every later relayout places the label again from its twips.
    m_placed.append({ label, twips });
    label->setGeometry(windowkit::Twips::toPixels(twips, dpi()));
    return label;
}

QPushButton *PopupFrame::addButton(const QString &text, const QRect &twips)
{
    auto *button = new QPushButton(text, this);
    m_buttons.append(button);
    m_placed.append({ button, twips });
    button->setGeometry(windowkit::Twips::toPixels(twips, dpi()));
    return button;
}

void PopupFrame::setDragArea(const QRect &twips)
{
    m_dragAreaTwips = twips;
}

void PopupFrame::setGrowth(int pixels, QWidget *growing, int belowTwips)
{
    // Negative growth counts as none.
    m_growth = qMax(0, pixels);
    m_growing = growing;
    m_growthBelowTwips = belowTwips;
    relayout();
}

void PopupFrame::relayout()
{
    const qreal screenDpi = dpi();
    // A fixed size: the user cannot resize the popup, and only the growth changes its height.
    setFixedSize(windowkit::Twips::toPixels(SizeTwips, screenDpi) + QSize(0, m_growth));
    for (const Placed &placed : std::as_const(m_placed)) {
        QRect place = windowkit::Twips::toPixels(placed.twips, screenDpi);
        // The growing control is stretched and never also moved. For example, with growth 30 and
        // belowTwips 1200, a control whose top is 1200 moves down 30 pixels and one at 1199 stays.
        if (m_growth > 0 && placed.control == m_growing)
            place.setHeight(place.height() + m_growth);
        else if (m_growth > 0 && placed.twips.top() >= m_growthBelowTwips)
            place.translate(0, m_growth);
        placed.control->setGeometry(place);
        // The lines a label has room for, in its font at this DPI.
        if (auto *label = qobject_cast<windowkit::ElidedLabel *>(placed.control))
            label->setMaximumLines(qMax(1, label->height() / qMax(1, label->fontMetrics().lineSpacing())));
    }
}

void PopupFrame::resetDefaultButton()
{
    // Each showing starts afresh: Enter means the first shown button and
    // Escape closes (the second button's meaning), whatever was used last.
    QPushButton *first = nullptr;
    for (QPushButton *button : std::as_const(m_buttons)) {
        button->setDefault(false);
        if (!first && !button->isHidden())
            first = button;
    }
    // The preference lasts one showing, since exchange clears it. A hidden preferred button falls
    // back to the first shown one.
    if (QPushButton *preferred = std::exchange(m_preferredDefault, nullptr); preferred && !preferred->isHidden())
        first = preferred;
    if (first) {
        first->setDefault(true);
        first->setFocus(Qt::OtherFocusReason);
    }
}

void PopupFrame::preferDefaultOnce(QPushButton *button)
{
    m_preferredDefault = button;
}

QPoint PopupFrame::clearOfOtherPopups(const QPoint &wanted) const
{
    const QRect area = screenMetrics()->availableGeometry();
    constexpr int Gap = 6;
    QRect place(wanted, size());
    // A few rounds: each move may land on another popup.
    for (int round = 0; round < 4; ++round) {
        const PopupFrame *covered = nullptr;
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            const auto *other = qobject_cast<const PopupFrame *>(widget);
            if (other && other != this && other->isVisible() && other->frameGeometry().intersects(place)) {
                covered = other;
                break;
            }
        }
        if (!covered)
            break;
        const QRect other = covered->frameGeometry();
        // Below the other popup where the screen has room, else above it.
        if (other.bottom() + Gap + place.height() <= area.bottom())
            place.moveTop(other.bottom() + Gap);
        else
            place.moveBottom(other.top() - Gap);
    }
    return windowkit::keepInside(place.topLeft(), size(), area);
}

void PopupFrame::moveOnScreen(const QPoint &wanted)
{
    move(windowkit::keepInside(wanted, size(), screenMetrics()->availableGeometry()));
}

void PopupFrame::showWith(Modality modality)
{
    const Qt::WindowModality wanted = modality == Modality::Modal ? Qt::ApplicationModal : Qt::NonModal;
    // Qt applies a modality only when the window is shown.
    if (isVisible() && windowModality() != wanted)
        hide();
    setWindowModality(wanted);
    resetDefaultButton();
    show();
    raise();
    activateWindow();
}

void PopupFrame::followScreenChanges()
{
    // windowHandle() exists only once the native window is made, so this waits for a show. The
    // flag keeps it to one connection.
    if (m_followingScreen || !windowHandle())
        return;
    m_followingScreen = true;
    connect(windowHandle(), &QWindow::screenChanged, this, [this] { relayout(); });
}

void PopupFrame::showEvent(QShowEvent *event)
{
    relayout();
    followScreenChanges();
    QDialog::showEvent(event);
}

void PopupFrame::resizeEvent(QResizeEvent *event)
{
    QPainterPath outline;
    const qreal radius = m_cornerEllipse / 2.0;
    outline.addRoundedRect(QRectF(rect()), radius, radius);
    // The mask clips the window to the rounded outline. It depends on the size, so it is rebuilt
    // on each resize; the radius is half the ellipse.
    setMask(QRegion(outline.toFillPolygon().toPolygon()));
    QDialog::resizeEvent(event);
}

void PopupFrame::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 0, 0, height());
    fill.setColorAt(0, palette().color(QPalette::Base));
    fill.setColorAt(1, palette().color(QPalette::Window));
    painter.fillRect(rect(), fill);
    const qreal radius = m_cornerEllipse / 2.0;
    painter.setPen(QPen(palette().color(QPalette::Mid), 1));
    // The half-pixel inset puts the 1-pixel border on whole pixels just inside the mask.
    painter.drawRoundedRect(QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5), radius, radius);
}

void PopupFrame::td()
{
    // The window manager moves the window best; platforms without a system
    // move fall back to following the mouse here.
    if (QWindow *window = windowHandle(); window && window->startSystemMove())
        return;
    m_manualDrag = true;
    m_dragOffset = QCursor::pos() - frameGeometry().topLeft();
}

void PopupFrame::mousePressEvent(QMouseEvent *event)
{
    // Converted at the current DPI on each press, so the drag area follows DPI changes like the
    // controls do.
    const QRect dragArea = windowkit::Twips::toPixels(m_dragAreaTwips, dpi());
    if (event->button() == Qt::LeftButton && dragArea.contains(event->position().toPoint())) {
        td();
        event->accept();
        return;
    }
    QDialog::mousePressEvent(event);
}

void PopupFrame::mouseMoveEvent(QMouseEvent *event)
{
    if (m_manualDrag && (event->buttons() & Qt::LeftButton)) {
        move(event->globalPosition().toPoint() - m_dragOffset);
        event->accept();
        return;
    }
    QDialog::mouseMoveEvent(event);
}

void PopupFrame::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends a manual drag, whichever button it is.
    m_manualDrag = false;
    QDialog::mouseReleaseEvent(event);
}

} // namespace quindo::alerts
