#pragma once

#include <QMenu>
#include <QSet>
#include <QStyleOptionMenuItem>

namespace quindo::signin {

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
        if (action && action->isCheckable() && m_oneOf.contains(action))
            option->checkType = QStyleOptionMenuItem::Exclusive;
    }

private:
    QSet<const QAction *> m_oneOf;
};

} // namespace quindo::signin
