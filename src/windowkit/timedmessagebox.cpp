#include "timedmessagebox.h"

#include <QMessageBox>
#include <QTimer>

namespace quindo::windowkit {

using namespace Qt::StringLiterals;

QString TimedMessageBox::caption()
{
    return u"修改失败"_s;
}

QMessageBox *TimedMessageBox::show(QWidget *owner, const QString &text, std::chrono::milliseconds timeout)
{
    auto *box = new QMessageBox(QMessageBox::Warning, caption(), text, QMessageBox::Ok, owner);
    box->setAttribute(Qt::WA_DeleteOnClose);
    // The timer belongs to the box, so a box the agent closed first takes
    // its timer with it.
    QTimer::singleShot(timeout, box, &QWidget::close);
    box->open();
    return box;
}

} // namespace quindo::windowkit
