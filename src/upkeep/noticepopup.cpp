/*
 * Builds the frameless notice popup and keeps its labels placed. Each label is created through
 * addLabel, which records it with its rectangle in twips, and relayout turns every recorded
 * rectangle into pixels at the current dpi, so new screen metrics or a new show re-place
 * everything. Notice text is split over four width-limited lines by fillLines, measured in the
 * first line's font. An event filter on the close area, close picture and both links closes the
 * popup or emits linkClicked, and the static linkAction decides what a clicked link does for an
 * account. A left press that reaches the popup itself starts a drag.
 */
#include "noticepopup.h"

#include "windowkit/drawnpixmap.h"
#include "windowkit/qtscreenmetrics.h"
#include "windowkit/twips.h"

#include <QFontMetrics>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

namespace quindo::upkeep {

using namespace Qt::StringLiterals;

namespace {

// Side of the square, in device-independent pixels, that the cart and magnifier are drawn in; the
// drawing coordinates below stay within it.
constexpr int SmallPicturePixels = 20;

// The cart of an offer and the magnifier of an ordinary notice, drawn at
// the screen's pixel ratio.
QPixmap drawnPicture(bool cart)
{
    return windowkit::drawnPixmap(SmallPicturePixels, SmallPicturePixels, [cart](QPainter &painter, const QRectF &) {
        painter.setPen(QPen(QColor(0xE0, 0x6C, 0x00), 2));
        if (cart) {
            // The basket outline; the two small circles below are its wheels.
            painter.drawPolyline(
                QPolygon({ QPoint(1, 3), QPoint(4, 3), QPoint(7, 13), QPoint(16, 13), QPoint(18, 6), QPoint(5, 6) }));
            painter.drawEllipse(QPoint(8, 17), 1, 1);
            painter.drawEllipse(QPoint(15, 17), 1, 1);
        } else {
            painter.drawEllipse(QPoint(8, 8), 6, 6);
            painter.drawLine(QPoint(13, 13), QPoint(18, 18));
        }
    });
}

// The close picture: a white cross on red, as the close box of a window
// lights up under the pointer.
QPixmap closePicture(const QSize &size)
{
    return windowkit::drawnPixmap(size.width(), size.height(), [](QPainter &painter, const QRectF &area) {
        // Two pixels less than the shorter side leaves a margin of about one pixel round the red
        // square; a 20 x 22 area gives an 18-pixel square centred in it.
        const qreal side = qMin(area.width(), area.height()) - 2;
        QRectF box(0, 0, side, side);
        box.moveCenter(area.center());
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0xE8, 0x4B, 0x3C));
        painter.drawRoundedRect(box, side / 6, side / 6);
        // The pen grows with the square but never drops below 1.5; an 18-pixel square gives a
        // 2-pixel pen.
        painter.setPen(QPen(Qt::white, qMax(1.5, side / 9), Qt::SolidLine, Qt::RoundCap));
        // Insetting 30 % on each side makes the cross span the middle 40 % of the square.
        const qreal inset = side * 0.3;
        const QRectF cross = box.adjusted(inset, inset, -inset, -inset);
        painter.drawLine(cross.topLeft(), cross.bottomRight());
        painter.drawLine(cross.topRight(), cross.bottomLeft());
    });
}

} // namespace

NoticePopup::NoticePopup(const QString &caption, QWidget *parent)
    : QWidget(parent, Qt::FramelessWindowHint | Qt::Tool | Qt::WindowStaysOnTopHint)
{
    // Only the rounded outline painted in paintEvent shows; the corners outside it stay
    // see-through.
    setAttribute(Qt::WA_TranslucentBackground);
    // Rectangles are in twips; going through addLabel lets relayout scale them to any dpi.
    m_caption = addLabel({150, 60, 2400, 330}, caption);
    m_caption->setStyleSheet(u"color: white; font-weight: bold;"_s);
    m_closeArea = addLabel({4180, 60, 300, 330}, u"×"_s);
    m_closeArea->setAlignment(Qt::AlignCenter);
    m_closeArea->setToolTip(u"关闭"_s);
    m_closeArea->setStyleSheet(u"color: white; font-weight: bold;"_s);
    m_closeArea->setCursor(Qt::PointingHandCursor);
    // Image1 lies over the whole close area as its child, so the pointer
    // never leaves the area by moving onto the picture.
    m_closePicture = new QLabel(m_closeArea);
    m_closePicture->setAlignment(Qt::AlignCenter);
    m_closePicture->hide();
    m_title = addLabel({150, 540, 4280, 360});
    m_title->setAlignment(Qt::AlignCenter);
    m_title->setStyleSheet(u"color: #1F4E8C; font-weight: bold;"_s);
    // The cart and the magnifier share one place; setOffer shows exactly one of them.
    m_cart = addLabel({150, 1000, 300, 300});
    m_magnifier = addLabel({150, 1000, 300, 300});
    m_cart->setPixmap(drawnPicture(true));
    m_magnifier->setPixmap(drawnPicture(false));
    for (int i = 0; i < 4; ++i) {
        // The first line starts further right to leave room for the picture at 150 to 450 twips.
        // Each line is 300 twips wider than its limit because fillLines can push a line past the
        // limit with its last character. Lines sit at 1000, 1330, 1660 and 1990 twips.
        const int left = i == 0 ? 450 : 360;
        m_lines[std::size_t(i)] = addLabel({left, 1000 + i * 330, LineLimitsTwips[std::size_t(i)] + 300, 330});
        m_lines[std::size_t(i)]->setStyleSheet(u"color: #333333;"_s);
    }
    m_link3 = addLabel({2500, 2640, 800, 330});
    m_link4 = addLabel({3320, 2640, 1150, 330});
    for (QLabel *link : {m_link3, m_link4}) {
        link->setCursor(Qt::PointingHandCursor);
        link->setStyleSheet(u"color: #1F4E8C; text-decoration: underline;"_s);
        link->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    }
    m_link3->setToolTip(u"查看详细内容"_s);
    m_link4->setToolTip(u"查看所有通知"_s);
    // The close picture is filtered too, since it covers the close area while shown and takes the
    // release.
    for (QLabel *label : { m_closeArea, m_closePicture, m_link3, m_link4 })
        label->installEventFilter(this);
    // Gives the links their ordinary captions and picture, then sizes everything once before any
    // screen metrics are set.
    setOffer(false);
    relayout();
}

NoticePopup::~NoticePopup() = default;

void NoticePopup::setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen)
{
    m_screen = std::move(screen);
    relayout();
}

qreal NoticePopup::dpi() const
{
    // Injected metrics win; otherwise the dpi comes from the screen the widget is on.
    if (m_screen)
        return m_screen->logicalDpi();
    return windowkit::QtScreenMetrics::of(this).logicalDpi();
}

QLabel *NoticePopup::addLabel(const QRect &twips, const QString &text)
{
    auto *label = new QLabel(text, this);
    // Notices come from the service as text: markup in them stays text.
    label->setTextFormat(Qt::PlainText);
    // Remembered so that every later relayout re-places this label.
    m_placed.append({label, twips});
    return label;
}

void NoticePopup::relayout()
{
    const qreal dpi = this->dpi();
    // A twip is 1/1440 inch, so at 96 dpi the 4580 x 3130 twips popup is about 305 x 209 pixels.
    setFixedSize(windowkit::Twips::toPixels(SizeTwips, dpi));
    for (const auto &[label, twips] : std::as_const(m_placed))
        label->setGeometry(windowkit::Twips::toPixels(twips, dpi));
    // The close picture follows the close area's new pixel size and is redrawn at that size.
    m_closePicture->setGeometry(m_closeArea->rect());
    m_closePicture->setPixmap(closePicture(m_closeArea->size()));
}

int NoticePopup::widthTwips(const QString &text) const
{
    // Every line is measured with the first line's font.
    return windowkit::Twips::fromPixels(QFontMetrics(m_lines[0]->font()).horizontalAdvance(text), dpi());
}

std::array<QString, 4> NoticePopup::fillLines(const QString &text, const std::function<int(const QString &)> &widthTwips)
{
    std::array<QString, 4> lines;
    std::array<int, 4> widths{};
    // Each character is appended to the first line still under its limit and that line is
    // re-measured. Once a line reaches its limit it takes no more characters, so later ones go to
    // the next line. With all four full, the rest are dropped; empty text gives four empty lines.
    for (const QChar c : text) {
        for (std::size_t i = 0; i < lines.size(); ++i) {
            if (widths[i] < LineLimitsTwips[i]) {
                lines[i].append(c);
                widths[i] = widthTwips(lines[i]);
                break;
            }
        }
    }
    return lines;
}

void NoticePopup::fillText(const QString &text)
{
    // All four labels are set, so lines the new text does not reach lose any earlier text.
    const auto lines = fillLines(text, [this](const QString &line) { return widthTwips(line); });
    for (std::size_t i = 0; i < lines.size(); ++i)
        m_lines[i]->setText(lines[i]);
}

void NoticePopup::clearLines(int count)
{
    // The count is clamped to four; zero or a negative count clears nothing.
    for (int i = 0; i < std::min(count, 4); ++i)
        m_lines[std::size_t(i)]->clear();
}

void NoticePopup::setTitle(const QString &title)
{
    m_title->setText(title);
}

void NoticePopup::setOffer(bool offer)
{
    m_offer = offer;
    m_link3->setText(offer ? u"购买"_s : u"查看"_s);
    m_link4->setText(offer ? u"查看详情"_s : u"更多通知"_s);
    m_cart->setVisible(offer);
    m_magnifier->setVisible(!offer);
}

void NoticePopup::setNews()
{
    // Starts from the ordinary captions and picture, then replaces the second link and the
    // caption.
    setOffer(false);
    m_link4->setText(u"本公司全部通知"_s);
    m_caption->setText(u"本公司新闻通知"_s);
}

QPoint NoticePopup::cornerPlace(const QRect &screen, const QSize &size, qreal dpi)
{
    // right() + 1 is the exclusive edge. On a 1920 x 1080 screen at 96 dpi, 100 twips is about 7
    // pixels, and 4 % of 1080 is 43, so a 209-pixel-high popup gets y = 1037 - 209 = 828.
    const int right = screen.right() + 1 - windowkit::Twips::toPixels(100, dpi);
    const int bottom = screen.bottom() + 1 - qRound(screen.height() * 0.04);
    return QPoint(right - size.width(), bottom - size.height());
}

void NoticePopup::placeInCorner()
{
    const QRect screen = m_screen ? m_screen->availableGeometry() : windowkit::QtScreenMetrics::of(this).availableGeometry();
    move(cornerPlace(screen, size(), dpi()));
}

NoticeLinkAction NoticePopup::linkAction(Link link, bool offer, const NoticeAccount &account, const QString &gonggaoID,
                                         const QString &adUrl, const QString &moreUrl)
{
    const auto service = [&](const char16_t *b) {
        // The service address: the account's sign-in address with a code in b and the notice
        // identifier in ggi.
        return NoticeLinkAction{account.weblgurl + u"&b="_s + QString::fromUtf16(b) + u"&ggi="_s + gonggaoID, {}};
    };
    // Without the account's own address the administrator's page cannot be
    // reached: the notice's own addresses serve instead.
    const bool admin = account.isAdministrator() && !account.weblgurl.trimmed().isEmpty();
    // An administrator without a sign-in address gets the notice's own addresses: the ad address
    // for the first link or for an offer, otherwise the more address.
    if (account.isAdministrator() && !admin)
        return {link == Link::Label3 || offer ? adUrl : moreUrl, {}};
    if (link == Link::Label3) {
        // For the administrator the codes are 0 for an offer and 1 for an ordinary notice.
        if (admin)
            return service(offer ? u"0" : u"1");
        // An offer's buy link is refused to anyone but the administrator: no address, only the
        // message naming the user.
        if (offer)
            return {std::nullopt, u"您的账号：("_s + account.use + u")不是账户总管理员,不可操作!"_s};
        return {adUrl, {}};
    }
    // For the administrator the second link uses 1 for an offer and 2 for an ordinary notice.
    if (admin)
        return service(offer ? u"1" : u"2");
    return {offer ? adUrl : moreUrl, {}};
}

bool NoticePopup::eventFilter(QObject *watched, QEvent *event)
{
    // The close picture shows only while the pointer is inside the close area.
    if (watched == m_closeArea && (event->type() == QEvent::Enter || event->type() == QEvent::Leave))
        m_closePicture->setVisible(event->type() == QEvent::Enter);
    // A release over the close area or picture closes the popup, and one over a link emits which
    // link. Both are consumed; everything else passes on.
    if (event->type() == QEvent::MouseButtonRelease) {
        if (watched == m_closeArea || watched == m_closePicture) {
            close();
            return true;
        }
        if (watched == m_link3 || watched == m_link4) {
            Q_EMIT linkClicked(watched == m_link3 ? Link::Label3 : Link::Label4);
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

void NoticePopup::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Half-pixel inset puts the one-pixel outline on pixel centres so it is drawn sharp.
    const QRectF box = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    QPainterPath outline;
    outline.addRoundedRect(box, 2, 2);
    painter.fillPath(outline, QColor(0xF7, 0xFA, 0xFE));
    // The caption band.
    const int band = windowkit::Twips::toPixels(450, dpi());
    QPainterPath top;
    top.addRect(QRectF(box.left(), box.top(), box.width(), band));
    // Intersecting with the outline keeps the band's top corners rounded.
    painter.fillPath(outline.intersected(top), QColor(0x2D, 0x6C, 0xC0));
    painter.setPen(QColor(0x2D, 0x6C, 0xC0));
    painter.drawPath(outline);
}

void NoticePopup::mousePressEvent(QMouseEvent *event)
{
    // td: a press on the background, title or text drags the popup.
    if (event->button() == Qt::LeftButton) {
        m_dragging = true;
        // Offset from the frame's top-left to the pointer, kept so the popup moves with the
        // pointer without jumping.
        m_dragOffset = event->globalPosition().toPoint() - frameGeometry().topLeft();
    }
    QWidget::mousePressEvent(event);
}

void NoticePopup::mouseMoveEvent(QMouseEvent *event)
{
    if (m_dragging)
        move(event->globalPosition().toPoint() - m_dragOffset);
    QWidget::mouseMoveEvent(event);
}

void NoticePopup::mouseReleaseEvent(QMouseEvent *event)
{
    // Any release ends a drag, whichever button.
    m_dragging = false;
    QWidget::mouseReleaseEvent(event);
}

void NoticePopup::showEvent(QShowEvent *event)
{
    // A popup closed from its close picture comes back without it.
    m_closePicture->hide();
    // Re-placing on each show picks up the dpi of the moment.
    relayout();
    QWidget::showEvent(event);
}

} // namespace quindo::upkeep
