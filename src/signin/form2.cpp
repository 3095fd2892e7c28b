/*
 * Builds the on-screen password keyboard window and edits the attached password box from its keys.
 * The constructor lays out a top bar holding the upper-case check box and a drawn close button,
 * then a grid of three key rows whose clicks call press with the key's character, while the delete
 * and clear keys call deleteLast and clearPassword. Every edit goes through the attached
 * QLineEdit, held by a QPointer, so edits do nothing once it is detached or destroyed. showNextTo
 * sizes and places the window against the main window before showing it.
 */
#include "form2.h"

#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"
#include "windowkit/drawnpixmap.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPainter>
#include <QScreen>
#include <QToolButton>

namespace quindo::signin {

using namespace Qt::StringLiterals;

namespace {

// Columns of the key grid: the longest row.
constexpr int Columns = 13;

// Draws two diagonal strokes inset by 30% of the side. For example, size 20 gives an inset of 6,
// so the strokes run from (6,6) to (14,14) and from (14,6) to (6,14), with a pen width of max(1.5,
// 2.5) = 2.5. A fully transparent background skips the fill.
QPixmap crossPixmap(int size, const QColor &background, const QColor &cross)
{
    return windowkit::drawnPixmap(size, size, [&](QPainter &painter, const QRectF &rect) {
        if (background.alpha() > 0)
            painter.fillRect(rect, background);
        const qreal inset = size * 0.3;
        painter.setPen(QPen(cross, qMax(1.5, size / 8.0), Qt::SolidLine, Qt::RoundCap));
        painter.drawLine(QPointF(inset, inset), QPointF(size - inset, size - inset));
        painter.drawLine(QPointF(size - inset, inset), QPointF(inset, size - inset));
    });
}

// The close picture, and its highlighted form while the pointer is over it.
QIcon closeIcon(int size)
{
    QIcon icon;
    icon.addPixmap(crossPixmap(size, Qt::transparent, QColor(0x55, 0x55, 0x55)), QIcon::Normal);
    icon.addPixmap(crossPixmap(size, QColor(0xE8, 0x4B, 0x3C), Qt::white), QIcon::Active);
    return icon;
}

} // namespace

Form2::Form2(QWidget *parent)
    : QWidget(parent, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus)
{
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFocusPolicy(Qt::NoFocus);
    // The design size in twips is converted at the horizontal logical DPI. showNextTo may narrow
    // it later.
    setFixedSize(windowkit::Twips::toPixels(QSize(WidthTwips, HeightTwips), logicalDpiX()));

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(4, 2, 2, 4);
    layout->setSpacing(2);

    auto *bar = new QHBoxLayout;
    m_upperCase = new QCheckBox(u"大写"_s, this);
    m_upperCase->setFocusPolicy(Qt::NoFocus);
    bar->addWidget(m_upperCase);
    bar->addStretch();
    m_close = new QToolButton(this);
    m_close->setAutoRaise(true);
    m_close->setFocusPolicy(Qt::NoFocus);
    // The close button follows the check box's height, so the bar stays one line tall. The button
    // is 2 pixels larger than its icon.
    const int closeSize = m_upperCase->sizeHint().height();
    m_close->setIcon(closeIcon(closeSize));
    m_close->setIconSize(QSize(closeSize, closeSize));
    m_close->setFixedSize(closeSize + 2, closeSize + 2);
    bar->addWidget(m_close);
    layout->addLayout(bar);

    auto *grid = new QGridLayout;
    grid->setSpacing(2);
    // Adds one button per character, starting at column 0, and records it in m_keys so key() can
    // find it. The character is captured by value, so each key reports its own. Returns the number
    // of columns used.
    const auto addRow = [&](QStringView keys, int row) {
        int column = 0;
        for (const QChar character : keys) {
            QAbstractButton *button = addKey(QString(character));
            m_keys.insert(character, button);
            connect(button, &QAbstractButton::clicked, this, [this, character] { press(character); });
            grid->addWidget(button, row, column++);
        }
        return column;
    };
    const int digitColumns = addRow(Row1, 0);
    m_delete = addKey(u"删除"_s);
    grid->addWidget(m_delete, 0, digitColumns);
    m_clear = addKey(u"清空密码"_s);
    // Row1 has 10 characters, so the delete key takes column 10 and the clear key spans the
    // remaining 13 - 10 - 1 = 2 columns. The top row then matches the 13-column width of the
    // letter rows.
    grid->addWidget(m_clear, 0, digitColumns + 1, 1, Columns - digitColumns - 1);
    addRow(Row2, 1);
    addRow(Row3, 2);
    // Equal stretch on every column, together with the Ignored horizontal size policy of the keys,
    // gives all keys the same width.
    for (int column = 0; column < Columns; ++column)
        grid->setColumnStretch(column, 1);
    layout->addLayout(grid, 1);

    connect(m_delete, &QAbstractButton::clicked, this, &Form2::deleteLast);
    connect(m_clear, &QAbstractButton::clicked, this, &Form2::clearPassword);
    connect(m_close, &QToolButton::clicked, this, &QWidget::hide);
}

Form2::~Form2() = default;

QAbstractButton *Form2::addKey(const QString &text)
{
    auto *button = new QToolButton(this);
    button->setText(text);
    button->setFocusPolicy(Qt::NoFocus);
    // The window has its design size; the keys share it evenly whatever
    // their captions, so every row has keys of one width.
    button->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Expanding);
    button->setMinimumSize(1, 1);
    return button;
}

void Form2::attach(QLineEdit *password)
{
    m_password = password;
}

QLineEdit *Form2::attached() const
{
    return m_password;
}

void Form2::showNextTo(const QWidget *mainWindow)
{
    QSize size = windowkit::Twips::toPixels(QSize(WidthTwips, HeightTwips), logicalDpiX());
    if (mainWindow) {
        // Just below the window, no wider than it, so it covers none of its
        // controls; above it where the screen ends below.
        const QRect frame = mainWindow->frameGeometry();
        size.setWidth(qMin(size.width(), frame.width()));
        setFixedSize(size);
        // Centres the keyboard under the frame. For example, frame left 100, frame width 800 and
        // keyboard width 600 give x = 100 + 100 = 200. The y position is one pixel below the
        // frame's bottom plus the gap.
        QPoint wanted(frame.left() + (frame.width() - size.width()) / 2, frame.bottom() + 1 + GapPixels);
        const QScreen *screen = mainWindow->screen();
        const QRect area = screen ? screen->availableGeometry() : QRect();
        if (area.isValid()) {
            // If the keyboard would reach past the bottom of the available area, it moves above
            // the frame. The result is then passed to keepInside with that area.
            if (wanted.y() + size.height() > area.bottom() + 1)
                wanted.setY(frame.top() - GapPixels - size.height());
            wanted = windowkit::keepInside(wanted, size, area);
        }
        move(wanted);
    } else {
        setFixedSize(size);
    }
    show();
    raise();
}

void Form2::press(QChar key)
{
    if (!m_password)
        return;
    // The case is read from the check box at each press, so the same key types 'a' or 'A'.
    const QChar character = m_upperCase->isChecked() ? key.toUpper() : key.toLower();
    m_password->setText(m_password->text() + character);
}

void Form2::deleteLast()
{
    if (!m_password)
        return;
    QString text = m_password->text();
    if (text.isEmpty())
        return;
    // A character typed outside the keyboard may take two code units.
    const bool pair = text.size() >= 2 && text.back().isLowSurrogate() && text.at(text.size() - 2).isHighSurrogate();
    text.chop(pair ? 2 : 1);
    m_password->setText(text);
}

void Form2::clearPassword()
{
    if (m_password)
        m_password->clear();
}

QAbstractButton *Form2::key(QChar character) const
{
    return m_keys.value(character);
}

QAbstractButton *Form2::deleteKey() const
{
    return m_delete;
}

QAbstractButton *Form2::clearKey() const
{
    return m_clear;
}

void Form2::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.fillRect(rect(), QColor(0xEE, 0xF3, 0xF9));
    painter.setPen(QColor(0x8A, 0xA4, 0xC4));
    // Shrinking by one pixel keeps the right and bottom border lines inside the widget.
    painter.drawRect(rect().adjusted(0, 0, -1, -1));
}

} // namespace quindo::signin
