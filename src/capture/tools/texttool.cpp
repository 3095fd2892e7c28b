/*
 * Marks for the text and pixelate tools, plus makeTool, which maps a ToolKind to a new tool.
 * TextMark draws its text into the picture from its top-left point, wrapping at the picture's
 * edge. PixelateMark replaces each block of its area with the block's average colour. Both makes
 * return null for input that would draw nothing: empty text, or an area under 1 px wide or high.
 */
#include "texttool.h"

#include "capture/tools/shapetools.h"

#include <QPainter>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

class TextMark final : public Annotation
{
public:
    TextMark(QPointF at, QString text, const MarkStyle &style)
        : m_at(at)
        , m_text(std::move(text))
        , m_style(style)
    { }

    void paint(QImage &picture) const override
    {
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::TextAntialiasing);
        QFont font = painter.font();
        font.setPointSize(m_style.fontPoints);
        painter.setFont(font);
        painter.setPen(m_style.colour);
        // The text box runs from the mark's point to the picture's far corner, so word wrap breaks
        // lines at the picture's right edge.
        const QRectF area(m_at, QSizeF(picture.deviceIndependentSize()) - QSizeF(m_at.x(), m_at.y()));
        painter.drawText(area, Qt::AlignLeft | Qt::AlignTop | Qt::TextWordWrap, m_text);
    }

    // Nothing to preview, since the live text box shows the text while it is typed.
    void preview(QPainter &) const override { }

    // Counts two bytes per UTF-16 unit of the text on top of the object.
    qsizetype memoryBytes() const override { return sizeof(*this) + m_text.size() * 2; }

private:
    QPointF m_at;
    QString m_text;
    MarkStyle m_style;
};

class PixelateMark final : public Annotation
{
public:
    explicit PixelateMark(QRectF area)
        : m_area(area)
    { }

    void paint(QImage &picture) const override
    {
        const qreal ratio = picture.devicePixelRatio();
        const QRect pixels
            = QRectF(m_area.topLeft() * ratio, m_area.size() * ratio).toAlignedRect().intersected(picture.rect());
        // The block size in device pixels is at least 1, so the loops below always advance.
        const int block = qMax(1, qRound(PixelateTool::Block * ratio));
        if (picture.format() != QImage::Format_RGB32 && picture.format() != QImage::Format_ARGB32)
            picture.convertTo(QImage::Format_RGB32);
        for (int top = pixels.top(); top <= pixels.bottom(); top += block) {
            for (int left = pixels.left(); left <= pixels.right(); left += block) {
                // Cells start at the area's top-left; those in the last row or column are cut down
                // to the area.
                const QRect cell = QRect(left, top, block, block).intersected(pixels);
                fillWithAverage(picture, cell);
            }
        }
    }

    void preview(QPainter &painter) const override
    {
        painter.save();
        painter.setPen(QPen(QColor(0x00, 0x7A, 0xEC), 1, Qt::DashLine));
        painter.setBrush(QColor(0x80, 0x80, 0x80, 90));
        painter.drawRect(m_area);
        painter.restore();
    }

    qsizetype memoryBytes() const override { return sizeof(*this); }

private:
    static void fillWithAverage(QImage &picture, const QRect &cell)
    {
        quint64 red = 0, green = 0, blue = 0;
        // Sums each channel over the cell; alpha is ignored, and the result is written back opaque
        // through qRgb.
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            const auto *line = reinterpret_cast<const QRgb *>(picture.constScanLine(y));
            for (int x = cell.left(); x <= cell.right(); ++x) {
                red += qRed(line[x]);
                green += qGreen(line[x]);
                blue += qBlue(line[x]);
            }
        }
        const quint64 count = quint64(cell.width()) * quint64(cell.height());
        // An empty cell has no average and is left as it is.
        if (count == 0)
            return;
        // Integer division rounds down: red values 10 and 21 in a 2x1 cell give 15.
        const QRgb average = qRgb(int(red / count), int(green / count), int(blue / count));
        for (int y = cell.top(); y <= cell.bottom(); ++y) {
            auto *line = reinterpret_cast<QRgb *>(picture.scanLine(y));
            std::fill(line + cell.left(), line + cell.right() + 1, average);
        }
    }

    QRectF m_area;
};

} // namespace

QString TextTool::tooltip() const
{
    return u"添加文字"_s;
}

std::unique_ptr<Annotation> TextTool::make(QPointF from, QPointF, const MarkStyle &style, const QString &text) const
{
    // Only fully empty text is refused here; the window drops whitespace-only text before calling.
    if (text.isEmpty())
        return nullptr;
    return std::make_unique<TextMark>(from, text, style);
}

QString PixelateTool::tooltip() const
{
    return u"打码"_s;
}

std::unique_ptr<Annotation> PixelateTool::make(QPointF from, QPointF to, const MarkStyle &, const QString &) const
{
    const QRectF area = QRectF(from, to).normalized();
    // An area under 1 px wide or high makes no mark.
    if (area.width() < 1 || area.height() < 1)
        return nullptr;
    return std::make_unique<PixelateMark>(area);
}

std::unique_ptr<CaptureTool> makeTool(ToolKind kind)
{
    switch (kind) {
    case ToolKind::Rectangle:
        return std::make_unique<RectangleTool>();
    case ToolKind::Ellipse:
        return std::make_unique<EllipseTool>();
    case ToolKind::Text:
        return std::make_unique<TextTool>();
    case ToolKind::Arrow:
        return std::make_unique<ArrowTool>();
    case ToolKind::Pixelate:
        return std::make_unique<PixelateTool>();
    }
    // Reached only for a value outside the enum's listed kinds.
    return nullptr;
}

} // namespace quindo::capture
