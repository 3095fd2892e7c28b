#pragma once

#include <QColor>
#include <QWidget>

#include <array>

class QComboBox;
class QToolButton;

namespace quindo::capture {

// Picture1: the capture's toolbar, shown below a finished selection. Its
// buttons keep the indices of Image2(0) to Image2(8); the pixelate button
// is 9.
class CaptureToolbar final : public QWidget
{
    Q_OBJECT

public:
    enum Button {
        Undo = 0, // "撤销"
        Send = 1, // "发送截图" (sends the capture and leaves)
        Save = 2, // "保存"
        Leave = 3, // "退出截屏"
        Arrow = 4, // "添加箭头"
        Text = 5, // "添加文字"
        Ellipse = 6, // "添加椭圆"
        Rectangle = 7, // "添加矩形"
        Redo = 8, // "重做"
        Pixelate = 9, // "打码"
        ButtonCount
    };

    explicit CaptureToolbar(QWidget *parent = nullptr);

    QToolButton *Image2(int index) const { return m_buttons.at(index); }

Q_SIGNALS:
    void buttonClicked(int index);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    std::array<QToolButton *, ButtonCount> m_buttons{};
};

// Picture2: the palette of a chosen tool: the colour area (PicColor) with
// the current colour Pcolor(16) and sixteen swatches, and the font area
// (PicFont) with the size list.
class CapturePalette final : public QWidget
{
    Q_OBJECT

public:
    static const std::array<QColor, 16> Swatches;

    explicit CapturePalette(QWidget *parent = nullptr);

    // The text tool shows the font area; the shape tools hide it and the
    // palette narrows.
    void showFontArea(bool shown, int toolbarWidth);

    QColor currentColour() const { return m_current; }
    void setCurrentColour(const QColor &colour);
    // Text1: the chosen size in points.
    int fontPoints() const;
    QComboBox *Combo1() const { return m_sizes; }
    QWidget *Pcolor(int index) const { return m_swatches.at(index); }
    QWidget *PicFont() const { return m_fontArea; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_current = QColor(0xFF, 0x00, 0x00);
    QWidget *m_colourArea = nullptr;
    QWidget *m_fontArea = nullptr;
    QWidget *m_currentSwatch = nullptr;
    QComboBox *m_sizes = nullptr;
    std::array<QWidget *, 17> m_swatches{};
};

} // namespace quindo::capture
