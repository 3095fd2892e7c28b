#pragma once

#include "capture/annotation.h"
#include "capture/annotationhistory.h"

#include <QImage>
#include <QPointer>
#include <QWidget>

#include <memory>

class QLabel;
class QPlainTextEdit;

namespace quindo::capture {

class CapturePalette;
class CaptureToolbar;

// jietu: the borderless full-screen capture window of one screen. It shows
// the screen as it was when the capture began and lets the agent select a
// rectangle, mark it up, and send, save or leave.
class Jietu final : public QWidget
{
    Q_OBJECT

public:
    // selMode: drawing a new selection, or a selection exists.
    enum class SelectionMode { Draw, Move };
    // How a capture ended without sending or saving.
    enum class Ending { Left, Escape, RightClick, Closed };

    // `screenPicture` in device pixels with the screen's device-pixel
    // ratio; `geometry` is the screen's place on the desktop.
    Jietu(const QImage &screenPicture, const QRect &geometry, QWidget *parent = nullptr);
    ~Jietu() override;

    // Starts over on a new screen picture, as a window made for it would: a
    // window kept from one capture to the next keeps its window-system
    // resources, which are slow to make the first time.
    void begin(const QImage &screenPicture, const QRect &geometry);
    // Lets go of the screen picture once the capture is over and the window hidden.
    void release();

    // The selection in the window's device-independent pixels (Shape1).
    QRect selection() const { return m_selection; }
    SelectionMode selMode() const { return m_mode; }
    bool annotating() const { return bool(m_tool); }
    QString currentTool() const;
    const AnnotationHistory &history() const { return m_history; }
    // The selected part of the frozen screen with its marks, in device pixels.
    QImage selectedPicture() const;

    CaptureToolbar *Picture1() const { return m_toolbar; }
    CapturePalette *Picture2() const { return m_palette; }
    QPlainTextEdit *TextEdit() const { return m_textEdit; }
    QLabel *LblPos() const { return m_sizeLabel; }
    QLabel *lblInfo() const { return m_colourLabel; }
    bool frameShown() const { return m_frameShown; }

    // Toolbar actions, also reached by the buttons.
    void chooseTool(int button);
    void undo();
    void redo();

    // A right click outside the capture windows (on the main window): it
    // drops the selection as a right click on it does (true), or, with no
    // selection here, does nothing (false).
    bool dropSelection();

Q_SIGNALS:
    // "发送截图" or a double click inside the selection.
    void sendRequested(const QImage &picture);
    // "保存".
    void saveRequested(const QImage &picture);
    void ended(Ending how);

protected:
    void paintEvent(QPaintEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;
    // Enter, undo and redo in the text box.
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void toolbarClicked(int index);
    void placeToolbar();
    void placePalette();
    void placeLabels();
    void showLabels(bool shown);
    void backToSelecting();
    void commitStroke(QPointF end);
    // What was typed becomes a mark once the agent leaves the text box;
    // false when no text box was open.
    bool commitText();
    void discardText();
    void finish(Ending how);
    void requestSend();
    QPointF heldInside(QPointF point) const;
    bool strictlyInside(QPointF point) const;

    AnnotationHistory m_history;
    QRect m_selection;
    SelectionMode m_mode = SelectionMode::Draw;
    QPoint m_anchor; // anchorX, anchorY
    QPoint m_press; // pressX, pressY
    QRect m_pressRect; // pressRect
    bool m_rightDown = false;
    bool m_resetDone = false;
    std::unique_ptr<CaptureTool> m_tool; // annotating while set
    int m_lastButton = -1;
    bool m_stroking = false;
    QPointF m_strokeStart;
    std::unique_ptr<Annotation> m_preview;
    bool m_frameShown = false;
    bool m_finished = false;
    // The press that ended a text: its release does nothing more.
    bool m_swallowRelease = false;

    CaptureToolbar *m_toolbar = nullptr;
    CapturePalette *m_palette = nullptr;
    QPlainTextEdit *m_textEdit = nullptr;
    QLabel *m_sizeLabel = nullptr;
    QLabel *m_colourLabel = nullptr;
};

} // namespace quindo::capture
