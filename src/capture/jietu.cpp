/*
 * Full-screen capture window that paints a frozen screen picture and drives a selection state
 * machine from mouse and key events. In Draw mode a left drag makes the selection. Its release
 * switches to Move mode and shows the toolbar, and in Move mode a drag moves the selection. Once
 * the toolbar sets m_tool, presses strictly inside the selection start strokes: each move rebuilds
 * m_preview, and each release pushes a mark into m_history, whose current image is what gets
 * painted and cut out. The text tool instead opens a QPlainTextEdit, whose text becomes a mark in
 * commitText. m_finished latches after the first send or ending signal and blocks further mouse
 * input until begin() resets everything for reuse.
 */
#include "jietu.h"

#include "capturetoolbar.h"
#include "tools/texttool.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QKeyEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QPlainTextEdit>
#include <QToolButton>

namespace quindo::capture {

using namespace Qt::StringLiterals;

namespace {

// Pen colour of the selection frame; the labels' style sheet and the pixelate preview use the same
// value.
const QColor FrameColour(0x00, 0x7A, 0xEC);
// Over the frozen screen outside the selection: the screen is a still picture now.
const QColor Dimming(0, 0, 0, 110);
// Starting width of a new text box; the textChanged handler resizes it to its longest line
// afterwards.
constexpr int TextBoxWidth = 375;

// Any index not listed below, the Rectangle button included, gives the rectangle tool.
ToolKind toolOfButton(int button)
{
    switch (button) {
    case CaptureToolbar::Ellipse:
        return ToolKind::Ellipse;
    case CaptureToolbar::Text:
        return ToolKind::Text;
    case CaptureToolbar::Arrow:
        return ToolKind::Arrow;
    case CaptureToolbar::Pixelate:
        return ToolKind::Pixelate;
    default:
        return ToolKind::Rectangle;
    }
}

// The size and colour read-outs start hidden; showLabels shows them during a selection drag.
QLabel *makeLabel(QWidget *parent)
{
    auto *label = new QLabel(parent);
    QFont font = label->font();
    font.setPointSizeF(10.5);
    label->setFont(font);
    label->setStyleSheet(u"color: #007AEC; background: rgba(255,255,255,200); padding: 0 2px;"_s);
    label->hide();
    return label;
}

bool isUndoKey(const QKeyEvent *event)
{
    return event->matches(QKeySequence::Undo);
}

bool isRedoKey(const QKeyEvent *event)
{
    // Ctrl+Y and Ctrl+Shift+Z on every desktop, whatever its own redo key.
    const auto modifiers = event->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier | Qt::AltModifier);
    return event->matches(QKeySequence::Redo) || (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier)
        || (event->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
}

// Shift+Enter is not matched, so the text box keeps it and inserts a line break; plain Enter
// commits the text.
bool isEnterKey(const QKeyEvent *event)
{
    return (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter)
        && !(event->modifiers() & Qt::ShiftModifier);
}

} // namespace

Jietu::Jietu(const QImage &screenPicture, const QRect &geometry, QWidget *parent)
    : QWidget(parent, Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
{
    // The window outlives a close, so begin() can reuse it for the next capture.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The frozen screen covers every pixel: no background to clear first.
    setAttribute(Qt::WA_OpaquePaintEvent);
    setAttribute(Qt::WA_NoSystemBackground);
    setWindowTitle(u"截屏"_s);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    begin(screenPicture, geometry);
}

// Resets every piece of per-capture state, m_finished included, so a reused window accepts input
// again.
void Jietu::begin(const QImage &screenPicture, const QRect &geometry)
{
    m_history.reset(screenPicture);
    m_selection = QRect();
    m_mode = SelectionMode::Draw;
    m_anchor = m_press = QPoint();
    m_pressRect = QRect();
    m_rightDown = m_resetDone = m_stroking = m_frameShown = m_finished = m_swallowRelease = false;
    m_tool.reset();
    m_lastButton = -1;
    m_preview.reset();
    setGeometry(geometry);
    setCursor(Qt::CrossCursor);

    // The last capture's controls go with their state.
    delete m_toolbar;
    delete m_palette;
    delete m_textEdit;
    delete m_sizeLabel;
    delete m_colourLabel;
    // Fresh controls each time; deleting the null pointers of the first call does nothing.
    m_toolbar = new CaptureToolbar(this);
    m_toolbar->hide();
    // Kept above the window's top edge until placeToolbar gives it a place.
    m_toolbar->move(0, -m_toolbar->height());
    connect(m_toolbar, &CaptureToolbar::buttonClicked, this, &Jietu::toolbarClicked);
    m_palette = new CapturePalette(this);
    m_palette->hide();
    m_textEdit = new QPlainTextEdit(this);
    m_textEdit->setFrameShape(QFrame::NoFrame);
    m_textEdit->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textEdit->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_textEdit->setStyleSheet(u"background: transparent;"_s);
    m_textEdit->hide();
    // eventFilter takes Enter, undo and redo from the box before it handles them itself.
    m_textEdit->installEventFilter(this);
    connect(m_textEdit, &QPlainTextEdit::textChanged, this, [this] {
        // The box grows with its text.
        int longest = 0;
        for (const QString &line : m_textEdit->toPlainText().split(u'\n'))
            longest = qMax(longest, m_textEdit->fontMetrics().horizontalAdvance(line));
        // Example: a longest line of 100 px gives a width of 120; an empty box stays at the
        // minimum of 30.
        m_textEdit->resize(qMax(longest + 20, 30), m_textEdit->height());
    });
    m_sizeLabel = makeLabel(this);
    m_sizeLabel->setText(u"宽X高"_s);
    m_colourLabel = makeLabel(this);
    update();
}

void Jietu::release()
{
    // Resetting the history to a null image lets go of the screen picture's memory.
    m_history.reset(QImage());
    m_preview.reset();
}

Jietu::~Jietu() = default;

QString Jietu::currentTool() const
{
    return m_tool ? m_tool->tooltip() : QString();
}

// Scales the logical selection by the picture's ratio: (10,20, 100x50) at 1.5 becomes (15,30,
// 150x75). toAlignedRect rounds outward, the result is clipped to the picture, and an empty result
// gives a null image.
QImage Jietu::selectedPicture() const
{
    const QImage &picture = m_history.current();
    const qreal ratio = picture.devicePixelRatio();
    const QRect pixels = QRectF(QPointF(m_selection.topLeft()) * ratio, QSizeF(m_selection.size()) * ratio)
                             .toAlignedRect()
                             .intersected(picture.rect());
    if (pixels.isEmpty())
        return {};
    QImage part = picture.copy(pixels);
    // Keeps the ratio so the part has the selection's logical size when shown.
    part.setDevicePixelRatio(ratio);
    return part;
}

// Points on the frame itself count as outside: with left 10 and width 100, x must lie strictly
// between 10 and 110.
bool Jietu::strictlyInside(QPointF point) const
{
    return point.x() > m_selection.left() && point.x() < m_selection.left() + m_selection.width()
        && point.y() > m_selection.top() && point.y() < m_selection.top() + m_selection.height();
}

// right() and bottom() are left + width - 1 and top + height - 1, so a clamped point is never past
// the last pixel.
QPointF Jietu::heldInside(QPointF point) const
{
    // The last pixel row and column inside, so an edge drawn there is in the picture.
    return QPointF(qBound<qreal>(m_selection.left(), point.x(), m_selection.right()),
        qBound<qreal>(m_selection.top(), point.y(), m_selection.bottom()));
}

void Jietu::paintEvent(QPaintEvent *event)
{
    QPainter painter(this);
    // Only the part that needs painting: a drag repaints often.
    const QImage &picture = m_history.current();
    const QRect area = event->rect();
    const qreal ratio = picture.devicePixelRatio();
    // The source rectangle is the dirty area scaled to device pixels: area (0,0, 200x100) at ratio
    // 2 reads (0,0, 400x200).
    painter.drawImage(QRectF(area), picture, QRectF(QPointF(area.topLeft()) * ratio, QSizeF(area.size()) * ratio));
    // Everything but the selection is dimmed, so that the agent sees at
    // once that the screen stands still.
    QRegion dimmed(rect());
    // Until the frame is shown, as right after a press in Draw mode, the whole screen is dimmed.
    if (m_frameShown && !m_selection.isEmpty())
        dimmed -= m_selection;
    for (const QRect &part : dimmed.intersected(area))
        painter.fillRect(part, Dimming);
    // The stroke in progress is drawn over the dimming and under the frame.
    if (m_preview)
        m_preview->preview(painter);
    if (m_frameShown && !m_selection.isEmpty()) {
        painter.setPen(QPen(FrameColour, 1));
        painter.setBrush(Qt::NoBrush);
        // The half-pixel inset puts the 1 px pen on the selection's outermost pixels, not across
        // its edge.
        painter.drawRect(QRectF(m_selection).adjusted(0.5, 0.5, -0.5, -0.5));
    }
}

void Jietu::mousePressEvent(QMouseEvent *event)
{
    if (m_finished)
        return;
    const QPoint at = event->position().toPoint();
    m_rightDown = event->button() == Qt::RightButton;
    // Runs before anything else, so a press while typing ends the text and does nothing more.
    if (commitText()) {
        // The click that leaves a text only ends it.
        m_swallowRelease = true;
        m_press = at;
        return;
    }
    if (m_tool) {
        // With a tool chosen, only a left press strictly inside the selection starts a stroke; the
        // selection itself is not touched.
        if (strictlyInside(event->position()) && !m_rightDown) {
            m_stroking = true;
            m_strokeStart = event->position();
        }
    } else {
        m_toolbar->hide();
        if (m_mode == SelectionMode::Move) {
            m_pressRect = m_selection;
            // A right press, or a press outside the selection, starts a new selection. m_resetDone
            // makes the right release that follows not end the capture.
            if (m_rightDown || !m_selection.contains(at)) {
                m_selection = QRect(at, QSize());
                m_anchor = at;
                m_frameShown = false;
                showLabels(false);
                m_mode = SelectionMode::Draw;
                m_resetDone = true;
                update();
            }
        } else {
            m_frameShown = true;
            m_selection = QRect(at, QSize());
            m_anchor = at;
            // In Draw mode a right press clears m_resetDone, so its release ends the capture.
            if (m_rightDown)
                m_resetDone = false;
        }
    }
    m_press = at;
}

void Jietu::mouseMoveEvent(QMouseEvent *event)
{
    if (m_finished)
        return;
    const QPoint at = event->position().toPoint();
    // The colour under the pointer, from the frozen screen.
    const QImage &picture = m_history.current();
    // The logical position times the ratio gives the pixel in the frozen picture; positions off
    // the picture keep the last text.
    const QPoint pixel = (event->position() * picture.devicePixelRatio()).toPoint();
    if (picture.rect().contains(pixel)) {
        const QColor colour = picture.pixelColor(pixel);
        m_colourLabel->setText(u"RGB(%1,%2,%3)"_s.arg(colour.red()).arg(colour.green()).arg(colour.blue()));
    }
    if (m_stroking) {
        // The preview is rebuilt on each move from the fixed start to the clamped end. make may
        // give null, such as an arrow whose ends coincide, and then nothing is previewed.
        m_preview = m_tool->make(
            m_strokeStart, heldInside(event->position()), { m_palette->currentColour(), m_palette->fontPoints() });
        update();
        return;
    }
    if (m_tool)
        return;
    setCursor(m_mode == SelectionMode::Move && m_selection.contains(at) ? Qt::SizeAllCursor : Qt::CrossCursor);
    if (!(event->buttons() & Qt::LeftButton))
        return;
    if (m_mode == SelectionMode::Move) {
        // Moves only when the press landed on the selection as it was at the press.
        if (m_pressRect.isEmpty() || !m_pressRect.contains(m_press))
            return;
        QRect moved = m_pressRect;
        // Example: pressRect at (100,100), press at (150,150), pointer at (170,140) gives a
        // top-left of (120,90). The two lines below then keep the whole rectangle in the window.
        moved.moveTopLeft(m_pressRect.topLeft() - (m_press - at));
        // Held on the screen.
        moved.moveLeft(qBound(0, moved.left(), width() - moved.width()));
        moved.moveTop(qBound(0, moved.top(), height() - moved.height()));
        m_selection = moved;
    } else {
        // A pointer on the anchor's row or column is ignored, so the last selection never turns
        // zero-wide or zero-high.
        if (at.x() == m_anchor.x() || at.y() == m_anchor.y())
            return;
        // Clamped to 0..width and 0..height, so the selection can reach the window's far edges.
        const QPoint clamped(qBound(0, at.x(), width()), qBound(0, at.y(), height()));
        m_selection = QRect(QPoint(qMin(m_anchor.x(), clamped.x()), qMin(m_anchor.y(), clamped.y())),
            QSize(qAbs(clamped.x() - m_anchor.x()), qAbs(clamped.y() - m_anchor.y())));
    }
    // The size the sent picture will have, in the screen's own pixels.
    const qreal ratio = m_history.current().devicePixelRatio();
    // Example: 100x50 at ratio 1.5 reads "150x75".
    m_sizeLabel->setText(u"%1x%2"_s.arg(qRound(m_selection.width() * ratio)).arg(qRound(m_selection.height() * ratio)));
    m_frameShown = true;
    placeLabels();
    showLabels(true);
    update();
}

void Jietu::mouseReleaseEvent(QMouseEvent *event)
{
    if (m_finished)
        return;
    // Reads and clears the flag together, so only the one release after a text commit is skipped.
    if (std::exchange(m_swallowRelease, false))
        return;
    if (m_stroking) {
        const QPointF end = heldInside(event->position());
        m_stroking = false;
        m_preview.reset();
        // For text, the stroke only places the box at the release point; the mark comes later from
        // commitText.
        if (m_tool->kind() == ToolKind::Text) {
            QFont font = m_textEdit->font();
            font.setPointSize(m_palette->fontPoints());
            m_textEdit->setFont(font);
            QPalette colours = m_textEdit->palette();
            colours.setColor(QPalette::Text, m_palette->currentColour());
            m_textEdit->setPalette(colours);
            m_textEdit->clear();
            m_textEdit->setGeometry(
                QRect(event->position().toPoint(), QSize(TextBoxWidth, 4 * m_textEdit->fontMetrics().height())));
            m_textEdit->show();
            m_textEdit->setFocus();
            update();
            return;
        }
        // After a committed stroke the release goes on below, so a left release re-places the
        // toolbar for the unchanged selection.
        commitStroke(end);
    }
    if (event->button() == Qt::RightButton) {
        // A right release ends the capture unless its press had just reset the selection.
        if (!m_resetDone)
            finish(Ending::RightClick);
        return;
    }
    if (event->button() != Qt::LeftButton)
        return;
    if (m_selection.width() < 1 || m_selection.height() < 1) {
        // A click without a drag selects nothing.
        backToSelecting();
        return;
    }
    // A selection with a size: switch to Move mode and show the toolbar under it, moving the
    // palette along if it is open.
    m_mode = SelectionMode::Move;
    m_anchor = m_selection.topLeft();
    placeToolbar();
    m_toolbar->show();
    m_toolbar->raise();
    if (m_palette->isVisible())
        placePalette();
}

void Jietu::commitStroke(QPointF end)
{
    // make may give null for a stroke too small or degenerate for its tool.
    m_history.push(m_tool->make(m_strokeStart, end, { m_palette->currentColour(), m_palette->fontPoints() }));
    update();
}

bool Jietu::commitText()
{
    if (!m_textEdit || m_textEdit->isHidden())
        return false;
    const QString text = m_textEdit->toPlainText();
    // The box's text starts a little inside its frame.
    const qreal margin = m_textEdit->document()->documentMargin();
    const QPointF at = QPointF(m_textEdit->pos()) + QPointF(margin, margin);
    const QColor colour = m_textEdit->palette().color(QPalette::Text);
    m_textEdit->hide();
    m_textEdit->clear();
    // The keys go back to the window (undo, redo, Esc).
    setFocus();
    // Text that is only whitespace makes no mark, but true is still answered because a box was
    // open.
    if (!text.trimmed().isEmpty())
        m_history.push(TextTool().make(at, at, { colour, m_textEdit->font().pointSize() }, text));
    update();
    return true;
}

void Jietu::discardText()
{
    m_textEdit->hide();
    m_textEdit->clear();
}

bool Jietu::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != m_textEdit || (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride))
        return QWidget::eventFilter(watched, event);
    const auto *key = static_cast<QKeyEvent *>(event);
    // Other keys are left to the text box.
    const bool ours = isEnterKey(key) || isUndoKey(key) || isRedoKey(key);
    if (!ours)
        return false;
    // Accepting the ShortcutOverride keeps these keys from acting as the box's shortcuts, so the
    // KeyPress that follows reaches this filter.
    if (event->type() == QEvent::ShortcutOverride) {
        // Taken here, not by the box's own undo.
        event->accept();
        return true;
    }
    if (isEnterKey(key))
        commitText();
    else if (isUndoKey(key))
        undo();
    else
        redo();
    return true;
}

void Jietu::mouseDoubleClickEvent(QMouseEvent *event)
{
    // While a tool is chosen a double click does nothing.
    if (m_finished || m_tool)
        return;
    m_press = event->position().toPoint();
    // A double click on the selection in Move mode sends it, or ends the capture as Left if the
    // last press was a right one; anywhere else it ends the capture.
    if (!m_pressRect.isEmpty() && m_pressRect.contains(m_press) && m_mode == SelectionMode::Move) {
        m_toolbar->hide();
        if (m_rightDown)
            finish(Ending::Left);
        else
            requestSend();
        return;
    }
    finish(Ending::Left);
}

void Jietu::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Escape ends the capture in any state; finish ignores it once the capture is finished.
        finish(Ending::Escape);
        return;
    }
    if (isUndoKey(event)) {
        undo();
        return;
    }
    if (isRedoKey(event)) {
        redo();
        return;
    }
    if (isEnterKey(event)) {
        commitText();
        return;
    }
    QWidget::keyPressEvent(event);
}

void Jietu::closeEvent(QCloseEvent *event)
{
    // Emits Closed only when no send or ending came first.
    if (!m_finished) {
        m_finished = true;
        Q_EMIT ended(Ending::Closed);
    }
    event->accept();
}

void Jietu::toolbarClicked(int index)
{
    switch (index) {
    case CaptureToolbar::Undo:
        undo();
        break;
    case CaptureToolbar::Redo:
        redo();
        break;
    case CaptureToolbar::Send:
        requestSend();
        break;
    case CaptureToolbar::Save:
        // Saving neither sets m_finished nor ends the capture; only the toolbar and palette are
        // hidden.
        commitText();
        m_toolbar->hide();
        m_palette->hide();
        Q_EMIT saveRequested(selectedPicture());
        break;
    case CaptureToolbar::Leave:
        finish(Ending::Left);
        break;
    default:
        chooseTool(index);
        break;
    }
}

void Jietu::chooseTool(int button)
{
    commitText();
    // The same button again with the palette open hides the palette. The tool is remade either
    // way.
    const bool same = m_tool && m_lastButton == button;
    if (same && m_palette->isVisible()) {
        m_palette->hide();
    } else {
        // The font area is shown only for the text tool.
        m_palette->showFontArea(button == CaptureToolbar::Text, m_toolbar->width());
        placePalette();
        m_palette->show();
        m_palette->raise();
    }
    m_tool = makeTool(toolOfButton(button));
    m_lastButton = button;
    // Only the chosen tool's button stays checked.
    for (const int tool : { int(CaptureToolbar::Rectangle), int(CaptureToolbar::Ellipse), int(CaptureToolbar::Text),
             int(CaptureToolbar::Arrow), int(CaptureToolbar::Pixelate) })
        m_toolbar->Image2(tool)->setChecked(tool == button);
    setCursor(Qt::CrossCursor);
}

void Jietu::undo()
{
    // A text being typed is a mark of its own: undo takes it back whole.
    commitText();
    // Nothing left to undo drops the selection and returns to drawing.
    if (!m_history.undo()) {
        backToSelecting();
        return;
    }
    update();
}

void Jietu::redo()
{
    commitText();
    if (m_history.redo())
        update();
}

bool Jietu::dropSelection()
{
    // Answers false once finished, or when in Draw mode with an empty selection.
    if (m_finished || (m_mode != SelectionMode::Move && m_selection.isEmpty()))
        return false;
    backToSelecting();
    return true;
}

// Returns to Draw mode with no selection and no tool. Text being typed is discarded, not
// committed, and every toolbar button is unchecked.
void Jietu::backToSelecting()
{
    m_mode = SelectionMode::Draw;
    m_frameShown = false;
    m_toolbar->hide();
    m_palette->hide();
    showLabels(false);
    m_selection = QRect();
    m_tool.reset();
    discardText();
    for (int i = 0; i < CaptureToolbar::ButtonCount; ++i)
        m_toolbar->Image2(i)->setChecked(false);
    update();
}

void Jietu::placeToolbar()
{
    // The toolbar's right edge lines up with the selection's right edge, clamped at 0 on the left.
    const int right = m_selection.left() + m_selection.width();
    int top = m_selection.top() + m_selection.height() + 4;
    // If there is no room below, it goes inside the selection's bottom: with a window height of
    // 1080, a selection ending at 1070 and a toolbar height of 30, 1074 + 30 > 1080, so top
    // becomes 1036.
    if (top + m_toolbar->height() > height())
        top = m_selection.top() + m_selection.height() - 4 - m_toolbar->height();
    m_toolbar->move(qMax(0, right - m_toolbar->width()), top);
}

void Jietu::placePalette()
{
    // The palette goes 3 px under the toolbar, or 3 px over it when that would run past the
    // window's bottom.
    int top = m_toolbar->y() + m_toolbar->height() + 3;
    if (top + m_palette->height() > height())
        top = m_toolbar->y() - 3 - m_palette->height();
    m_palette->move(m_toolbar->x(), top);
}

void Jietu::placeLabels()
{
    m_sizeLabel->adjustSize();
    m_colourLabel->adjustSize();
    // Stacked just above the selection; below it when there is no room
    // above, and inside its corner only when it fills the screen.
    constexpr int Gap = 2;
    const int stack = m_sizeLabel->height() + Gap + m_colourLabel->height();
    // Example: selection top 50, label heights 20 and 20, so the stack is 42 and top is 50 - 2 -
    // 42 = 6; a selection top of 30 gives -14 and falls to the cases below.
    int top = m_selection.top() - Gap - stack;
    if (top < 0)
        top = m_selection.bottom() + 1 + Gap + stack <= height() ? m_selection.bottom() + 1 + Gap
                                                                 : m_selection.top() + Gap;
    // The left edge is clamped so the colour label, the wider read-out, stays in the window.
    const int left = qBound(0, m_selection.left() + 2, qMax(0, width() - m_colourLabel->width()));
    m_sizeLabel->move(left, top);
    m_colourLabel->move(left, top + m_sizeLabel->height() + Gap);
}

void Jietu::showLabels(bool shown)
{
    m_sizeLabel->setVisible(shown);
    m_colourLabel->setVisible(shown);
}

void Jietu::requestSend()
{
    if (m_finished)
        return;
    commitText();
    const QImage picture = selectedPicture();
    m_toolbar->hide();
    m_palette->hide();
    // m_finished is set before the signal, so a handler that reaches requestSend or finish again
    // does nothing.
    m_finished = true;
    Q_EMIT sendRequested(picture);
}

void Jietu::finish(Ending how)
{
    // Only the first ending is emitted; every later call returns here.
    if (m_finished)
        return;
    m_finished = true;
    Q_EMIT ended(how);
}

} // namespace quindo::capture
