#pragma once

// The pointer entering and leaving a widget, as the window system reports
// it, for hover behaviour in tests.

#include <QCoreApplication>
#include <QEnterEvent>
#include <QWidget>

namespace quindo::tests {

inline void sendEnter(QWidget *widget)
{
    QEnterEvent enter(QPointF(1, 1), QPointF(1, 1), widget->mapToGlobal(QPointF(1, 1)));
    QCoreApplication::sendEvent(widget, &enter);
}

inline void sendLeave(QWidget *widget)
{
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(widget, &leave);
}

} // namespace quindo::tests
