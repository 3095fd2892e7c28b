#pragma once

#include "capture/annotation.h"

namespace quindo::capture {

// The text tool ("添加文字"): the text box's text written at the box's
// place in the current colour and size.
class TextTool final : public CaptureTool
{
public:
    ToolKind kind() const override { return ToolKind::Text; }
    QString tooltip() const override;
    // `from` is the text box's top-left corner; `to` is not used.
    std::unique_ptr<Annotation> make(
        QPointF from, QPointF to, const MarkStyle &style, const QString &text = QString()) const override;
};

// The pixelate tool ("打码"): hides what lies in the stroke's rectangle
// under blocks of one colour each, before a capture of a customer's
// screen is sent.
class PixelateTool final : public CaptureTool
{
public:
    // Side of a block in device-independent pixels.
    static constexpr int Block = 10;

    ToolKind kind() const override { return ToolKind::Pixelate; }
    QString tooltip() const override;
    std::unique_ptr<Annotation> make(
        QPointF from, QPointF to, const MarkStyle &style, const QString &text = QString()) const override;
};

} // namespace quindo::capture
