#include "clearingcountdown.h"

#include "alerts/tanchu.h"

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
    connect(&popup, &alerts::Tanchu::answered, this, [this](bool confirmed) {
        if (!confirmed)
            stop();
    });
}

void ClearingCountdown::start()
{
    if (!m_popup)
        return;
    m_popup->showMessage(u"系统定了60秒的清理时间...准备中"_s, alerts::Tanchu::Modality::Modeless);
    m_popup->Label4()->setText(u"弹窗清理后消失可随时"_s);
    m_popup->Label4()->show();
    m_popup->Command1()->hide();
    m_popup->Command2()->setText(u"停止"_s);
    m_secondsLeft = Seconds;
    m_timer.start();
    m_popup->setXuanze(u"0"_s);
}

void ClearingCountdown::tick()
{
    if (!m_popup || m_secondsLeft <= 0) {
        stop();
        return;
    }
    m_popup->Label1()->setText(u"约："_s + QString::number(m_secondsLeft) + u"秒后完成,Windows可能有弹窗"_s);
    --m_secondsLeft;
    if (m_secondsLeft > 0)
        return;
    stop();
    m_popup->Label1()->setText(u"IE缓存清理完成"_s);
    m_popup->Command2()->setText(u"清理完成"_s);
    Q_EMIT completed();
}

void ClearingCountdown::stop()
{
    m_timer.stop();
}

} // namespace quindo::upkeep
