#pragma once

#include "alerts/popupframe.h"

#include <QString>

#include <functional>
#include <optional>

namespace quindo::core {
class Waiter;
}

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::alerts {

// tanchu: the general message popup, with "确定" and "关闭". Each showing
// starts from its design captions; a caller may change them before showing
// it (the cache-clearing countdown does). The answer comes through
// answered(), the callback of ask(), and xuanze.
class Tanchu final : public PopupFrame
{
    Q_OBJECT

public:
    using AnswerCallback = std::function<void(bool confirmed)>;

    explicit Tanchu(QWidget *owner = nullptr);
    ~Tanchu() override;

    // xuanze: the choice, "1" after "确定" and "0" after "关闭" or any other
    // close. It outlives the popup; the caller puts it back to "0" after
    // acting on a "1".
    const QString &xuanze() const { return m_xuanze; }
    void setXuanze(const QString &value) { m_xuanze = value; }

    // Shows `message` at its place by the owner. Modal keeps input from the
    // other windows without waiting here; the answer comes through answered().
    void showMessage(const QString &message, Modality modality = Modality::Modal);
    // Which button Enter means for a question.
    enum class Default {
        Confirm, // "确定"
        Close, // "关闭": for a question whose yes cannot be undone
    };
    // showMessage() as a modal question, then `onAnswer` once with the answer.
    // A question replaced by another before it was answered gets false.
    void ask(const QString &message, AnswerCallback onAnswer, Default enter = Default::Confirm);
    // How many lines the message may grow to before it ends in "…".
    static constexpr int MaxMessageLines = 6;
    bool isAsking() const { return m_asking; }
    // Counts the showings: a caller tells its own showing from a later one.
    quint64 showing() const { return m_shown; }

    // For a caller that must return the answer synchronously: runs `waiter`
    // until the question showing now is answered or `timeoutMs` passes.
    // nullopt when no answer came (time out, or the popup went away).
    std::optional<bool> waitForAnswer(core::Waiter &waiter, int timeoutMs);

    // Where the popup goes by an owner window frame: centred over it, kept
    // on the screen.
    static QPoint placeBeside(const QRect &ownerFrame, const QSize &popupSize, const windowkit::ScreenMetrics &screen);

    QLabel *Label3() const { return m_title; } // title "提示"
    QLabel *Label1() const { return m_message; } // the message
    QLabel *Label4() const { return m_secondLine; } // second message line, hidden at design
    QPushButton *Command1() const { return m_confirm; } // "确定"
    QPushButton *Command2() const { return m_close; } // "关闭"

Q_SIGNALS:
    void answered(bool confirmed);

public Q_SLOTS:
    void done(int result) override;

private:
    void restoreDesign();
    void fitMessage();
    void place();
    // Where the message's design place ends; the controls below it move down as it grows.
    static constexpr int MessageBottomTwips = 1300;

    QLabel *m_title;
    QLabel *m_message;
    QLabel *m_secondLine;
    QPushButton *m_confirm;
    QPushButton *m_close;
    QString m_xuanze = QStringLiteral("0");
    AnswerCallback m_onAnswer;
    bool m_asking = false;
    quint64 m_shown = 0;
    quint64 m_answered = 0;
};

} // namespace quindo::alerts
