#include "qttrayicon.h"

#include <QMenu>
#include <QPainter>
#include <QPixmap>

namespace quindo::platform {

namespace {

// The system's limits for the texts of the icon.
constexpr int TipLimit = 127;
constexpr int TextLimit = 255;
constexpr int TitleLimit = 63;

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

} // namespace

QtTrayIcon::QtTrayIcon(QObject *parent)
    : TrayIcon(parent)
{
}

QtTrayIcon::~QtTrayIcon() = default;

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
                         : image == TrayImage::Telephone   ? QStringLiteral("T")
                         : image == TrayImage::Fans        ? QStringLiteral("W")
                                                           : QStringLiteral("Q");
    painter.drawText(pixmap.rect(), Qt::AlignCenter, letter);
    return QIcon(pixmap);
}

bool QtTrayIcon::exists() const
{
    return m_icon != nullptr;
}

void QtTrayIcon::ensureIcon()
{
    if (m_icon)
        return;
    m_icon = std::make_unique<QSystemTrayIcon>(picture(m_image));
    m_icon->setToolTip(m_tip);
    if (m_menu)
        m_icon->setContextMenu(m_menu);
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
    connect(m_icon.get(), &QSystemTrayIcon::messageClicked, this, &TrayIcon::balloonClicked);
    m_icon->show();
}

void QtTrayIcon::balloon(TrayImage image, const QString &tip, const QString &title, const QString &text,
                         BalloonKind kind, int timeoutMs)
{
    ensureIcon();
    setIcon(image, tip);
    if (text.isEmpty())
        return;
    m_icon->showMessage(title.left(TitleLimit), text.left(TextLimit),
                        kind == BalloonKind::Error ? QSystemTrayIcon::Critical : QSystemTrayIcon::Information,
                        timeoutMs);
}

void QtTrayIcon::setIcon(TrayImage image, const QString &tip)
{
    m_image = image;
    m_tip = tip.left(TipLimit);
    if (!m_icon)
        return;
    m_icon->setIcon(picture(image));
    m_icon->setToolTip(m_tip);
}

void QtTrayIcon::remove()
{
    m_icon.reset();
}

void QtTrayIcon::setMenu(QMenu *menu)
{
    m_menu = menu;
    if (m_icon)
        m_icon->setContextMenu(menu);
}

} // namespace quindo::platform
