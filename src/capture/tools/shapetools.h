#pragma once

#include "capture/annotation.h"

#include <array>
#include <optional>

namespace quindo::capture {

// The rectangle tool ("添加矩形"): an outline, solid pen of width 1.
class RectangleTool final : public CaptureTool
{
public:
    ToolKind kind() const override { return ToolKind::Rectangle; }
    QString tooltip() const override;
    std::unique_ptr<Annotation> make(
        QPointF from, QPointF to, const MarkStyle &style, const QString &text = QString()) const override;
};

// The ellipse tool ("添加椭圆"): the ellipse in the stroke's rectangle.
class EllipseTool final : public CaptureTool
{
public:
    ToolKind kind() const override { return ToolKind::Ellipse; }
    QString tooltip() const override;
    std::unique_ptr<Annotation> make(
        QPointF from, QPointF to, const MarkStyle &style, const QString &text = QString()) const override;
};

// The arrow tool ("添加箭头"): a line with a head of length 10 at its end.
class ArrowTool final : public CaptureTool
{
public:
    static constexpr qreal HeadLength = 10;

    ToolKind kind() const override { return ToolKind::Arrow; }
    QString tooltip() const override;
    std::unique_ptr<Annotation> make(
        QPointF from, QPointF to, const MarkStyle &style, const QString &text = QString()) const override;

    // The two barb ends of an arrow from `from` to the tip `to`; nullopt
    // when the two points coincide (nothing is drawn then).
    static std::optional<std::array<QPointF, 2>> barbs(QPointF from, QPointF to, qreal length);
};

} // namespace quindo::capture
