#pragma once

#include <QString>

#include <chrono>

class QMessageBox;
class QWidget;

namespace quindo::windowkit {

// The refusal box of the option entries: a warning with the caption
// "修改失败" ("change failed") that closes by itself.
struct TimedMessageBox
{
    static constexpr std::chrono::milliseconds DefaultTimeout{10000};
    static QString caption();

    // Shows the box window-modal over `owner` without waiting for it; it
    // deletes itself when it closes, by the agent or after `timeout`.
    static QMessageBox *show(QWidget *owner, const QString &text,
                             std::chrono::milliseconds timeout = DefaultTimeout);
};

} // namespace quindo::windowkit
