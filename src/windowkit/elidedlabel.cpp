/*
 * Draws the label's plain text itself, in at most the set number of lines, with the last line cut
 * short at the right. layOut alone splits the text. The painting, shownLines, isElided and the
 * tooltip each call it afresh at the contents width, so they always agree and nothing is cached
 * between a resize and a paint. The size hints ask for about one line of text, yet accept any
 * width down to the margins.
 */
#include "elidedlabel.h"

#include <QEvent>
#include <QHelpEvent>
#include <QPainter>
#include <QStyle>
#include <QTextLayout>
#include <QToolTip>

namespace quindo::windowkit {

namespace {

// A width hint of about this many average characters; longer texts elide.
constexpr int HintCharacters = 40;

} // namespace

ElidedLabel::ElidedLabel(QWidget *parent, int maximumLines)
    : QLabel(parent)
    , m_maximumLines(qMax(1, maximumLines))
{
    setTextFormat(Qt::PlainText);
    // Word wrap is on only when more than one line may be shown.
    setWordWrap(m_maximumLines > 1);
    // An ignored horizontal policy lets layouts give the label less than its hint, which is what
    // makes it elide.
    setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
}

void ElidedLabel::setMaximumLines(int lines)
{
    m_maximumLines = qMax(1, lines);
    setWordWrap(m_maximumLines > 1);
    // The height of sizeHint depends on the number of lines.
    updateGeometry();
    update();
}

QStringList ElidedLabel::layOut(int width, bool *elided) const
{
    *elided = false;
    const QString whole = text();
    QStringList lines;
    // An empty text or a width of zero or less gives no lines and no elision.
    if (whole.isEmpty() || width <= 0)
        return lines;
    const QFontMetrics metrics(font());
    QString flowing = whole;
    // QTextLayout breaks at QChar::LineSeparator, so the text's own breaks survive the layout.
    flowing.replace(u'\n', QChar::LineSeparator);
    QTextLayout layout(flowing, font());
    QTextOption option;
    // With one line nothing wraps, and the first pass already reaches the elision branch.
    option.setWrapMode(m_maximumLines > 1 ? QTextOption::WrapAtWordBoundaryOrAnywhere : QTextOption::NoWrap);
    layout.setTextOption(option);
    layout.beginLayout();
    for (;;) {
        QTextLine line = layout.createLine();
        if (!line.isValid())
            break;
        line.setLineWidth(width);
        // For example, with three lines the layout gives lines one and two, and the third takes
        // all the rest. With one line, "a\nb" shows as "a b".
        if (lines.size() == m_maximumLines - 1) {
            // The last line that fits takes the rest of the text, cut short.
            QString rest = flowing.mid(line.textStart());
            rest.replace(QChar::LineSeparator, u' ');
            const QString shown = metrics.elidedText(rest, Qt::ElideRight, width);
            *elided = shown != rest;
            lines << shown;
            break;
        }
        // A separator ending a line is dropped so that it is not drawn.
        lines << flowing.mid(line.textStart(), line.textLength()).remove(QChar::LineSeparator);
    }
    layout.endLayout();
    return lines;
}

QStringList ElidedLabel::shownLines() const
{
    bool elided = false;
    // The same width that paintEvent lays out with.
    return layOut(contentsRect().width(), &elided);
}

bool ElidedLabel::isElided() const
{
    bool elided = false;
    (void)layOut(contentsRect().width(), &elided);
    return elided;
}

QSize ElidedLabel::sizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    const int width
        = qMin(metrics.horizontalAdvance(text().section(u'\n', 0, 0)), metrics.averageCharWidth() * HintCharacters);
    return QSize(width + margins.left() + margins.right(),
        metrics.lineSpacing() * m_maximumLines + margins.top() + margins.bottom());
}

QSize ElidedLabel::minimumSizeHint() const
{
    const QFontMetrics metrics(font());
    const QMargins margins = contentsMargins();
    // Only the margins in width, so a layout may squeeze the label to nothing. The height is one
    // line.
    return QSize(margins.left() + margins.right(), metrics.height() + margins.top() + margins.bottom());
}

bool ElidedLabel::event(QEvent *event)
{
    // A tooltip set by the caller goes to QLabel's own handling. The event is consumed either way,
    // and hideText clears an earlier tip once the text fits.
    if (event->type() == QEvent::ToolTip && toolTip().isEmpty()) {
        // The whole text of a label that had to cut it short.
        const auto *help = static_cast<QHelpEvent *>(event);
        if (isElided())
            QToolTip::showText(help->globalPos(), text(), this);
        else
            QToolTip::hideText();
        return true;
    }
    return QLabel::event(event);
}

void ElidedLabel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawFrame(&painter);
    const QRect area = contentsRect();
    bool elided = false;
    const QStringList lines = layOut(area.width(), &elided);
    const QFontMetrics metrics(font());
    // The height of the lines actually laid out, so two lines centre inside room for three.
    const int blockHeight = metrics.lineSpacing() * int(lines.size());
    const Qt::Alignment align = QStyle::visualAlignment(layoutDirection(), alignment());
    int top = area.top();
    // For example, an area 60 high with two 16 px lines moves the top down by 14.
    if (align & Qt::AlignVCenter)
        top += (area.height() - blockHeight) / 2;
    else if (align & Qt::AlignBottom)
        top += area.height() - blockHeight;
    painter.setPen(palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, foregroundRole()));
    for (const QString &line : lines) {
        const QRect row(area.left(), top, area.width(), metrics.lineSpacing());
        // Only the horizontal part of the alignment is kept. Each line is centred in its own row.
        painter.drawText(row, int(align & Qt::AlignHorizontal_Mask) | Qt::AlignVCenter | Qt::TextSingleLine, line);
        top += metrics.lineSpacing();
    }
}

} // namespace quindo::windowkit
