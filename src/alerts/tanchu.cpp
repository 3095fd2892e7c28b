#include "tanchu.h"

#include "windowkit/displaytext.h"
#include "windowkit/screenmetrics.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"
#include "core/waiter.h"

#include <QLabel>
#include <QPointer>
#include <QPushButton>

#include <utility>

namespace quindo::alerts {

using namespace Qt::StringLiterals;

namespace {

QFont titleFont(const QFont &base)
{
    QFont font(base);
    font.setFamilies({ u"Arial"_s });
    font.setPointSizeF(12);
    return font;
}

QFont messageFont(const QFont &base)
{
    QFont font(base);
    font.setPointSizeF(10.5);
    return font;
}

} // namespace

Tanchu::Tanchu(QWidget *owner)
    : PopupFrame(owner, 6)
{
    m_title = addLabel(QRect(240, 240, 3465, 360), Qt::AlignHCenter | Qt::AlignTop);
    m_title->setFont(titleFont(font()));
    // One line at design; the label reaches down to the buttons so that a
    // longer message wraps instead of being cut.
    m_message = addLabel(QRect(240, 720, 3465, 570), Qt::AlignHCenter | Qt::AlignTop);
    m_message->setFont(messageFont(font()));
    m_secondLine = addLabel(QRect(240, 1395, 2025, 360), Qt::AlignLeft | Qt::AlignTop);
    QPalette magenta = m_secondLine->palette();
    magenta.setColor(QPalette::WindowText, QColor(0xFF, 0x00, 0xFF));
    m_secondLine->setPalette(magenta);
    m_confirm = addButton(QString(), QRect(600, 1320, 915, 321));
    m_close = addButton(QString(), QRect(2280, 1320, 975, 321));
    setDragArea(QRect(0, 0, 3915, 1755));
    restoreDesign();

    connect(m_confirm, &QPushButton::clicked, this, &Tanchu::accept);
    connect(m_close, &QPushButton::clicked, this, &Tanchu::reject);
}

Tanchu::~Tanchu()
{
    // A caller still waiting learns that no yes will come.
    if (m_onAnswer)
        std::exchange(m_onAnswer, {})(false);
}

void Tanchu::restoreDesign()
{
    m_title->setText(u"提示"_s);
    m_message->clear();
    m_secondLine->clear();
    m_secondLine->hide();
    m_confirm->setText(u"确定"_s);
    m_confirm->show();
    m_close->setText(u"关闭"_s);
    m_close->show();
    setGrowth(0, nullptr, 0);
}

QPoint Tanchu::placeBeside(const QRect &ownerFrame, const QSize &popupSize, const windowkit::ScreenMetrics &screen)
{
    const QPoint wanted = ownerFrame.center() - QPoint(popupSize.width() / 2, popupSize.height() / 2) + QPoint(1, 1);
    return windowkit::keepInside(wanted, popupSize, screen.availableGeometry());
}

void Tanchu::fitMessage()
{
    // An ordinary sentence shows whole: the popup grows by the lines it
    // needs, up to MaxMessageLines; only a longer text ends in "…".
    setGrowth(0, nullptr, 0);
    const QFontMetrics metrics(m_message->font());
    const int width = m_message->contentsRect().width();
    const int needed = metrics.boundingRect(QRect(0, 0, width, 1 << 20), Qt::TextWordWrap | Qt::AlignHCenter,
                                            m_message->text()).height();
    const int most = metrics.lineSpacing() * MaxMessageLines;
    const int extra = qMin(needed, most) - m_message->height();
    if (extra > 0)
        setGrowth(extra + 2, m_message, MessageBottomTwips);
}

void Tanchu::place()
{
    relayout();
    fitMessage();
    const auto screen = screenMetrics();
    if (const QWidget *owner = parentWidget()) {
        move(clearOfOtherPopups(placeBeside(owner->frameGeometry(), size(), *screen)));
        return;
    }
    const QRect area = screen->availableGeometry();
    move(clearOfOtherPopups(windowkit::keepInside(area.center() - QPoint(width() / 2, height() / 2), size(), area)));
}

void Tanchu::showMessage(const QString &message, Modality modality)
{
    if (m_onAnswer)
        std::exchange(m_onAnswer, {})(false);
    m_message->setText(windowkit::plainDisplayText(message));
    place();
    ++m_shown;
    m_asking = true;
    showWith(modality);
}

void Tanchu::ask(const QString &message, AnswerCallback onAnswer, Default enter)
{
    if (enter == Default::Close)
        preferDefaultOnce(m_close);
    showMessage(message, Modality::Modal);
    m_onAnswer = std::move(onAnswer);
}

std::optional<bool> Tanchu::waitForAnswer(core::Waiter &waiter, int timeoutMs)
{
    const quint64 question = m_shown;
    const QPointer<Tanchu> self(this);
    const auto over = [self, question] {
        return !self || self->m_answered >= question;
    };
    waiter.waitUntil(over, timeoutMs);
    if (!self || self->m_answered < question)
        return std::nullopt;
    return self->m_xuanze == u"1";
}

void Tanchu::done(int result)
{
    // Escape and closing the window count as "关闭": a choice left at "1"
    // by a caller that did not put it back must not confirm this question.
    const bool confirmed = result == QDialog::Accepted;
    m_xuanze = confirmed ? u"1"_s : u"0"_s;
    QDialog::done(result);
    restoreDesign();
    if (!std::exchange(m_asking, false))
        return;
    m_answered = m_shown;
    Q_EMIT answered(confirmed);
    // Last, since the callback may show the popup again with a new message.
    if (m_onAnswer)
        std::exchange(m_onAnswer, {})(confirmed);
}

} // namespace quindo::alerts
