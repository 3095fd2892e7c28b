/*
 * Drives the alert cards shown near the screen corner: a fixed-text card, a waiting card with a
 * count, nickname and close mark, and the card behind showWeChatCard. load() builds them together
 * as parentless top-level labels and close() tears them down together. Each show method closes
 * earlier cards, rebuilds, places the chosen card with TipPlace and keepOffWindow, marks it in use
 * (m_aa1) and fades it in through load1(). The timers drive the card from there: the lifetime
 * timer fades out the fixed-text and WeChatCard cards, and the blink timer alternates fading out
 * and in for the waiting card, which the mouse watch holds steady while the pointer rests on it.
 * Clicks reach handleClick through the event filter on every card and control, and the Hooks carry
 * their effects to the page and the main window.
 */
#include "showtishi.h"

#include "alerts/desktopcompositing.h"
#include "windowkit/qtscreenmetrics.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"

#include <QCursor>
#include <QEvent>
#include <QGuiApplication>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QRegularExpression>
#include <QTimer>

#include <algorithm>
#include <utility>

namespace quindo::alerts {

using namespace Qt::StringLiterals;

namespace {

// Where the controls sit on their cards (twips).
constexpr QRect FixedTextCloseTwips(2520, 480, 495, 255);
constexpr QRect WeChatCloseTwips(2400, 480, 615, 255);
constexpr QRect WeChatTextTwips(840, 360, 2160, 255);
constexpr QRect WaitingLineTwips(1420, 500, 3000, 255);
constexpr QRect NicknameTwips(1400, 240, 3000, 255);
constexpr QRect CountTwips(600, 240, 615, 495);
// The waiting card's close area, at its top right. The close mark is its child, so
// CloseMarkInCloseAreaTwips is relative to this area.
constexpr QRect WaitingCloseTwips(4080, 0, 495, 375);
// The close mark lies inside the close area, so the mouse never leaves the
// area by moving onto the mark.
constexpr QRect CloseMarkInCloseAreaTwips(210, 60, 255, 255);

// Background::None gives an empty caption, which cardPicture then does not draw.
QString captionOf(Showtishi::Background background)
{
    switch (background) {
    case Showtishi::Background::Message:
        return u"您有新消息！"_s;
    case Showtishi::Background::VisitorOnline:
        return u"有新访客上线！"_s;
    case Showtishi::Background::Call:
        return u"有新电话！"_s;
    case Showtishi::Background::None:
        break;
    }
    return {};
}

// The cards' pictures are drawn here, so they follow the screen's DPI.
QPixmap cardPicture(
    const QSize &size, const QColor &accent, const QString &caption, qreal dpi, const QRect &badgeTwips = {})
{
    // Drawn at the screen's pixel ratio, so it stays sharp when scaled.
    const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
    // A zero-size card still gets a 1x1 picture, so the pixmap is never empty.
    const QSize logical = size.expandedTo(QSize(1, 1));
    QPixmap picture(logical * ratio);
    picture.setDevicePixelRatio(ratio);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRect whole(QPoint(0, 0), logical);
    QLinearGradient fill(0, 0, 0, size.height());
    fill.setColorAt(0, QColor(0xFF, 0xFF, 0xFF));
    fill.setColorAt(1, QColor(0xE4, 0xEF, 0xF8));
    painter.fillRect(whole, fill);
    // An accent strip 90 twips wide, the full height of the card, on its left edge.
    painter.fillRect(QRect(0, 0, windowkit::Twips::toPixels(90, dpi), size.height()), accent);
    painter.setPen(QColor(0x7F, 0xA7, 0xC9));
    painter.drawRect(QRectF(whole).adjusted(0.5, 0.5, -0.5, -0.5));
    if (!caption.isEmpty()) {
        painter.setPen(QColor(0x1F, 0x3A, 0x5A));
        painter.drawText(QRect(windowkit::Twips::toPixels(240, dpi), 0, size.width(), windowkit::Twips::toPixels(450, dpi)),
            Qt::AlignLeft | Qt::AlignVCenter, caption);
    }
    if (badgeTwips.isValid()) {
        painter.setPen(Qt::NoPen);
        painter.setBrush(accent);
        // A round badge, whatever the shape of the count's place.
        const QRect place = windowkit::Twips::toPixels(badgeTwips, dpi);
        // With CountTwips, 615 by 495, the circle takes the smaller side and is centred on the
        // count's place.
        const int side = qMin(place.width(), place.height());
        QRect badge(0, 0, side, side);
        badge.moveCenter(place.center());
        painter.drawEllipse(badge);
    }
    return picture;
}

QLabel *newCard(const QSize &size)
{
    auto *card = new QLabel;
    // Each card is its own top-level tool window that takes no focus, so showing it leaves
    // keyboard focus where it was.
    card->setWindowFlags(Qt::Tool | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::WindowDoesNotAcceptFocus);
    card->setAttribute(Qt::WA_ShowWithoutActivating);
    card->setFixedSize(size);
    return card;
}

} // namespace

Showtishi::Showtishi(Hooks hooks, QObject *parent)
    : QObject(parent)
    , m_hooks(std::move(hooks))
    , m_fadeTimer(new QTimer(this))
    , m_blinkTimer(new QTimer(this))
    , m_lifetimeTimer(new QTimer(this))
    , m_mouseWatchTimer(new QTimer(this))
{
    // Applies the default intervals to the timers just created.
    setIntervals(m_intervals);
    connect(m_fadeTimer, &QTimer::timeout, this, &Showtishi::fadeStep);
    connect(m_blinkTimer, &QTimer::timeout, this, &Showtishi::blinkTick);
    connect(m_lifetimeTimer, &QTimer::timeout, this, &Showtishi::lifetimeEnded);
    connect(m_mouseWatchTimer, &QTimer::timeout, this, &Showtishi::mouseWatchTick);
}

Showtishi::~Showtishi()
{
    // The cards have no parent, so they are not deleted with this object. A destroyed card's
    // QPointer gives nullptr, and deleting nullptr does nothing.
    for (const QPointer<QWidget> &card : m_cards)
        delete card.data();
}

void Showtishi::setScreenMetrics(std::shared_ptr<const windowkit::ScreenMetrics> screen)
{
    m_fixedScreen = std::move(screen);
}

void Showtishi::setIntervals(const Intervals &intervals)
{
    m_intervals = intervals;
    m_fadeTimer->setInterval(intervals.fadeStepMs);
    m_blinkTimer->setInterval(intervals.blinkMs);
    m_lifetimeTimer->setInterval(intervals.lifetimeMs);
    m_mouseWatchTimer->setInterval(intervals.mouseWatchMs);
}

void Showtishi::setCursorSource(std::function<QPoint()> cursorPos)
{
    m_cursorPos = std::move(cursorPos);
}

void Showtishi::setCompositingCheck(std::function<bool()> composites)
{
    m_composites = std::move(composites);
}

bool Showtishi::composites() const
{
    return m_composites ? m_composites() : desktopComposites();
}

namespace {
// "有N条新消息！", "有N个访客上线！", "有N个新电话！": the page counts for the card.
const QRegularExpression &countedText()
{
    // Counts run from 1 to 999999 with no leading zero, and the whole text must match.
    static const QRegularExpression counted(u"^有([1-9][0-9]{0,5})(条新消息|个访客上线|个新电话)！$"_s);
    return counted;
}
} // namespace

Showtishi::Background Showtishi::backgroundFor(const QString &text)
{
    if (text == u"当前用户有新消息！"_s || text == u"用户有新消息！"_s)
        return Background::Message;
    const QRegularExpressionMatch counted = countedText().match(text);
    if (!counted.hasMatch())
        return Background::None;
    const QString kind = counted.captured(2);
    // A matched kind that is neither messages nor visitors can only be calls, the pattern's third
    // alternative.
    return kind == u"条新消息"_s ? Background::Message : kind == u"个访客上线"_s ? Background::VisitorOnline : Background::Call;
}

QString Showtishi::captionFor(const QString &text)
{
    // A count above one is the page's to tell: the card keeps it.
    const QRegularExpressionMatch counted = countedText().match(text);
    // For example, "有3条新消息！" is shown as it stands, while "有1条新消息！" becomes the Message caption.
    if (counted.hasMatch() && counted.captured(1) != u"1"_s)
        return text;
    return captionOf(backgroundFor(text));
}

qreal Showtishi::dpi() const
{
    // Without a fixed screen, a default QtScreenMetrics is asked each time, so the DPI is the
    // current one.
    return m_fixedScreen ? m_fixedScreen->logicalDpi() : windowkit::QtScreenMetrics().logicalDpi();
}

bool Showtishi::acting() const
{
    // Without an exiting hook, the cards always act.
    return !(m_hooks.exiting && m_hooks.exiting());
}

void Showtishi::runJs(const QString &statement) const
{
    if (m_hooks.js)
        m_hooks.js(statement);
}

void Showtishi::call(const std::function<void()> &hook) const
{
    if (hook)
        hook();
}

QWidget *Showtishi::Picture1(int index) const
{
    // An out-of-range index and a destroyed card both give nullptr.
    return index >= 0 && index < int(m_cards.size()) ? m_cards[size_t(index)].data() : nullptr;
}

void Showtishi::raiseCards()
{
    for (const auto &card : m_cards) {
        if (card && card->isVisible())
            card->raise();
    }
}

QWidget *Showtishi::cardInUse() const
{
    return Picture1(m_aa1);
}

void Showtishi::load()
{
    // Builds once per cycle: close() clears m_loaded, so the next show builds fresh cards.
    if (m_loaded)
        return;
    m_loaded = true;
    const qreal screenDpi = dpi();
    const auto addLabel = [&](QWidget *parent, const QRect &twips, const QString &text) {
        auto *label = new QLabel(text, parent);
        label->setTextFormat(Qt::PlainText);
        label->setGeometry(windowkit::Twips::toPixels(twips, screenDpi));
        // Filtered here so that each label's enter, leave and release events reach eventFilter.
        label->installEventFilter(this);
        return label;
    };

    // The fixed-text card gets its picture in showFixedTextCard, where the caption is known.
    QLabel *fixedText = newCard(windowkit::Twips::toPixels(FixedTextCardTwips, screenDpi));
    m_fixedTextClose = addLabel(fixedText, FixedTextCloseTwips, u"关闭"_s);

    QLabel *waiting = newCard(windowkit::Twips::toPixels(WaitingCardTwips, screenDpi));
    waiting->setPixmap(cardPicture(waiting->size(), QColor(0xE8, 0x6A, 0x1A), QString(), screenDpi, CountTwips));
    m_waitingLine = addLabel(waiting, WaitingLineTwips, WaitingText);
    m_nickname = addLabel(waiting, NicknameTwips, QString());
    QPalette grey = m_nickname->palette();
    grey.setColor(QPalette::WindowText, QColor(0x80, 0x80, 0x80));
    m_nickname->setPalette(grey);
    m_count = addLabel(waiting, CountTwips, QString());
    m_count->setAlignment(Qt::AlignCenter);
    QPalette countColours = m_count->palette();
    // The count takes the window colour so that it reads on the accent badge drawn under it.
    countColours.setColor(QPalette::WindowText, countColours.color(QPalette::Window));
    m_count->setPalette(countColours);
    QFont countFont = m_count->font();
    countFont.setBold(true);
    m_count->setFont(countFont);
    m_waitingClose = addLabel(waiting, WaitingCloseTwips, QString());
    // A child of the close area, so its twips are relative to that area.
    m_closeMark = addLabel(m_waitingClose, CloseMarkInCloseAreaTwips, u"×"_s);
    m_closeMark->setAlignment(Qt::AlignCenter);
    // Always in sight, and lit while the pointer is over the close area.
    highlightCloseMark(false);

    QLabel *weChat = newCard(windowkit::Twips::toPixels(WeChatCardTwips, screenDpi));
    weChat->setPixmap(cardPicture(weChat->size(), QColor(0x2A, 0xAE, 0x67), u"收到微信粉丝消息"_s, screenDpi));
    m_weChatClose = addLabel(weChat, WeChatCloseTwips, u"关闭"_s);
    m_weChatText = addLabel(weChat, WeChatTextTwips, QString());

    // m_aa1 and Picture1 index this list in this order.
    m_cards = { fixedText, waiting, weChat };
    for (const QPointer<QWidget> &card : m_cards)
        card->installEventFilter(this);
}

void Showtishi::highlightCloseMark(bool lit)
{
    QPalette palette = m_closeMark->palette();
    palette.setColor(QPalette::Window, QColor(0xE8, 0x4B, 0x3C));
    palette.setColor(QPalette::WindowText, lit ? QColor(Qt::white) : QColor(0x80, 0x80, 0x80));
    m_closeMark->setPalette(palette);
    // The red background is painted only while the mark is lit.
    m_closeMark->setAutoFillBackground(lit);
}

void Showtishi::close()
{
    m_fadeTimer->stop();
    m_blinkTimer->stop();
    m_lifetimeTimer->stop();
    m_mouseWatchTimer->stop();
    // A card may be closing itself from its own click.
    for (QPointer<QWidget> &card : m_cards) {
        if (card) {
            card->hide();
            card->deleteLater();
        }
        card = nullptr;
    }
    m_waitingLine = m_nickname = m_count = m_waitingClose = m_closeMark = nullptr;
    m_fixedTextClose = m_weChatClose = m_weChatText = nullptr;
    m_loaded = false;
    // Back to the start state: card 0 in use, blink phase 1, fading in, fully transparent, no
    // hover.
    m_aa1 = 0;
    m_bb = 1;
    m_showfrm = true;
    m_opacity = 0;
    m_hover = Hover::None;
    m_waitingCardPixels = QSize();
}

void Showtishi::placeCard(int index)
{
    QWidget *card = Picture1(index);
    if (!card)
        return;
    const windowkit::QtScreenMetrics primary;
    // Uses the fixed screen when set, otherwise a default QtScreenMetrics that lives for this
    // call.
    const windowkit::ScreenMetrics &screen = m_fixedScreen ? *m_fixedScreen : static_cast<const windowkit::ScreenMetrics &>(primary);
    windowkit::TipPlace(card, screen, composites() ? card : nullptr);
    keepOffWindow(card, screen);
}

void Showtishi::keepOffWindow(QWidget *card, const windowkit::ScreenMetrics &screen)
{
    // No window to avoid, a hidden one, or one that is minimized, maximized or full screen leaves
    // the card at its corner.
    if (!m_avoid || !m_avoid->isVisible()
        || (m_avoid->windowState() & (Qt::WindowMinimized | Qt::WindowMaximized | Qt::WindowFullScreen)))
        return;
    const QRect window = m_avoid->frameGeometry();
    const QRect place(card->pos(), card->size());
    if (!window.intersects(place))
        return;
    // Above the window where there is room, else to its left; a window
    // that fills the corner both ways keeps the corner place.
    const QRect area = screen.availableGeometry();
    const int gap = windowkit::Twips::toPixels(windowkit::CornerRightMarginTwips, screen.logicalDpi());
    // For example, with the window's top at 400, a gap of 20, a card 120 tall and the area's top
    // at 0: 400 − 20 − 120 = 260 ≥ 0, so the card moves to top 260 at the same left.
    if (window.top() - gap - place.height() >= area.top())
        card->move(place.left(), window.top() - gap - place.height());
    else if (window.left() - gap - place.width() >= area.left())
        card->move(window.left() - gap - place.width(), place.top());
}

void Showtishi::showFixedTextCard(Background background, const QString &caption)
{
    if (!acting())
        return;
    // Each show replaces whatever card was up: close first, then build anew.
    close();
    load();
    auto *card = static_cast<QLabel *>(Picture1(FixedTextCard));
    card->setPixmap(cardPicture(card->size(), QColor(0x2F, 0x7F, 0xD0), caption.isEmpty() ? captionOf(background) : caption, dpi()));
    placeCard(FixedTextCard);
    biaojitp(FixedTextCard);
    load1();
    weizhi1();
    m_lifetimeTimer->start();
}

void Showtishi::showWeChatCard()
{
    if (!acting())
        return;
    close();
    load();
    placeCard(WeChatCard);
    biaojitp(WeChatCard);
    weizhi1();
    load1();
    m_lifetimeTimer->start();
}

void Showtishi::showWaitingCard(int count, const QString &nickname)
{
    if (!acting())
        return;
    close();
    load();
    m_mouseWatchTimer->start();
    setCount(count);
    m_nickname->setText(u"QUINDO昵称："_s + nickname);
    // The blink phase starts at -1, so the first blink tick fades the card out.
    m_bb = -1;
    m_blinkTimer->start();
    placeCard(WaitingCard);
    biaojitp(WaitingCard);
    load1();
    weizhi1();
}

bool Showtishi::waitingCardUp() const
{
    // The waiting card counts as up while it blinks or is watched for the mouse; after a hover,
    // only the watch runs.
    return m_blinkTimer->isActive() || m_mouseWatchTimer->isActive();
}

bool Showtishi::blinking() const
{
    return m_blinkTimer->isActive();
}

void Showtishi::setCount(int count)
{
    if (m_count)
        m_count->setText(QString::number(count));
}

void Showtishi::biaojitp(int aa1)
{
    // An out-of-range index leaves the current card in use.
    if (aa1 >= 0 && aa1 < int(m_cards.size()))
        m_aa1 = aa1;
}

void Showtishi::load1()
{
    if (!acting())
        return;
    QWidget *card = cardInUse();
    if (!card)
        return;
    m_showfrm = true;
    const bool fading = composites();
    // Without compositing, the card shows fully opaque at once and the fade timer stays off.
    m_opacity = fading ? 0 : OpaqueAlpha;
    applyOpacity();
    // A card that faded out was taken off the screen; it comes back to its corner.
    if (card->isHidden() && !m_promptHasCorner) {
        placeCard(m_aa1);
        card->setWindowOpacity(fading ? 0.0 : 1.0);
        card->show();
        card->raise();
    }
    if (fading)
        m_fadeTimer->start();
    else
        m_fadeTimer->stop();
}

void Showtishi::startFadeOut()
{
    m_showfrm = false;
    if (composites()) {
        m_fadeTimer->start();
        return;
    }
    m_opacity = 0;
    // Without compositing no fade runs, so the card is hidden at once.
    finishFadeOut();
}

void Showtishi::finishFadeOut()
{
    m_fadeTimer->stop();
    // Hidden rather than left invisible in place, where it would still catch clicks.
    if (QWidget *card = cardInUse())
        card->hide();
}

void Showtishi::applyOpacity()
{
    // Opacity changes only under compositing; otherwise the card is only shown or hidden.
    if (QWidget *card = cardInUse(); card && composites())
        card->setWindowOpacity(m_opacity / qreal(OpaqueAlpha));
}

void Showtishi::weizhi1()
{
    // The waiting card's size, kept as the area mouseWatchTick watches from the card's position.
    if (QWidget *card = Picture1(WaitingCard))
        m_waitingCardPixels = card->size();
}

void Showtishi::unloadf()
{
    if (!acting())
        return;
    // Shows the main form, silences the page, then closes every card.
    call(m_hooks.showform1);
    runJs(ClearSound);
    close();
}

void Showtishi::hideCardsForPrompt()
{
    // Set even when there are no cards, so load1 brings no card back until showCardsAfterPrompt.
    m_promptHasCorner = true;
    for (const QPointer<QWidget> &card : m_cards) {
        if (card)
            card->hide();
    }
}

void Showtishi::showCardsAfterPrompt()
{
    if (!m_promptHasCorner)
        return;
    m_promptHasCorner = false;
    if (!acting() || !m_loaded)
        return;
    // Only a card whose timers still run comes back: the waiting card while it blinks or is
    // watched, the others while their lifetime lasts.
    const bool alive = m_aa1 == WaitingCard ? waitingCardUp() : m_lifetimeTimer->isActive();
    if (alive)
        load1();
}

void Showtishi::stopMouseWatch()
{
    m_mouseWatchTimer->stop();
}

void Showtishi::fadeStep()
{
    if (!acting())
        return;
    if (m_showfrm) {
        m_opacity += FadeStep;
        // Fading in stops at full alpha: once the value passes OpaqueAlpha − 1, it is clamped.
        if (m_opacity > OpaqueAlpha - 1) {
            m_opacity = OpaqueAlpha;
            m_fadeTimer->stop();
        }
    } else {
        m_opacity -= FadeStep;
        // Fading out ends at 0 and hides the card.
        if (m_opacity <= 0) {
            m_opacity = 0;
            finishFadeOut();
        }
    }
    applyOpacity();
}

void Showtishi::lifetimeEnded()
{
    if (!acting())
        return;
    // Stopped here, so each card's lifetime ends once and fades it out once.
    m_lifetimeTimer->stop();
    startFadeOut();
}

void Showtishi::blinkTick()
{
    if (!acting())
        return;
    // m_bb flips on each tick (-1 fades out, 1 fades back in), so one blink takes two ticks.
    if (m_bb <= 0)
        startFadeOut();
    else
        load1();
    m_bb = -m_bb;
}

void Showtishi::mouseWatchTick()
{
    if (!acting())
        return;
    QWidget *card = Picture1(WaitingCard);
    if (!card)
        return;
    const QPoint cursor = m_cursorPos ? m_cursorPos() : QCursor::pos();
    const QRect watched(card->pos(), m_waitingCardPixels);
    // contains(..., true) counts only points strictly inside. While the pointer is over the
    // visible card, blinking and fading stop and the card is held opaque.
    if (card->isVisible() && watched.contains(cursor, true)) {
        m_hover = Hover::Over;
        m_blinkTimer->stop();
        m_fadeTimer->stop();
        m_opacity = OpaqueAlpha;
        if (m_aa1 == WaitingCard)
            applyOpacity();
        return;
    }
    // Leaving after a hover restarts blinking from the fade-out phase, unless the lifetime timer
    // runs. Setting Left makes this happen once per hover.
    if (m_hover == Hover::Over) {
        m_bb = -1;
        m_opacity = OpaqueAlpha;
        if (!m_lifetimeTimer->isActive())
            m_blinkTimer->start();
        m_hover = Hover::Left;
    }
}

bool Showtishi::handleClick(QObject *watched)
{
    if (!acting())
        return false;
    // The nickname and the count open the main window and close the cards, as unloadf does.
    if (watched == m_nickname || watched == m_count) {
        unloadf();
        return true;
    }
    if (watched == m_waitingClose || watched == m_closeMark) {
        call(m_hooks.resetBiaojitiaoshu);
        // Only the close area itself stops the mouse watch here; the mark goes straight on to the
        // reset, sound and close.
        if (watched == m_waitingClose)
            stopMouseWatch();
        runJs(ClearSound);
        close();
        return true;
    }
    if (watched == m_fixedTextClose || watched == m_weChatClose || watched == m_weChatText) {
        if (watched != m_weChatText)
            stopMouseWatch();
        runJs(ClearSound);
        close();
        return true;
    }
    // A click on a card's bare surface, or on the waiting line, clears the prompt, stops the
    // flashing and restores the presence icon before opening the main window.
    const bool onCard = std::find(m_cards.cbegin(), m_cards.cend(), watched) != m_cards.cend();
    if (onCard || watched == m_waitingLine) {
        call(m_hooks.qk_dh);
        call(m_hooks.StopIm);
        call(m_hooks.gaibianchuangtai);
        stopMouseWatch();
        unloadf();
        return true;
    }
    // A release on any other watched object falls through to default handling.
    return false;
}

bool Showtishi::eventFilter(QObject *watched, QEvent *event)
{
    switch (event->type()) {
    case QEvent::Enter:
        // Only the waiting card's close area lights the mark. m_closeMark is checked because
        // close() sets it to null.
        if (watched == m_waitingClose && m_closeMark)
            highlightCloseMark(true);
        break;
    case QEvent::Leave:
        if (watched == m_waitingClose && m_closeMark)
            highlightCloseMark(false);
        break;
    case QEvent::MouseButtonRelease: {
        const auto *mouse = static_cast<QMouseEvent *>(event);
        const auto *widget = qobject_cast<QWidget *>(watched);
        // A press dragged off the control before release is no click.
        if (mouse->button() == Qt::LeftButton && widget && widget->rect().contains(mouse->position().toPoint())
            && handleClick(watched)) {
            event->accept();
            // A handled click is consumed and goes no further.
            return true;
        }
        break;
    }
    default:
        break;
    }
    return QObject::eventFilter(watched, event);
}

} // namespace quindo::alerts
