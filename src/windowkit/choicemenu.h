#pragma once

#include <QGuiApplication>
#include <QIcon>
#include <QMenu>
#include <QPainter>
#include <QPixmap>
#include <QSet>
#include <QStyleOptionMenuItem>

namespace quindo::windowkit {

// A menu whose entries that exclude each other (presence, modes, alert
// modes) show one-of marks, while the others keep their check marks. The
// marks themselves are set by the entries' owners, one at a time.
class ChoiceMenu final : public QMenu
{
    Q_OBJECT

public:
    explicit ChoiceMenu(const QString &title = {}, QWidget *parent = nullptr)
        : QMenu(title, parent)
    { }

    void addOneOf(std::initializer_list<QAction *> actions)
    {
        for (QAction *action : actions)
            m_oneOf.insert(action);
    }
    bool isOneOf(const QAction *action) const { return m_oneOf.contains(action); }

    // How the style is asked to draw `action`.
    QStyleOptionMenuItem styleOptionFor(const QAction *action) const
    {
        QStyleOptionMenuItem option;
        initStyleOption(&option, action);
        return option;
    }

protected:
    void initStyleOption(QStyleOptionMenuItem *option, const QAction *action) const override
    {
        QMenu::initStyleOption(option, action);
        if (!action || !action->isCheckable() || !m_oneOf.contains(action))
            return;
        option->checkType = QStyleOptionMenuItem::Exclusive;
        // The choices not taken show an empty ring, so a set of choices
        // reads as one even before any is taken.
        if (!option->checked && option->icon.isNull())
            option->icon = emptyRing();
    }

private:
    static QIcon emptyRing()
    {
        static const QIcon ring = [] {
            const qreal ratio = qGuiApp ? qGuiApp->devicePixelRatio() : 1.0;
            const int size = 16;
            QPixmap picture(QSize(size, size) * ratio);
            picture.setDevicePixelRatio(ratio);
            picture.fill(Qt::transparent);
            QPainter painter(&picture);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(QPen(QColor(0x80, 0x80, 0x80), 1.2));
            painter.drawEllipse(QRectF(4.5, 4.5, 7, 7));
            return QIcon(picture);
        }();
        return ring;
    }

    QSet<const QAction *> m_oneOf;
};

} // namespace quindo::windowkit
