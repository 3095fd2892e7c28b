/*
 * Builds the capture's toolbar and the palette of the chosen tool as widgets it paints itself.
 * CaptureToolbar places ten tool buttons from the Places table, each with a glyph drawn by
 * QPainter and cached for the run. It forwards every click as buttonClicked with the button's enum
 * value. CapturePalette holds a size list and a colour area: sixteen fixed swatches plus a
 * disabled swatch showing the current colour. Clicking a swatch copies its colour into the current
 * one, and showFontArea switches between the text tool's layout and the narrower shape layout.
 */
#include "capturetoolbar.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QEvent>
#include <QPainter>
#include <QPainterPath>
#include <QToolButton>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

const QColor Background(0xDE, 0xEE, 0xFF);
const QColor Outline(0x80, 0x80, 0xFF);
const QColor Ink(0x33, 0x33, 0x33);
constexpr int ButtonSide = 22;

struct ButtonPlace
{
    int index;
    const char16_t *tooltip;
    int left; // device-independent pixels
};

// Left to right, with the separators after the tools and before "退出截屏".
constexpr ButtonPlace Places[] = {
    { CaptureToolbar::Rectangle, u"添加矩形", 6 },
    { CaptureToolbar::Ellipse, u"添加椭圆", 31 },
    { CaptureToolbar::Text, u"添加文字", 56 },
    { CaptureToolbar::Arrow, u"添加箭头", 81 },
    { CaptureToolbar::Pixelate, u"打码", 106 },
    { CaptureToolbar::Undo, u"撤销", 138 },
    { CaptureToolbar::Redo, u"重做", 163 },
    { CaptureToolbar::Save, u"保存", 188 },
    { CaptureToolbar::Leave, u"退出截屏", 224 },
    { CaptureToolbar::Send, u"发送截图", 249 },
};
// Each separator sits midway in its gap. The pixelate button ends at 106 + 22 = 128 and undo
// starts at 138, giving 133; save ends at 210 and leave starts at 224, giving 217.
constexpr int Separators[] = { 133, 217 };
// The send button ends at 249 + 22 = 271, leaving a margin inside the 276-pixel bar; buttons sit
// at y 2, so 2 + 22 + 2 = 26 is the height.
constexpr int ToolbarWidth = 276;
constexpr int ToolbarHeight = 26;

void drawGlyph(QPainter &p, int index, const QRectF &r)
{
    p.setPen(QPen(Ink, 1.4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    // In the 22-pixel square this leaves a 12 by 10 box, used by the rectangle, ellipse, save and
    // leave glyphs.
    const QRectF box = r.adjusted(5, 6, -5, -6);
    switch (index) {
    case CaptureToolbar::Rectangle:
        p.drawRect(box);
        break;
    case CaptureToolbar::Ellipse:
        p.drawEllipse(box);
        break;
    case CaptureToolbar::Text: {
        QFont font = p.font();
        font.setPixelSize(15);
        font.setBold(true);
        p.setFont(font);
        p.drawText(r, Qt::AlignCenter, u"A"_s);
        break;
    }
    case CaptureToolbar::Arrow: {
        const QPointF tip(r.right() - 5, r.top() + 5);
        p.drawLine(QPointF(r.left() + 5, r.bottom() - 5), tip);
        p.drawLine(tip, tip + QPointF(-6, 0));
        p.drawLine(tip, tip + QPointF(0, 6));
        break;
    }
    case CaptureToolbar::Pixelate:
        // A 3 by 3 checkerboard of 4-pixel cells from (5, 5) to (17, 17), dark where x + y is
        // even.
        for (int y = 0; y < 3; ++y)
            for (int x = 0; x < 3; ++x)
                p.fillRect(QRectF(r.left() + 5 + x * 4, r.top() + 5 + y * 4, 4, 4),
                    (x + y) % 2 ? QColor(0x99, 0x99, 0x99) : Ink);
        break;
    case CaptureToolbar::Undo:
    case CaptureToolbar::Redo: {
        const bool undo = index == CaptureToolbar::Undo;
        QPainterPath path;
        // Undo starts its arc at 150 degrees and sweeps 240 degrees clockwise; redo mirrors it
        // from 30 degrees counter-clockwise. The arrowhead strokes start from the arc's starting
        // point.
        const QRectF arc = r.adjusted(6, 7, -6, -4);
        path.arcMoveTo(arc, undo ? 150 : 30);
        path.arcTo(arc, undo ? 150 : 30, undo ? -240 : 240);
        p.drawPath(path);
        const QPointF end = path.pointAtPercent(0);
        p.drawLine(end, end + QPointF(undo ? 0 : 0, -4));
        p.drawLine(end, end + QPointF(undo ? 4 : -4, 0));
        break;
    }
    case CaptureToolbar::Save:
        p.drawRect(box.adjusted(0, -1, 0, 1));
        p.fillRect(QRectF(box.left() + 3, box.top() - 1, box.width() - 6, 4), Ink);
        break;
    case CaptureToolbar::Leave:
        p.setPen(QPen(QColor(0xC0, 0x00, 0x00), 2, Qt::SolidLine, Qt::RoundCap));
        p.drawLine(box.topLeft(), box.bottomRight());
        p.drawLine(box.topRight(), box.bottomLeft());
        break;
    case CaptureToolbar::Send:
        p.setPen(QPen(QColor(0x00, 0x80, 0x00), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p.drawPolyline(QPolygonF({ QPointF(r.left() + 5, r.center().y()), QPointF(r.center().x() - 1, r.bottom() - 6),
            QPointF(r.right() - 4, r.top() + 6) }));
        break;
    default:
        break;
    }
}

QIcon drawGlyphIcon(int index)
{
    QIcon icon;
    // Two pixmaps, 22 and 44 device pixels, so QIcon can pick the sharp one on a screen with a
    // device pixel ratio of 2.
    for (const qreal ratio : { 1.0, 2.0 }) {
        QPixmap pixmap(QSize(ButtonSide, ButtonSide) * ratio);
        pixmap.setDevicePixelRatio(ratio);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        painter.setRenderHint(QPainter::Antialiasing);
        drawGlyph(painter, index, QRectF(0, 0, ButtonSide, ButtonSide));
        painter.end();
        icon.addPixmap(pixmap);
    }
    return icon;
}

// Drawn once per run: a capture must show its window quickly.
QIcon glyphIcon(int index)
{
    // One slot per Button value, and a null slot means the glyph is not drawn yet; the index must
    // be below ButtonCount, as operator[] does not check it.
    static std::array<QIcon, CaptureToolbar::ButtonCount> icons;
    if (icons[index].isNull())
        icons[index] = drawGlyphIcon(index);
    return icons[index];
}

// A colour swatch: its colour, and a border while the mouse is over it.
class Swatch final : public QAbstractButton
{
public:
    Swatch(const QColor &colour, int side, QWidget *parent)
        : QAbstractButton(parent)
        , m_colour(colour)
    {
        setFixedSize(side, side);
        // WA_Hover repaints the swatch when the mouse enters or leaves, so underMouse() in
        // paintEvent switches the frame.
        setAttribute(Qt::WA_Hover);
        setCursor(Qt::ArrowCursor);
    }
    QColor colour() const { return m_colour; }
    void setColour(const QColor &colour)
    {
        m_colour = colour;
        update();
    }

protected:
    void paintEvent(QPaintEvent *) override
    {
        QPainter painter(this);
        painter.fillRect(rect(), m_colour);
        painter.setPen(underMouse() ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
        if (underMouse()) {
            painter.setPen(Qt::black);
            painter.drawRect(rect().adjusted(1, 1, -2, -2));
        }
    }

private:
    QColor m_colour;
};

} // namespace

CaptureToolbar::CaptureToolbar(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(ToolbarWidth, ToolbarHeight);
    setCursor(Qt::ArrowCursor);
    for (const ButtonPlace &place : Places) {
        auto *button = new QToolButton(this);
        button->setAutoRaise(true);
        button->setToolTip(QString::fromUtf16(place.tooltip));
        button->setIcon(glyphIcon(place.index));
        button->setIconSize(QSize(ButtonSide, ButtonSide));
        button->setGeometry(place.left, 2, ButtonSide, ButtonSide);
        // Checkable: arrow, text, ellipse and rectangle (4 to 7) and pixelate (9); undo, redo,
        // save, leave and send are plain clicks.
        button->setCheckable((place.index >= Arrow && place.index <= Rectangle) || place.index == Pixelate);
        connect(button, &QToolButton::clicked, this, [this, index = place.index] { Q_EMIT buttonClicked(index); });
        // Stored by Button value, not table order, so Image2(index) matches the enum.
        m_buttons[place.index] = button;
    }
}

void CaptureToolbar::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    painter.setPen(Outline);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
    painter.setPen(QColor(0xA0, 0xB0, 0xD0));
    for (const int x : Separators)
        painter.drawLine(x, 4, x, height() - 5);
}

const std::array<QColor, 16> CapturePalette::Swatches
    = { QColor(0x00, 0x00, 0x00), QColor(0x80, 0x80, 0x80), QColor(0xC0, 0x00, 0x00), QColor(0xC0, 0xC0, 0x00),
          QColor(0x00, 0x80, 0x00), QColor(0x00, 0x00, 0x80), QColor(0x80, 0x00, 0x80), QColor(0x00, 0x80, 0x80),
          QColor(0xFF, 0xFF, 0xFF), QColor(0xC0, 0xC0, 0xC0), QColor(0xFF, 0x00, 0x00), QColor(0xFF, 0xFF, 0x00),
          QColor(0x00, 0xFF, 0x00), QColor(0x00, 0x00, 0xFF), QColor(0xFF, 0x00, 0xFF), QColor(0x00, 0xFF, 0xFF) };

CapturePalette::CapturePalette(QWidget *parent)
    : QWidget(parent)
{
    setFixedSize(ToolbarWidth, 37);
    setCursor(Qt::ArrowCursor);

    m_fontArea = new QWidget(this);
    m_fontArea->setGeometry(4, 4, 70, 29);
    m_sizes = new QComboBox(m_fontArea);
    for (const char16_t *size : { u"6", u"8", u"9", u"10", u"11", u"12", u"14", u"18", u"20" })
        m_sizes->addItem(QString::fromUtf16(size));
    m_sizes->setCurrentText(u"11"_s);
    m_sizes->setToolTip(u"字号"_s);
    m_sizes->setGeometry(0, 3, 66, 23);

    m_colourArea = new QWidget(this);
    m_colourArea->setGeometry(79, 4, 160, 29);
    auto *current = new Swatch(m_current, 28, m_colourArea);
    current->move(0, 0);
    // Disabled, so it only shows the colour and never emits clicked.
    current->setEnabled(false);
    m_currentSwatch = current;
    // Slot 16 is the current colour; slots 0 to 15 follow Swatches order.
    m_swatches[16] = current;
    for (int i = 0; i < 16; ++i) {
        auto *swatch = new Swatch(Swatches[i], 13, m_colourArea);
        // Two rows of eight 13-pixel swatches on a 15-pixel pitch, right of the 28-pixel current
        // swatch; swatch 9 lands at (47, 15).
        swatch->move(32 + (i % 8) * 15, (i / 8) * 15);
        connect(swatch, &QAbstractButton::clicked, this, [this, swatch] { setCurrentColour(swatch->colour()); });
        m_swatches[i] = swatch;
    }
}

void CapturePalette::showFontArea(bool shown, int toolbarWidth)
{
    m_fontArea->setVisible(shown);
    // Without the font area the colour area moves to the font area's left edge, 4, so the width
    // becomes 4 + 156 = 160; with it the palette takes the toolbar's width.
    m_colourArea->move(shown ? 79 : m_fontArea->x(), 4);
    // The colour area is 150 pixels wide; the shape tools' palette holds it alone.
    setFixedWidth(shown ? toolbarWidth : m_colourArea->x() + 156);
    update();
}

void CapturePalette::setCurrentColour(const QColor &colour)
{
    m_current = colour;
    // m_currentSwatch always holds the Swatch made in the constructor, so the cast matches its
    // real type.
    static_cast<Swatch *>(m_currentSwatch)->setColour(colour);
}

int CapturePalette::fontPoints() const
{
    // QString::toInt yields 0 for text that is not a number; the list offers only whole sizes from
    // 6 to 20.
    return m_sizes->currentText().toInt();
}

void CapturePalette::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), Background);
    painter.setPen(Outline);
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quindo::capture
