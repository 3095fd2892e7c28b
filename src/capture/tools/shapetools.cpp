/*
 * Outline marks for the rectangle, ellipse and arrow tools. Each tool's make turns a stroke's two
 * points and colour into a ShapeMark, and one preview routine draws it both live on the window
 * and, through paint, into the picture. ArrowTool::barbs works out the arrowhead, and a null
 * result stops both make and drawing for a zero-length arrow.
 */
#include "shapetools.h"

#include <QPainter>

#include <cmath>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

enum class Shape { Rectangle, Ellipse, Arrow };

class ShapeMark final : public Annotation
{
public:
    ShapeMark(Shape shape, QPointF from, QPointF to, QColor colour)
        : m_shape(shape)
        , m_from(from)
        , m_to(to)
        , m_colour(colour)
    { }

    void paint(QImage &picture) const override
    {
        QPainter painter(&picture);
        preview(painter);
    }

    void preview(QPainter &painter) const override
    {
        painter.save();
        // Antialiasing is left off for rectangles so their 1 px lines land on whole pixels.
        painter.setRenderHint(QPainter::Antialiasing, m_shape != Shape::Rectangle);
        painter.setPen(QPen(m_colour, 1, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        painter.setBrush(Qt::NoBrush);
        // normalized() lets a stroke go in any direction: from (50,40) to (10,10) gives the box
        // (10,10, 40x30).
        const QRectF box = QRectF(m_from, m_to).normalized();
        switch (m_shape) {
        case Shape::Rectangle:
            painter.drawRect(box);
            break;
        case Shape::Ellipse:
            painter.drawEllipse(box);
            break;
        case Shape::Arrow:
            if (const auto ends = ArrowTool::barbs(m_from, m_to, ArrowTool::HeadLength)) {
                painter.drawLine(m_to, (*ends)[0]);
                painter.drawLine(m_to, (*ends)[1]);
                painter.drawLine(m_to, m_from);
            }
            break;
        }
        painter.restore();
    }

    // Holds no heap data, so the object's own size is its whole cost.
    qsizetype memoryBytes() const override { return sizeof(*this); }

private:
    Shape m_shape;
    QPointF m_from;
    QPointF m_to;
    QColor m_colour;
};

} // namespace

QString RectangleTool::tooltip() const
{
    return u"添加矩形"_s;
}

std::unique_ptr<Annotation> RectangleTool::make(QPointF from, QPointF to, const MarkStyle &style, const QString &) const
{
    return std::make_unique<ShapeMark>(Shape::Rectangle, from, to, style.colour);
}

QString EllipseTool::tooltip() const
{
    return u"添加椭圆"_s;
}

std::unique_ptr<Annotation> EllipseTool::make(QPointF from, QPointF to, const MarkStyle &style, const QString &) const
{
    return std::make_unique<ShapeMark>(Shape::Ellipse, from, to, style.colour);
}

QString ArrowTool::tooltip() const
{
    return u"添加箭头"_s;
}

std::unique_ptr<Annotation> ArrowTool::make(QPointF from, QPointF to, const MarkStyle &style, const QString &) const
{
    // Refuses an arrow whose two ends coincide.
    if (!barbs(from, to, HeadLength))
        return nullptr;
    return std::make_unique<ShapeMark>(Shape::Arrow, from, to, style.colour);
}

std::optional<std::array<QPointF, 2>> ArrowTool::barbs(QPointF from, QPointF to, qreal length)
{
    // u points back from the tip along the shaft; each barb is the unit of u plus or minus half
    // its perpendicular, times length.
    const qreal ux = from.x() - to.x();
    const qreal uy = from.y() - to.y();
    const qreal d = std::hypot(ux, uy);
    // Coinciding points have no direction, so there are no barbs.
    if (d <= 1e-10)
        return std::nullopt;
    // Example: from (0,0) to (10,0) with length 10 gives barbs at (0,5) and (0,-5), each at about
    // 26.6° to the shaft.
    return std::array<QPointF, 2>{ QPointF(to.x() + length * (ux + uy / 2) / d, to.y() + length * (uy - ux / 2) / d),
        QPointF(to.x() + length * (ux - uy / 2) / d, to.y() + length * (uy + ux / 2) / d) };
}

} // namespace quindo::capture
