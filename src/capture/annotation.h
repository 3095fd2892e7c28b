#pragma once

#include <QColor>
#include <QImage>
#include <QPointF>
#include <QString>

#include <memory>

class QPainter;

namespace quindo::capture {

// How a new mark looks: the current colour (Pcolor(16)) and, for text, the
// font size in points (Text1).
struct MarkStyle
{
    QColor colour = QColor(0xFF, 0x00, 0x00);
    int fontPoints = 11;
};

// One committed mark on the frozen screen. Places are in the capture
// window's device-independent pixels; painting follows the picture's
// device-pixel ratio. A mark keeps its shape, not pixels, so the undo
// history stays small.
class Annotation
{
public:
    virtual ~Annotation() = default;
    virtual void paint(QImage &picture) const = 0;
    // The mark drawn over the window while its stroke is under way.
    virtual void preview(QPainter &painter) const = 0;
    // What the mark holds in memory, for the history's account.
    virtual qsizetype memoryBytes() const = 0;
};

// The tools of the toolbar.
enum class ToolKind { Rectangle, Ellipse, Text, Arrow, Pixelate };

// One annotation tool: makes the mark of a stroke from `from` to `to`.
class CaptureTool
{
public:
    virtual ~CaptureTool() = default;
    virtual ToolKind kind() const = 0;
    // The toolbar button's tooltip, which the window also keeps as the
    // current tool's name.
    virtual QString tooltip() const = 0;
    // The mark of a stroke; `text` is the text box's text for the text tool.
    // nullptr when the stroke makes no mark.
    virtual std::unique_ptr<Annotation> make(
        QPointF from, QPointF to, const MarkStyle &style, const QString &text = QString()) const = 0;
};

std::unique_ptr<CaptureTool> makeTool(ToolKind kind);

} // namespace quindo::capture
