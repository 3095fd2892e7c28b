#include "confirmpopup.h"

#include "windowkit/displaytext.h"
#include "windowkit/screenmetrics.h"
#include "windowkit/tipplacement.h"
#include "windowkit/twips.h"

#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>

namespace quindo::alerts {

using namespace Qt::StringLiterals;

ConfirmPopup::ConfirmPopup(Kind kind, QWidget *reference, ScriptRunner runScript)
    : PopupFrame(reference, 4)
    , m_kind(kind)
    , m_reference(reference)
    , m_runScript(std::move(runScript))
{
    const bool ofWorkbench = kind == Kind::Tanchuqueren;
    m_title = addLabel(ofWorkbench ? QRect(120, 240, 3600, 390) : QRect(0, 200, 3600, 390), Qt::AlignCenter);
    QFont titleFont(font());
    titleFont.setFamilies({ u"Arial"_s });
    titleFont.setPointSizeF(12);
    m_title->setFont(titleFont);
    m_title->setText(u"提示"_s);
    // At design the message has one or two lines; it may wrap down to the buttons.
    m_message = addLabel(QRect(120, 600, ofWorkbench ? 3660 : 3705, 680), Qt::AlignHCenter | Qt::AlignTop);
    m_confirm = addButton(ofWorkbench ? u"确定"_s : u"是"_s, QRect(600, 1320, 915, 321));
    m_close = addButton(ofWorkbench ? u"关闭"_s : u"否"_s, QRect(2400, 1320, 975, 321));
    // The workbench's popup has its drag area below the window, so it does
    // not drag: it follows the main window instead.
    setDragArea(ofWorkbench ? QRect(0, 1920, 3900, 1800) : QRect(0, 0, 3915, 1755));
    if (!ofWorkbench)
        m_title->installEventFilter(this);

    connect(m_confirm, &QPushButton::clicked, this, &ConfirmPopup::confirm);
    connect(m_close, &QPushButton::clicked, this, &ConfirmPopup::reject);
}

ConfirmPopup::~ConfirmPopup() = default;

void ConfirmPopup::ask(const QString &message, const QString &callbackScript)
{
    m_message->setText(windowkit::plainDisplayText(message));
    m_callbackScript = callbackScript;
    relayout();
    chuantiweizhi();
    move(clearOfOtherPopups(pos()));
    showWith(Modality::Modeless);
}

std::optional<QPoint> ConfirmPopup::placeOver(
    const QRect &referenceFrame, bool referenceMinimised, const QSize &popupSize, const windowkit::ScreenMetrics &screen)
{
    const QRect area = screen.availableGeometry();
    const qreal dpi = screen.logicalDpi();
    if (referenceMinimised || windowkit::Twips::fromPixels(referenceFrame.top() - area.top(), dpi) < DockedTopTwips)
        return std::nullopt;
    const QPoint wanted(referenceFrame.left() + (referenceFrame.width() - popupSize.width()) / 2,
        referenceFrame.top() + windowkit::Twips::toPixels(DropTwips, dpi));
    return windowkit::keepInside(wanted, popupSize, area);
}

void ConfirmPopup::chuantiweizhi()
{
    if (m_reference) {
        const auto place
            = placeOver(m_reference->frameGeometry(), m_reference->isMinimized(), size(), *screenMetrics());
        if (place)
            move(*place);
    }
    if (isVisible())
        raise();
}

void ConfirmPopup::confirm()
{
    // Without a call-back there is nothing to confirm; the popup stays
    // until it is closed.
    if (m_callbackScript.isEmpty())
        return;
    // Closed first: the script may well ask again, and that popup must stay.
    const QString script = m_callbackScript;
    accept();
    if (m_runScript)
        m_runScript(script);
}

bool ConfirmPopup::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_title) {
        // The title closes the secondary window's popup; its presses must
        // not start a drag.
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto *mouse = static_cast<QMouseEvent *>(event);
            if (mouse->button() == Qt::LeftButton && m_title->rect().contains(mouse->position().toPoint()))
                reject();
            return true;
        }
    }
    return PopupFrame::eventFilter(watched, event);
}

} // namespace quindo::alerts
