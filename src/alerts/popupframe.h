#pragma once

#include <QDialog>
#include <QList>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <memory>

class QLabel;
class QPushButton;

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::alerts {

// What the client's own popups share: a borderless, topmost window without
// a taskbar button, 3900 x 1800 twips, with slightly rounded corners;
// controls placed at their design places in twips, so the popup keeps its
// proportions at every DPI; and an area that drags the window.
//
// Nothing here waits: a popup is shown and its answer comes back later.
class PopupFrame : public QDialog
{
    Q_OBJECT

public:
    static constexpr QSize SizeTwips{ 3900, 1800 };

    enum class Modality {
        Modal, // the program's other windows take no input while it shows
        Modeless,
    };

    ~PopupFrame() override;

    // A fixed screen for sizes and placement; by default the screen of the
    // popup's owner. Tests place popups on screens that do not exist.
    void setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen);
    std::shared_ptr<const windowkit::ScreenMetrics> screenMetrics() const;

    // td: lets the mouse move the window while its button is held.
    void td();

protected:
    // `cornerEllipse`: size in pixels of the ellipse whose arcs round the corners.
    PopupFrame(QWidget *owner, int cornerEllipse);

    QLabel *addLabel(const QRect &twips, Qt::Alignment alignment);
    QPushButton *addButton(const QString &text, const QRect &twips);
    // Presses inside `twips` drag the window; an area outside the popup drags nothing.
    void setDragArea(const QRect &twips);

    // Sizes the popup and its controls for the DPI of its screen.
    void relayout();
    // Moves the popup to `wanted`, kept inside the available area of its screen.
    void moveOnScreen(const QPoint &wanted);
    void showWith(Modality modality);
    // The first shown button becomes the default and takes the focus, or
    // the button preferred for this showing (a destructive question's "关闭").
    void resetDefaultButton();
    void preferDefaultOnce(QPushButton *button);
    // The popup grows by `pixels`: `growing` gets taller and the controls at
    // or below `belowTwips` move down. 0 puts the design back.
    void setGrowth(int pixels, QWidget *growing, int belowTwips);
    int growth() const { return m_growth; }
    // `wanted`, moved clear of the client's other popups that show now, so
    // that a question is never hidden under a newer popup.
    QPoint clearOfOtherPopups(const QPoint &wanted) const;
    qreal dpi() const;

    void showEvent(QShowEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;

private:
    struct Placed
    {
        QWidget *control;
        QRect twips;
    };

    void followScreenChanges();

    std::shared_ptr<const windowkit::ScreenMetrics> m_fixedScreen;
    QList<Placed> m_placed;
    QList<QPushButton *> m_buttons;
    QRect m_dragAreaTwips;
    int m_cornerEllipse;
    bool m_followingScreen = false;
    bool m_manualDrag = false;
    QPoint m_dragOffset;
    QPushButton *m_preferredDefault = nullptr;
    int m_growth = 0;
    QWidget *m_growing = nullptr;
    int m_growthBelowTwips = 0;
};

} // namespace quindo::alerts
