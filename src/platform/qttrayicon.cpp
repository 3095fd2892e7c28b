#include "qttrayicon.h"

#include <QCursor>
#include <QGridLayout>
#include <QGuiApplication>
#include <QLabel>
#include <QLoggingCategory>
#include <QMenu>
#include <QMetaMethod>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QScreen>
#include <QStyle>
#include <QTextDocument>
#include <QWindow>

#ifdef QUINDO_FREEDESKTOP_NOTIFICATIONS
#include "freedesktopnotifications.h"
#endif

#include <functional>
#include <utility>

namespace quindo::platform {

using namespace Qt::StringLiterals;

Q_LOGGING_CATEGORY(lcTray, "quindo.platform.tray", QtInfoMsg)

namespace {

// The system's limits for the texts of the icon.
constexpr int TipLimit = 127;
constexpr int TextLimit = 255;
constexpr int TitleLimit = 63;

// Distance of a drawn balloon from the icon or the screen corner.
constexpr int BalloonGap = 6;
constexpr int BalloonTextWidth = 320;

QColor colourOf(TrayImage image)
{
    switch (image) {
    case TrayImage::Online:
        return QColor(0x2e, 0xa0, 0x43);
    case TrayImage::Invisible:
        return QColor(0x9a, 0x9a, 0x9a);
    case TrayImage::Telephone:
        return QColor(0x1e, 0x6f, 0xd9);
    case TrayImage::NetworkDown:
        return QColor(0xd2, 0x3b, 0x30);
    case TrayImage::Fans:
        return QColor(0x09, 0xbb, 0x07);
    case TrayImage::Away:
        return QColor(0xf0, 0xa2, 0x02);
    case TrayImage::Blank:
        break;
    }
    return Qt::transparent;
}

bool platformShowsPlainText()
{
    const QString name = QGuiApplication::platformName();
    return name == u"windows" || name == u"cocoa";
}

} // namespace

// Long unbroken runs (addresses above all) may break after their
// separators, and anywhere past a stretch without any, instead of running
// out of the balloon; words and Chinese text wrap as usual, but a name such
// as "访客1" stays whole: Chinese next to Latin letters or digits is joined.
QString QtTrayIcon::balloonText(const QString &text)
{
    constexpr int LongRun = 24;
    constexpr QChar Break(0x200B);
    QString shown;
    shown.reserve(text.size() + text.size() / 8);
    constexpr QChar Joiner(0x2060);
    const auto chinese = [](QChar c) { return c.unicode() >= 0x2E80 && c.unicode() < 0xA000; };
    const auto latin = [](QChar c) { return c.unicode() < 0x80 && c.isLetterOrNumber(); };
    int run = 0;
    int sinceBreak = 0;
    QChar previous;
    for (const QChar c : text) {
        if (!shown.isEmpty() && ((chinese(previous) && latin(c)) || (latin(previous) && chinese(c))))
            shown += Joiner;
        previous = c;
        shown += c;
        if (c.isSpace()) {
            run = sinceBreak = 0;
            continue;
        }
        ++run;
        ++sinceBreak;
        if (run < LongRun / 2 || c.unicode() >= 0x2E80)
            continue;
        if (QStringView(u"/.?&=_-:#").contains(c) || sinceBreak >= LongRun) {
            shown += Break;
            sinceBreak = 0;
        }
    }
    return shown;
}

namespace {

// A balloon drawn by the client: title and text as plain text, a click
// anywhere on it counts as the balloon's click.
class BalloonWindow final : public QWidget
{
public:
    BalloonWindow(const QString &title, const QString &text, BalloonKind kind, std::function<void()> onClick)
        : QWidget(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint)
        , m_onClick(std::move(onClick))
    {
        setAttribute(Qt::WA_ShowWithoutActivating);
        setBackgroundRole(QPalette::ToolTipBase);
        setAutoFillBackground(true);

        auto *layout = new QGridLayout(this);
        layout->setContentsMargins(10, 8, 10, 10);
        layout->setHorizontalSpacing(8);

        auto *icon = new QLabel(this);
        const auto standard
            = kind == BalloonKind::Error ? QStyle::SP_MessageBoxCritical : QStyle::SP_MessageBoxInformation;
        icon->setPixmap(style()->standardIcon(standard).pixmap(24, 24));
        layout->addWidget(icon, 0, 0, 2, 1, Qt::AlignTop);

        auto *titleLabel = new QLabel(this);
        titleLabel->setTextFormat(Qt::PlainText);
        titleLabel->setText(title);
        QFont bold = titleLabel->font();
        bold.setBold(true);
        titleLabel->setFont(bold);
        titleLabel->setForegroundRole(QPalette::ToolTipText);
        layout->addWidget(titleLabel, 0, 1);

        auto *textLabel = new QLabel(this);
        textLabel->setTextFormat(Qt::PlainText);
        textLabel->setText(QtTrayIcon::balloonText(text));
        textLabel->setWordWrap(true);
        textLabel->setMaximumWidth(BalloonTextWidth);
        textLabel->setForegroundRole(QPalette::ToolTipText);
        layout->addWidget(textLabel, 1, 1);
    }

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        event->accept();
        if (m_onClick)
            m_onClick();
    }

    void paintEvent(QPaintEvent *event) override
    {
        QWidget::paintEvent(event);
        QPainter painter(this);
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawRect(rect().adjusted(0, 0, -1, -1));
    }

private:
    std::function<void()> m_onClick;
};

// Beside the icon, on the side towards the middle of the screen. Where the
// icon's place is not known, at the upper right corner: where many desktops
// show their notifications, and clear of the client's own corner prompts at
// the lower right.
QPoint balloonPlace(const QSize &size, const QRect &iconRect)
{
    const QScreen *screen = iconRect.isValid() ? QGuiApplication::screenAt(iconRect.center()) : nullptr;
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    const QRect area = screen ? screen->availableGeometry() : QRect(QPoint(0, 0), size);
    QPoint place;
    if (iconRect.isValid() && area.intersects(iconRect)) {
        place.setX(iconRect.right() + 1 - size.width());
        place.setY(iconRect.center().y() > area.center().y() ? iconRect.top() - BalloonGap - size.height()
                                                             : iconRect.bottom() + 1 + BalloonGap);
    } else {
        place = area.topRight() + QPoint(1 - size.width() - BalloonGap, BalloonGap);
    }
    place.setX(qBound(area.left(), place.x(), qMax(area.left(), area.right() + 1 - size.width())));
    place.setY(qBound(area.top(), place.y(), qMax(area.top(), area.bottom() + 1 - size.height())));
    return place;
}

} // namespace

QtTrayIcon::QtTrayIcon(QObject *parent)
    : QtTrayIcon(Intervals{}, parent)
{ }

QtTrayIcon::QtTrayIcon(const Intervals &intervals, QObject *parent)
    : TrayIcon(parent)
    , m_intervals(intervals)
    , m_nativeTexts(platformShowsPlainText())
{
    m_balloonTimer.setSingleShot(true);
    connect(&m_balloonTimer, &QTimer::timeout, this, [this] { endBalloon(&TrayIcon::balloonTimedOut); });
    m_pointerTimer.setInterval(m_intervals.pointerPollMs);
    connect(&m_pointerTimer, &QTimer::timeout, this, &QtTrayIcon::pollPointer);
    m_trayTimer.setInterval(m_intervals.trayWatchMs);
    connect(&m_trayTimer, &QTimer::timeout, this, &QtTrayIcon::watchTray);
#ifdef QUINDO_FREEDESKTOP_NOTIFICATIONS
    if (!m_nativeTexts)
        setNotifications(std::make_unique<FreedesktopNotifications>(QDBusConnection::sessionBus()));
#endif
}

void QtTrayIcon::setNotifications(std::unique_ptr<DesktopNotifications> notifications)
{
    if (m_notifications && m_notificationKey)
        m_notifications->close(std::exchange(m_notificationKey, 0));
    m_notifications = std::move(notifications);
    if (!m_notifications)
        return;
    DesktopNotifications *source = m_notifications.get();
    connect(source, &DesktopNotifications::clicked, this, [this](quint64 key) {
        if (key != 0 && key == m_notificationKey) {
            m_notificationKey = 0;
            endBalloon(&TrayIcon::balloonClicked);
        }
    });
    connect(source, &DesktopNotifications::closed, this, [this](quint64 key, DesktopNotifications::Closed why) {
        if (key == 0 || key != m_notificationKey)
            return;
        m_notificationKey = 0;
        if (why == DesktopNotifications::Closed::Other) {
            // The service could not show it: the client's own balloon does.
            if (m_balloonUp)
                showBalloonWindow(m_shown.title, m_shown.text, m_shown.kind);
            return;
        }
        // Closed by the agent or expired: as the balloon's time-out.
        endBalloon(&TrayIcon::balloonTimedOut);
    });
}

QtTrayIcon::~QtTrayIcon()
{
    // Going away is no end of a balloon that anyone waits for.
    m_balloonUp = false;
    delete m_balloonWindow;
    if (m_notificationKey && m_notifications)
        m_notifications->close(m_notificationKey);
}

QIcon QtTrayIcon::picture(TrayImage image)
{
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    if (image == TrayImage::Blank)
        return QIcon(pixmap);
    QPainter painter(&pixmap);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(colourOf(image));
    painter.drawEllipse(QRectF(3, 3, 26, 26));
    painter.setPen(QPen(Qt::white, 3));
    painter.setFont(QFont(QStringLiteral("Sans"), 14, QFont::Bold));
    const QString letter = image == TrayImage::NetworkDown ? QStringLiteral("!")
        : image == TrayImage::Telephone                    ? QStringLiteral("T")
        : image == TrayImage::Fans                         ? QStringLiteral("W")
                                                           : QStringLiteral("Q");
    painter.drawText(pixmap.rect(), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

bool QtTrayIcon::exists() const
{
    return m_icon != nullptr;
}

bool QtTrayIcon::desktopHasTray() const
{
    // Qt shows the icon through a StatusNotifier watcher where one with a
    // host is registered on the session bus, in the X11 tray otherwise.
    return QSystemTrayIcon::isSystemTrayAvailable();
}

QRect QtTrayIcon::geometry() const
{
    if (!m_icon)
        return QRect();
    const QRect reported = m_icon->geometry();
    // On X11, Qt maps the icon's widget to the screen without the position
    // of the tray that embeds it; the icon's window maps right.
    if (QGuiApplication::platformName() != u"xcb")
        return reported;
    const auto windows = QGuiApplication::allWindows();
    for (const QWindow *window : windows) {
        if (window->objectName() == u"QSystemTrayIconSysWindow" && window->isVisible())
            return QRect(window->mapToGlobal(QPoint(0, 0)), window->size());
    }
    return reported;
}

QWidget *QtTrayIcon::balloonWindow() const
{
    return m_balloonWindow;
}

QString QtTrayIcon::displayedTip() const
{
    const QString tip = m_workNote.isEmpty() ? m_tip : QString(m_workNote + u'\n' + m_tip).left(TipLimit);
    // The tip comes partly from the page; where the tooltip would render
    // markup, it is turned into markup that shows the text as it is.
    if (m_nativeTexts || !Qt::mightBeRichText(tip))
        return tip;
    return Qt::convertFromPlainText(tip);
}

void QtTrayIcon::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>(picture(m_image));
    m_icon->setToolTip(displayedTip());
    connect(m_icon.get(), &QSystemTrayIcon::activated, this, [this](QSystemTrayIcon::ActivationReason reason) {
        switch (reason) {
        case QSystemTrayIcon::Trigger:
            Q_EMIT clicked();
            break;
        case QSystemTrayIcon::DoubleClick:
            Q_EMIT doubleClicked();
            break;
        case QSystemTrayIcon::Context:
            Q_EMIT menuRequested();
            break;
        default:
            break;
        }
    });
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, [this] { endBalloon(&TrayIcon::balloonClicked); });
    m_icon->show();
    m_trayAvailable = QSystemTrayIcon::isSystemTrayAvailable();
    if (!m_trayAvailable && !m_noTrayLogged) {
        m_noTrayLogged = true;
        qCInfo(lcTray) << "this desktop shows no tray icon (no system tray, no StatusNotifier host): the window "
                          "stays in the task bar, and alerts come as desktop notifications or corner windows";
    }
    m_pointerTimer.start();
    m_trayTimer.start();
}

void QtTrayIcon::applyIcon(TrayImage image, const QString &tip)
{
    const QString cut = tip.left(TipLimit);
    const bool changed = image != m_image || cut != m_tip;
    m_image = image;
    m_tip = cut;
    // The presence refresher sets the same look twice a second: only a
    // change reaches the desktop.
    if (!m_icon || !changed)
        return;
    m_icon->setIcon(picture(image));
    m_icon->setToolTip(displayedTip());
}

void QtTrayIcon::balloon(
    TrayImage image, const QString &tip, const QString &title, const QString &text, BalloonKind kind, int timeoutMs)
{
    ensureIcon();
    applyIcon(image, tip);
    if (text.isEmpty()) {
        endBalloon(&TrayIcon::balloonClosed);
        return;
    }
    // A balloon that is up is replaced; the new one carries on its marks.
    if (m_balloonWindow) {
        m_balloonWindow->hide();
        m_balloonWindow->deleteLater();
    }
    if (m_notificationKey)
        m_notifications->close(std::exchange(m_notificationKey, 0));
    m_balloonUp = true;
    const quint64 serial = ++m_balloonSerial;
    QString shownText = text.left(TextLimit);
    shownText.replace(u"\r\n"_s, u"\n"_s);
    if (m_nativeTexts) {
        m_icon->showMessage(title.left(TitleLimit), shownText,
            kind == BalloonKind::Error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information, timeoutMs);
    } else {
        m_shown = { title.left(TitleLimit), shownText, kind };
        if (m_notifications && m_notifications->available())
            m_notificationKey = m_notifications->notify(m_shown.title, shownText, kind, timeoutMs);
        if (!m_notificationKey)
            showBalloonWindow(m_shown.title, shownText, kind);
    }
    m_balloonTimer.start(timeoutMs > 0 ? timeoutMs : m_intervals.defaultBalloonMs);
    // The shell reports a balloon as shown after the call that asked for it.
    QMetaObject::invokeMethod(
        this,
        [this, serial] {
            if (m_balloonUp && serial == m_balloonSerial)
                Q_EMIT balloonShown();
        },
        Qt::QueuedConnection);
}

void QtTrayIcon::showBalloonWindow(const QString &title, const QString &text, BalloonKind kind)
{
    auto *window = new BalloonWindow(title, text, kind, [this] { endBalloon(&TrayIcon::balloonClicked); });
    m_balloonWindow = window;
    window->adjustSize();
    window->move(balloonPlace(window->size(), geometry()));
    window->show();
}

void QtTrayIcon::endBalloon(void (TrayIcon::*signal)())
{
    if (!m_balloonUp)
        return;
    m_balloonUp = false;
    m_balloonTimer.stop();
    if (m_notificationKey)
        m_notifications->close(std::exchange(m_notificationKey, 0));
    if (m_balloonWindow) {
        // May be inside the balloon's own click.
        m_balloonWindow->hide();
        m_balloonWindow->deleteLater();
        m_balloonWindow = nullptr;
    }
    Q_EMIT(this->*signal)();
}

void QtTrayIcon::setIcon(TrayImage image, const QString &tip)
{
    applyIcon(image, tip);
}

void QtTrayIcon::setWorkNote(const QString &note)
{
    if (note == m_workNote)
        return;
    m_workNote = note;
    if (m_icon)
        m_icon->setToolTip(displayedTip());
}

void QtTrayIcon::remove()
{
    m_pointerTimer.stop();
    m_trayTimer.stop();
    m_icon.reset();
    endBalloon(&TrayIcon::balloonClosed);
}

void QtTrayIcon::setMenu(QMenu *menu)
{
    if (m_menu)
        disconnect(m_menu, nullptr, this, nullptr);
    m_menu = menu;
    if (!menu)
        return;
    connect(menu, &QMenu::aboutToShow, this, &TrayIcon::menuOpened);
    connect(menu, &QMenu::aboutToHide, this, &TrayIcon::menuClosed);
}

void QtTrayIcon::showMenu()
{
    if (m_menu)
        m_menu->popup(QCursor::pos());
}

void QtTrayIcon::pollPointer()
{
    if (!m_icon || !isSignalConnected(QMetaMethod::fromSignal(&TrayIcon::hovered)))
        return;
    const QRect place = m_icon->geometry();
    if (place.isValid() && place.contains(QCursor::pos()))
        Q_EMIT hovered();
}

void QtTrayIcon::watchTray()
{
    // Qt itself re-embeds the icon when the tray is replaced quickly; this
    // catches a tray that was away for a while or came after the icon.
    const bool available = QSystemTrayIcon::isSystemTrayAvailable();
    const bool cameBack = available && !m_trayAvailable;
    m_trayAvailable = available;
    if (cameBack)
        Q_EMIT trayRestarted();
}

} // namespace quindo::platform
