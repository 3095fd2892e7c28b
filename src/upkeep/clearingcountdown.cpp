/*
 * Shows a countdown in a shared popup while a clearing runs. start shows the start text
 * modelessly, places the popup beside its owner, records which showing is its own and starts the
 * timer. Each tick writes the seconds left into Label1, and at zero it emits completed. Comparing
 * m_showing with the popup's current showing lets later messages in the same popup keep their own
 * text, and stops only this countdown's own showing when it is declined.
 */
#include "clearingcountdown.h"

#include "windowkit/screenmetrics.h"
#include "alerts/tanchu.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"

#include <QLabel>
#include <QPushButton>

namespace quindo::upkeep {

using namespace Qt::StringLiterals;

ClearingCountdown::ClearingCountdown(alerts::Tanchu &popup, int stepMs, QObject *parent)
    : QObject(parent)
    , m_popup(&popup)
{
    m_timer.setInterval(stepMs);
    connect(&m_timer, &QTimer::timeout, this, &ClearingCountdown::tick);
    // Declining through the stop button halts the timer without emitting completed.
    connect(&popup, &alerts::Tanchu::answered, this, [this](bool confirmed) {
        // Only the popup's own showing: another question declined while the
        // clearing runs is not a "停止".
        if (!confirmed && ownsPopup())
            stop();
    });
}

bool ClearingCountdown::ownsPopup() const
{
    return m_popup && m_popup->showing() == m_showing;
}

void ClearingCountdown::start()
{
    if (!m_popup)
        return;
    m_popup->showMessage(StartText, alerts::Tanchu::Modality::Modeless);
    // Recorded right after showing, so ownsPopup tells this message apart from any later one.
    m_showing = m_popup->showing();
    // 1000 twips below and 900 to the right of the owner's corner.
    if (const QWidget *owner = m_popup->parentWidget()) {
        const qreal dpi = m_popup->screenMetrics()->logicalDpi();
        const QPoint corner = owner->frameGeometry().topLeft()
            + QPoint(windowkit::Twips::toPixels(RightTwips, dpi), windowkit::Twips::toPixels(BelowTwips, dpi));
        // The position is kept inside the screen's available area.
        m_popup->move(windowkit::keepInside(corner, m_popup->size(), m_popup->screenMetrics()->availableGeometry()));
    }
    m_popup->Label4()->setText(StopHint);
    m_popup->Label4()->show();
    m_popup->Command1()->hide();
    m_popup->Command2()->setText(u"停止"_s);
    m_secondsLeft = Seconds;
    m_timer.start();
    m_popup->setXuanze(u"0"_s);
}

void ClearingCountdown::tick()
{
    // A popup that is gone, or a count already at zero, only stops the timer.
    if (!m_popup || m_secondsLeft <= 0) {
        stop();
        return;
    }
    // The popup may show another message meanwhile: that one is left alone.
    if (ownsPopup())
        m_popup->Label1()->setText(u"约"_s + QString::number(m_secondsLeft) + u"秒后完成"_s);
    // If Seconds were 3, the ticks would show 3, 2 and 1, and the third tick would then stop, show
    // the done text and emit completed.
    --m_secondsLeft;
    if (m_secondsLeft > 0)
        return;
    stop();
    if (ownsPopup()) {
        m_popup->Label1()->setText(DoneText);
        m_popup->Command2()->setText(u"清理完成"_s);
    }
    // Emitted even when the popup now shows another message.
    Q_EMIT completed();
}

void ClearingCountdown::stop()
{
    m_timer.stop();
}

} // namespace quindo::upkeep
