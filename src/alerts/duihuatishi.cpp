/*
 * Shows a list of conversations in a frameless top-level window that never takes focus and is
 * placed by TipPlace, one row per trimmed mingcheng with a count badge, a source icon and a
 * one-line preview. tishi adds or updates rows, relayout sizes the window in twips and stacks
 * newer rows above older ones, and eventFilter turns hover and left clicks into highlighting,
 * opening a row or ignoring all. Opening a row sets m_openedFromPrompt so that the next del call
 * is skipped. Two timers hide the window once the cursor wanders off, and hidePicture hands the
 * corner back to the tip window.
 */
#include "duihuatishi.h"

#include "windowkit/qtscreenmetrics.h"
#include "alerts/showtishi.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"
#include "core/store/recordjson.h"

#include <QCursor>
#include <QEvent>
#include <QFrame>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMouseEvent>
#include <QPainter>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quindo::alerts {

// Warnings show by default; the debug line for a refused row needs the category enabled.
Q_LOGGING_CATEGORY(lcPrompt, "quindo.alerts.prompt", QtWarningMsg)

using namespace Qt::StringLiterals;

namespace {

const QColor White(0xFF, 0xFF, 0xFF);
// Used both as the hovered row's background and as the colour of the accent line.
const QColor Highlight(0xC6, 0xE0, 0xF1);
const QColor LineColour(0xB8, 0xCF, 0xE0);
const QColor NameColour(0x1F, 0x3A, 0x5A);
const QColor PreviewColour(0x60, 0x60, 0x60);

// Row controls relative to the row's top (twips).
constexpr QRect BackgroundInRow(30, 0, 4035, Duihuatishi::RowHeightTwips);
constexpr QRect IconInRow(150, 0, 630, Duihuatishi::RowHeightTwips);
constexpr QRect NameInRow(1020, 140, 2400, 240);
constexpr QRect CountInRow(3540, 240, 375, 255);
constexpr QRect PreviewInRow(1020, 385, 2880, 255);
// Fixed parts in the one-row layout; each further row pushes them down.
constexpr int FirstRowTopTwips = 360;
// The accent line of the hovered row starts at this column too.
constexpr int ColumnLineX = 900;
constexpr int SeparatorY = 1200;
constexpr int BottomLineY = 1680;
// Like the separator and bottom lines, it moves down by the extra height of every row past the
// first.
constexpr QRect IgnoreAllTwips(3000, 1400, 900, 255);
constexpr int LineTwips = 15;
constexpr int HeaderTwips = 300;
constexpr int AccentLineWidthTwips = 30;
// A label holds one line; this much of a text is all it can ever show.
constexpr qsizetype ShownCharacters = 200;

// Only "1" and "3" keep their code; any other source, empty included, is sent as "2".
QString codeOf(const QString &laiyuan)
{
    if (laiyuan == u"1"_s || laiyuan == u"3"_s)
        return laiyuan;
    return u"2"_s;
}

// Only these sources get the address appended to the name and the no-text preview for blank text.
bool hasAddress(const QString &laiyuan)
{
    return laiyuan == u"1"_s || laiyuan == u"3"_s;
}

// One line of page text as a label shows it.
QString oneLine(const QString &text)
{
    // The text is cut to 200 characters before line breaks become spaces, so the label never wraps
    // to a second line.
    QString shown = text.left(ShownCharacters);
    for (QChar &c : shown) {
        if (c == u'\r' || c == u'\n' || c == QChar::LineSeparator || c == QChar::ParagraphSeparator)
            c = u' ';
    }
    return shown;
}

QString previewOf(const QString &neirong, const QString &laiyuan)
{
    // Blank text from a source without address still gets the leading space, so the preview shows
    // empty.
    if (neirong.trimmed().isEmpty() && hasAddress(laiyuan))
        return Duihuatishi::NoTextPreview;
    return u' ' + neirong;
}

// Digits a page script takes as the same number: no leading zero, and short
// enough to stay exact as a JavaScript number.
bool isPlainNumber(const QString &text)
{
    // "0" and "42" pass; "007", "4a", an empty text and any 16-digit text fail and go quoted
    // instead.
    if (text.isEmpty() || text.size() > 15 || (text.size() > 1 && text.front() == u'0'))
        return false;
    return std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c >= u'0' && c <= u'9'; });
}

// The source icon: web visitors a round mark with "网", WeChat fans a
// square one with "微", others a round one with "客", so the rows differ in
// shape and letter, not by colour alone.
QPixmap iconPicture(const QString &source, bool hover, const QSize &size)
{
    // Every source other than "1" and "3" gets the orange round mark.
    const bool web = source == u"1"_s;
    const bool weChat = source == u"3"_s;
    QColor colour = web ? QColor(0x2F, 0x7F, 0xD0) : weChat ? QColor(0x2A, 0xAE, 0x67) : QColor(0xE8, 0x6A, 0x1A);
    if (hover)
        colour = colour.lighter(125);
    // The pixmap is drawn at the device pixel ratio so it stays sharp; expandedTo keeps an unsized
    // label from giving an empty pixmap.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    const QSize logical = size.expandedTo(QSize(1, 1));
    QPixmap picture(logical * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::transparent);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // For a 42 by 42 label: side 28, corner radius 5.6 for the square mark, and a 15-pixel letter;
    // the letter never goes below 6 pixels.
    const qreal side = qMin(logical.width(), logical.height()) * 2.0 / 3.0;
    const QRectF bubble(QPointF((logical.width() - side) / 2, (logical.height() - side) / 2), QSizeF(side, side));
    painter.setPen(Qt::NoPen);
    painter.setBrush(colour);
    if (weChat)
        painter.drawRoundedRect(bubble, side / 5, side / 5);
    else
        painter.drawEllipse(bubble);
    QFont letter = painter.font();
    letter.setBold(true);
    letter.setPixelSize(qMax(6, qRound(side * 0.55)));
    painter.setFont(letter);
    painter.setPen(Qt::white);
    painter.drawText(bubble, Qt::AlignCenter, web ? u"网"_s : weChat ? u"微"_s : u"客"_s);
    return picture;
}

// A plain widget filled with its Window colour serves as a thin line once it has a one-line-wide
// geometry.
QWidget *newLine(QWidget *parent, const QColor &colour)
{
    auto *line = new QWidget(parent);
    QPalette palette = line->palette();
    palette.setColor(QPalette::Window, colour);
    line->setPalette(palette);
    line->setAutoFillBackground(true);
    return line;
}

// Only the Window role changes; the label shows it only if it fills its background.
void paint(QLabel *label, const QColor &background)
{
    QPalette palette = label->palette();
    palette.setColor(QPalette::Window, background);
    label->setPalette(palette);
}

} // namespace

// m_picture has no parent, so it is a window of its own; the destructor deletes it.
Duihuatishi::Duihuatishi(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_primary(std::make_unique<windowkit::QtScreenMetrics>())
    , m_insideTimer(new QTimer(this))
    , m_leaveTimer(new QTimer(this))
{
    m_picture = new QFrame;
    // Tool keeps it off the task bar; with ShowWithoutActivating, showing it takes no focus from
    // the user's window.
    m_picture->setWindowFlags(
        Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    m_picture->setAttribute(Qt::WA_ShowWithoutActivating);
    m_picture->setFrameShape(QFrame::Box);
    QPalette palette = m_picture->palette();
    palette.setColor(QPalette::Window, White);
    // WindowText gives the plain box frame its line colour.
    palette.setColor(QPalette::WindowText, LineColour);
    m_picture->setPalette(palette);
    m_picture->setAutoFillBackground(true);

    m_columnLine = newLine(m_picture, LineColour);
    m_separatorLine = newLine(m_picture, LineColour);
    m_bottomLine = newLine(m_picture, LineColour);
    m_accentLine = newLine(m_picture, Highlight);
    // Hidden until highlight marks a row.
    m_accentLine->hide();
    // The band above the rows carries the product's name, as the login
    // window's banner does.
    m_header = new QLabel(u"QUINDO"_s, m_picture);
    m_header->setTextFormat(Qt::PlainText);
    m_header->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    QPalette header = m_header->palette();
    header.setColor(QPalette::Window, QColor(0x1E, 0x63, 0xB5));
    header.setColor(QPalette::WindowText, White);
    m_header->setPalette(header);
    m_header->setAutoFillBackground(true);
    QFont bold = m_header->font();
    bold.setBold(true);
    m_header->setFont(bold);
    m_ignoreAll = new QLabel(u"忽略全部"_s, m_picture);
    m_ignoreAll->setTextFormat(Qt::PlainText);
    m_ignoreAll->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    m_ignoreAll->setCursor(Qt::PointingHandCursor);
    QPalette link = m_ignoreAll->palette();
    link.setColor(QPalette::WindowText, QColor(0x1A, 0x5F, 0xB4));
    m_ignoreAll->setPalette(link);
    // Its left-button release is handled in eventFilter as a click on "忽略全部".
    m_ignoreAll->installEventFilter(this);

    // Default intervals until setIntervals replaces them.
    m_insideTimer->setInterval(Intervals().insideCheckMs);
    m_leaveTimer->setInterval(Intervals().leaveCheckMs);
    connect(m_insideTimer, &QTimer::timeout, this, &Duihuatishi::insideCheckTick);
    connect(m_leaveTimer, &QTimer::timeout, this, &Duihuatishi::leaveCheckTick);
    // Even with no rows the window gets the one-row size.
    relayout();
}

Duihuatishi::~Duihuatishi()
{
    // m_picture is a QPointer: if the window was destroyed already, data() is null and deleting it
    // does nothing.
    delete m_picture.data();
}

// A null pointer returns to the primary screen's metrics; relayout resizes for the new DPI.
void Duihuatishi::setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen)
{
    m_fixedScreen = std::move(screen);
    relayout();
}

// Only the intervals change; the timers start in showFromTray.
void Duihuatishi::setIntervals(const Intervals &intervals)
{
    m_insideTimer->setInterval(intervals.insideCheckMs);
    m_leaveTimer->setInterval(intervals.leaveCheckMs);
}

// An empty function falls back to QCursor::pos.
void Duihuatishi::setCursorSource(std::function<QPoint()> cursorPos)
{
    m_cursorPos = std::move(cursorPos);
}

// Each tip call is guarded, so null turns off all coordination with the tip cards.
void Duihuatishi::setTipWindow(Showtishi *tip)
{
    m_tip = tip;
}

const windowkit::ScreenMetrics &Duihuatishi::screen() const
{
    return m_fixedScreen ? *m_fixedScreen : *m_primary;
}

bool Duihuatishi::acting() const
{
    // Acting stops only while an exiting hook is set and answers true; most entry points then
    // return at once.
    return !(m_hooks.exiting && m_hooks.exiting());
}

void Duihuatishi::runJs(const QString &statement) const
{
    // An empty statement is never sent, so a blank id from cmsgStatement runs nothing.
    if (m_hooks.js && !statement.isEmpty())
        m_hooks.js(statement);
}

void Duihuatishi::call(const std::function<void()> &hook) const
{
    if (hook)
        hook();
}

QPoint Duihuatishi::cursor() const
{
    return m_cursorPos ? m_cursorPos() : QCursor::pos();
}

// 5 gives " 5", 42 gives "42", and 100 or more gives "99", keeping the badge two characters wide.
QString Duihuatishi::countText(int count)
{
    if (count >= 100)
        return u"99"_s;
    if (count < 10)
        return u' ' + QString::number(count);
    return QString::number(count);
}

// For id " 42 " and source "1" the statement is cmsg(42,1); with source "3", or an id such as
// "007", the id goes quoted; an unknown source yields code 2.
QString Duihuatishi::cmsgStatement(const QString &id, const QString &source)
{
    const QString trimmed = id.trimmed();
    // "cmsg(,1)" would only be a script error in the page.
    if (trimmed.isEmpty())
        return {};
    const QString code = codeOf(source);
    // Source "3" takes its id as text; the others take a number, and any id
    // that is not one goes as text too, so that it cannot become script.
    const QString value = code != u"3"_s && isPlainNumber(trimmed) ? trimmed : core::jsSingleQuoted(id);
    return u"cmsg("_s + value + u',' + code + u')';
}

QWidget *Duihuatishi::Picture1() const
{
    return m_picture.data();
}

bool Duihuatishi::isShown() const
{
    // False once the window is destroyed, as well as while it is hidden.
    return m_picture && m_picture->isVisible();
}

QLabel *Duihuatishi::Label1(int row) const
{
    // Like the other row accessors, an out-of-range row gives nullptr instead of failing.
    return row >= 0 && row < n() ? m_views[size_t(row)].name : nullptr;
}

QLabel *Duihuatishi::Label2(int row) const
{
    return row >= 0 && row < n() ? m_views[size_t(row)].count : nullptr;
}

QLabel *Duihuatishi::Label4(int row) const
{
    return row >= 0 && row < n() ? m_views[size_t(row)].preview : nullptr;
}

QLabel *Duihuatishi::Label5(int row) const
{
    return row >= 0 && row < n() ? m_views[size_t(row)].background : nullptr;
}

QLabel *Duihuatishi::sourceIcon(int row) const
{
    return row >= 0 && row < n() ? m_views[size_t(row)].icon : nullptr;
}

QString Duihuatishi::rowId(int row) const
{
    // Out of range, an empty id and, below, an empty source and a count of 0.
    return row >= 0 && row < n() ? m_rows.at(row).id : QString();
}

QString Duihuatishi::rowSource(int row) const
{
    return row >= 0 && row < n() ? m_rows.at(row).source : QString();
}

int Duihuatishi::rowCount(int row) const
{
    return row >= 0 && row < n() ? m_rows.at(row).count : 0;
}

bool Duihuatishi::fitsAnotherRow() const
{
    // MaxRows caps the list whatever the screen height.
    if (n() >= MaxRows)
        return false;
    // The bottom edge stays at the corner place; the top must stay on the screen.
    const int heightTwips = OneRowHeightTwips + RowStepTwips * n();
    return windowkit::Twips::toPixels(heightTwips + windowkit::CornerBottomMarginTwips, screen().logicalDpi())
        <= screen().availableGeometry().height();
}

Duihuatishi::Outcome Duihuatishi::tishi(
    const QString &id, const QString &mingcheng, const QString &dizhi, const QString &laiyuan, const QString &neirong)
{
    if (!acting())
        return Outcome::Ignored;
    // Rows are matched on the trimmed mingcheng, so names differing only in outer spaces share a
    // row.
    const QString key = mingcheng.trimmed();
    for (int row = 0; row < n(); ++row) {
        Row &existing = m_rows[row];
        // The first matching row from the bottom of m_rows is updated; its name and source stay as
        // when it was added.
        if (existing.key != key)
            continue;
        existing.preview = previewOf(neirong, laiyuan);
        existing.id = id;
        // Saturates: the label shows "99" from 100 on anyway.
        existing.count = qMin(existing.count + 1, 100);
        refreshView(row);
        return Outcome::Updated;
    }
    // The first row is always taken; later ones only while the grown window still fits above the
    // corner margin.
    if (n() > 0 && !fitsAnotherRow()) {
        qCDebug(lcPrompt) << "the prompt is full; a new conversation got no row";
        return Outcome::Refused;
    }
    Row added;
    added.key = key;
    // mingcheng "A", dizhi "x" and laiyuan "1" give " A(x)"; laiyuan "2" gives " A".
    added.name = hasAddress(laiyuan) ? QString(u' ' + mingcheng + u'(' + dizhi + u')') : QString(u' ' + mingcheng);
    added.preview = previewOf(neirong, laiyuan);
    added.id = id;
    added.source = codeOf(laiyuan);
    // m_rows and m_views grow together so index i of one matches index i of the other; relayout
    // then places the new controls and redraws the icon at its real size.
    m_rows.append(added);
    addView();
    refreshView(n() - 1);
    relayout();
    return Outcome::Added;
}

void Duihuatishi::addView()
{
    // Watched labels get the hover and click handling of eventFilter.
    const auto newLabel = [this](bool watched, const QColor &text = NameColour) {
        auto *label = new QLabel(m_picture);
        QPalette palette = label->palette();
        palette.setColor(QPalette::WindowText, text);
        label->setPalette(palette);
        label->setTextFormat(Qt::PlainText);
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        label->setAutoFillBackground(true);
        if (watched)
            label->installEventFilter(this);
        return label;
    };
    RowView view{};
    // The background and, further on, the count are not watched, so only icon, name and preview
    // react to the mouse.
    view.background = newLabel(false);
    view.icon = newLabel(true);
    // No fill, so the icon's transparent corners show the row background beneath, white or
    // highlighted.
    view.icon->setAutoFillBackground(false);
    view.icon->setAlignment(Qt::AlignCenter);
    view.name = newLabel(true);
    view.preview = newLabel(true, PreviewColour);
    view.count = new QLabel(m_picture);
    view.count->setTextFormat(Qt::PlainText);
    view.count->setAlignment(Qt::AlignCenter);
    view.count->setAutoFillBackground(true);
    QPalette badge = view.count->palette();
    badge.setColor(QPalette::Window, QColor(0xE0, 0x30, 0x30));
    badge.setColor(QPalette::WindowText, White);
    view.count->setPalette(badge);
    // Children added to a window already on screen stay hidden until shown.
    for (QWidget *control :
        { static_cast<QWidget *>(view.background), static_cast<QWidget *>(view.icon), static_cast<QWidget *>(view.name),
            static_cast<QWidget *>(view.preview), static_cast<QWidget *>(view.count) })
        control->show();
    m_views.push_back(view);
}

void Duihuatishi::refreshView(int row)
{
    // The row must exist in both m_rows and m_views.
    const Row &data = m_rows.at(row);
    const RowView &view = m_views[size_t(row)];
    view.name->setText(oneLine(data.name));
    view.preview->setText(oneLine(data.preview));
    view.count->setText(countText(data.count));
    // A row counts as highlighted only while the accent line is shown, so clearHighlight's hidden
    // line makes a stale m_hoverRow paint white.
    const bool highlighted = row == m_hoverRow && m_accentLine->isVisibleTo(m_picture);
    const QColor colour = highlighted ? Highlight : White;
    for (QLabel *label : { view.background, view.name, view.preview })
        paint(label, colour);
    // The pixmap is made for the icon's current size; relayout redraws it whenever that size
    // changes.
    view.icon->setPixmap(iconPicture(data.source, highlighted, view.icon->size()));
}

void Duihuatishi::relayout()
{
    const qreal dpi = screen().logicalDpi();
    // With three rows, extra is two row steps: the window grows by that much and the fixed parts
    // move down by it.
    const int extra = RowStepTwips * qMax(0, n() - 1);
    m_picture->setFixedSize(windowkit::Twips::toPixels(QSize(WidthTwips, OneRowHeightTwips + extra), dpi));
    for (int row = 0; row < n(); ++row) {
        // The last row sits at FirstRowTopTwips and row 0 lowest: with three rows, row 2 at the
        // top, row 1 one step below, row 0 two steps below.
        const int top = FirstRowTopTwips + RowStepTwips * (n() - 1 - row);
        const RowView &view = m_views[size_t(row)];
        view.background->setGeometry(windowkit::Twips::toPixels(BackgroundInRow.translated(0, top), dpi));
        const QRect iconPlace = windowkit::Twips::toPixels(IconInRow.translated(0, top), dpi);
        // New controls and DPI changes alter the size; only then is the icon redrawn.
        const bool resized = view.icon->size() != iconPlace.size();
        view.icon->setGeometry(iconPlace);
        if (resized)
            refreshView(row);
        view.name->setGeometry(windowkit::Twips::toPixels(NameInRow.translated(0, top), dpi));
        view.count->setGeometry(windowkit::Twips::toPixels(CountInRow.translated(0, top), dpi));
        view.preview->setGeometry(windowkit::Twips::toPixels(PreviewInRow.translated(0, top), dpi));
    }
    // The column line runs from the header down to the separator, across every row.
    m_columnLine->setGeometry(windowkit::Twips::toPixels(QRect(ColumnLineX, 0, LineTwips, SeparatorY + extra), dpi));
    m_separatorLine->setGeometry(windowkit::Twips::toPixels(QRect(0, SeparatorY + extra, WidthTwips, LineTwips), dpi));
    m_bottomLine->setGeometry(windowkit::Twips::toPixels(QRect(0, BottomLineY + extra, WidthTwips, LineTwips), dpi));
    m_ignoreAll->setGeometry(windowkit::Twips::toPixels(IgnoreAllTwips.translated(0, extra), dpi));
    const QRect header = windowkit::Twips::toPixels(QRect(0, 0, WidthTwips, HeaderTwips), dpi);
    m_header->setGeometry(header);
    // Indents the header text by 150 twips.
    m_header->setContentsMargins(windowkit::Twips::toPixels(150, dpi), 0, 0, 0);
    // The lines lie over the rows' backgrounds: the column line runs whole.
    for (QWidget *line : {m_columnLine, m_separatorLine, m_bottomLine})
        line->raise();
    m_header->raise();
    // The accent line follows its row, which moves whenever rows are added or removed.
    if (m_hoverRow >= 0 && m_hoverRow < n()) {
        const int top = FirstRowTopTwips + RowStepTwips * (n() - 1 - m_hoverRow);
        m_accentLine->setGeometry(windowkit::Twips::toPixels(QRect(ColumnLineX, top, AccentLineWidthTwips, RowHeightTwips), dpi));
    }
    m_accentLine->raise();
    // The bottom edge keeps its place; rows grow the list upwards.
    if (m_picture->isVisible())
        windowkit::TipCorner(m_picture, screen(), 0);
}

void Duihuatishi::dropLastView()
{
    if (m_views.empty())
        return;
    // The clicked control may be among them, so they go once its click is done.
    const RowView last = m_views.back();
    m_views.pop_back();
    for (QLabel *label : { last.background, last.icon, last.name, last.preview, last.count }) {
        label->hide();
        label->deleteLater();
    }
}

void Duihuatishi::removeRow(int row)
{
    // An out-of-range row is ignored.
    if (row < 0 || row >= n())
        return;
    // The rows above move down one place: the controls of the last row go
    // and the others show the rows that now stand at their places.
    m_rows.removeAt(row);
    dropLastView();
    // The hovered index follows its row down, or is dropped with it.
    if (row == m_hoverRow) {
        m_hoverRow = -1;
        m_accentLine->hide();
    } else if (row < m_hoverRow) {
        --m_hoverRow;
    }
    // Rows from the removed place on now hold other data, so their controls are redrawn.
    for (int i = row; i < n(); ++i)
        refreshView(i);
    relayout();
}

void Duihuatishi::clearRows()
{
    // Hiding first stops the timers and gives the tip cards their corner back.
    hidePicture();
    m_rows.clear();
    // Each removal defers its deletion, so the controls go once control returns to the event loop.
    while (!m_views.empty())
        dropLastView();
    m_hoverRow = -1;
    m_accentLine->hide();
    // Shrinks the window back to the one-row size.
    relayout();
}

void Duihuatishi::hidePicture()
{
    // Both timers stop with the window, so no later tick can hide it again.
    m_picture->hide();
    m_insideTimer->stop();
    m_leaveTimer->stop();
    m_mouseInside = false;
    // Whatever hid the list, the tip cards get their corner back.
    if (m_tip)
        m_tip->showCardsAfterPrompt();
}

// Unlike Label3_Click, neither the page nor the tip window is told.
void Duihuatishi::qk_dh()
{
    if (!acting())
        return;
    clearRows();
}

// Reached by a left click on "忽略全部"; the page's ClearSound script runs before the tip window
// closes and the StopIm hook is called.
void Duihuatishi::Label3_Click()
{
    if (!acting())
        return;
    runJs(ClearSound);
    if (m_tip) {
        m_tip->stopMouseWatch();
        m_tip->close();
    }
    call(m_hooks.StopIm);
    clearRows();
}

int Duihuatishi::rowOfKey(const QString &key) const
{
    // Searches from the last row down; -1 when no row has the key.
    for (int row = n() - 1; row >= 0; --row) {
        if (m_rows.at(row).key == key)
            return row;
    }
    return -1;
}

// Works by key, not index, because the page script may add or remove rows while it runs.
void Duihuatishi::takeOut(const QString &key)
{
    if (m_tip)
        m_tip->stopMouseWatch();
    runJs(ClearSound);
    // The page runs inside that call and may have changed the rows: the row
    // is looked up again, and may be gone.
    const int row = rowOfKey(key);
    if (row < 0)
        return;
    // The last row triggers the StopIm and gaibianchuangtai hooks and a full clear instead of a
    // single removal.
    if (n() == 1) {
        call(m_hooks.StopIm);
        call(m_hooks.gaibianchuangtai);
        clearRows();
    } else {
        removeRow(row);
    }
}

// Ignored while exiting or for an out-of-range row.
void Duihuatishi::openRow(int row)
{
    if (!acting() || row < 0 || row >= n())
        return;
    // A copy: takeOut removes the row, and its id, source and key are still needed afterwards.
    const Row opened = m_rows.at(row);
    const QString statement = cmsgStatement(opened.id, opened.source);
    // The page answers an opening with a removal of the row, which is gone
    // already; without an opening there is no answer to skip.
    m_openedFromPrompt = !statement.isEmpty();
    // The row goes before the main window comes: showing it clears the
    // prompt, and the page may answer while it comes up.
    m_rows[row].count = 0;
    refreshView(row);
    hidePicture();
    takeOut(opened.key);
    call(m_hooks.showMainWindow);
    // The cmsg statement runs last, once the main window hook has run.
    runJs(statement);
}

void Duihuatishi::del(const QString &id1)
{
    if (!acting())
        return;
    // Exactly one call is skipped after an opening, whatever its id.
    if (m_openedFromPrompt) {
        m_openedFromPrompt = false;
        return;
    }
    const QString key = id1.trimmed();
    // The trimmed id1 is matched against the rows' keys.
    const int row = rowOfKey(key);
    if (row < 0)
        return;
    // The page removed the conversation itself, so there is nothing to
    // open: the call back carried no id and is left out.
    m_rows[row].count = 0;
    refreshView(row);
    takeOut(key);
}

void Duihuatishi::get_zb()
{
    // The cursor position when the list opens is what leaveCheckTick measures against.
    m_openedAt = cursor();
}

bool Duihuatishi::showFromTray()
{
    // Refuses while exiting, with no rows, or when the window is already shown.
    if (!acting() || n() == 0 || m_picture->isVisible())
        return false;
    // Size first so that TipPlace places the window at its real size; the tip cards leave before
    // it shows.
    get_zb();
    relayout();
    if (m_tip)
        m_tip->hideCardsForPrompt();
    m_picture->show();
    windowkit::TipPlace(m_picture, screen());
    m_picture->raise();
    bs();
    // The mouse is not inside yet; the leave timer guards until the cursor reaches the window.
    m_mouseInside = false;
    m_leaveTimer->start();
    m_insideTimer->start();
    return true;
}

// Repaints every row and leaves m_hoverRow and the accent line alone.
void Duihuatishi::paintRows(int highlighted)
{
    for (int row = 0; row < n(); ++row) {
        const RowView &view = m_views[size_t(row)];
        const bool lit = row == highlighted;
        for (QLabel *label : { view.background, view.name, view.preview })
            paint(label, lit ? Highlight : White);
        view.icon->setPixmap(iconPicture(m_rows.at(row).source, lit, view.icon->size()));
    }
}

// Ignored while exiting or for an out-of-range row; otherwise records the row so relayout and
// refreshView keep it lit.
void Duihuatishi::highlight(int row)
{
    if (!acting() || row < 0 || row >= n())
        return;
    m_hoverRow = row;
    paintRows(row);
    const int top = FirstRowTopTwips + RowStepTwips * (n() - 1 - row);
    m_accentLine->setGeometry(
        windowkit::Twips::toPixels(QRect(ColumnLineX, top, AccentLineWidthTwips, RowHeightTwips), screen().logicalDpi()));
    m_accentLine->show();
    m_accentLine->raise();
}

void Duihuatishi::clearHighlight()
{
    // m_hoverRow stays set; with the accent line hidden, refreshView paints that row white as
    // well.
    paintRows(-1);
    m_accentLine->hide();
}

// Called as the list opens, so no row is lit from an earlier visit.
void Duihuatishi::bs()
{
    // The accent line goes too: left standing it would mark a row nobody points at.
    clearHighlight();
}

// Hides once the cursor moves more than CursorSlackPixels from where the list opened on either
// axis; insideCheckTick stops this timer once the cursor reaches the window.
void Duihuatishi::leaveCheckTick()
{
    if (!acting())
        return;
    const QPoint now = cursor();
    if (qAbs(now.x() - m_openedAt.x()) > CursorSlackPixels || qAbs(now.y() - m_openedAt.y()) > CursorSlackPixels)
        hidePicture();
}

// Once the cursor has been inside, leaving the window hides it; before that only leaveCheckTick
// can hide it.
void Duihuatishi::insideCheckTick()
{
    if (!acting())
        return;
    // A proper contains: a cursor on the frame's outer edge counts as outside.
    if (m_picture->frameGeometry().contains(cursor(), true)) {
        m_mouseInside = true;
        m_leaveTimer->stop();
    } else if (m_mouseInside) {
        hidePicture();
    }
}

// Only icon, name and preview map to a row; anything else gives -1.
int Duihuatishi::rowOf(const QObject *watched) const
{
    for (size_t row = 0; row < m_views.size(); ++row) {
        const RowView &view = m_views[row];
        if (watched == view.icon || watched == view.name || watched == view.preview)
            return int(row);
    }
    return -1;
}

// Enter and Leave of a row control switch the highlight; a left release on a row opens it, one on
// "忽略全部" ignores all.
bool Duihuatishi::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        if (const int row = rowOf(watched); row >= 0)
            highlight(row);
        break;
    case QEvent::Leave:
        if (rowOf(watched) >= 0)
            clearHighlight();
        break;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *widget = qobject_cast<QWidget *>(watched);
        // A press dragged off the control before release is no click.
        if (mouse->button() != Qt::LeftButton || !widget || !widget->rect().contains(mouse->position().toPoint()))
            break;
        // A handled click is accepted and filtered out, so the label sees no release.
        if (watched == m_ignoreAll) {
            Label3_Click();
            event->accept();
            return true;
        }
        if (const int row = rowOf(watched); row >= 0) {
            openRow(row);
            event->accept();
            return true;
        }
        break;
    }
    default:
        break;
    }
    // The base filter passes every other event on to its target.
    return QObject::eventFilter(watched, event);
}

} // namespace quindo::alerts
