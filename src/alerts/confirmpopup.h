#pragma once

#include "alerts/popupframe.h"

#include <QPointer>
#include <QString>

#include <functional>
#include <optional>

namespace quindo::windowkit {
class ScreenMetrics;
}

namespace quindo::alerts {

// The confirmation popup of a web page: a message, and a call-back script
// that the first button runs in the page. It never blocks; it stays open
// until a button closes it and meanwhile follows its reference window.
class ConfirmPopup final : public PopupFrame
{
    Q_OBJECT

public:
    enum class Kind {
        Tanchuqueren, // of the workbench page: "确定" / "关闭"
        Qitaqueren, // of the secondary web window: "是" / "否"; a click on the title closes it
    };
    // Runs a script in the reference window's page.
    using ScriptRunner = std::function<void(const QString &script)>;

    // Placed centred over the reference window, 2800 twips below its top.
    static constexpr int DropTwips = 2800;
    // A reference window whose top is higher than this is docked behind the
    // top screen edge; the popup then keeps its place.
    static constexpr int DockedTopTwips = -10;

    ConfirmPopup(Kind kind, QWidget *reference, ScriptRunner runScript);
    ~ConfirmPopup() override;

    Kind kind() const { return m_kind; }

    // querenkuang, TopConfrim, WbFrmConfrim: puts `message` into Label1 and
    // `callbackScript` into huidiaotext, follows the reference window and
    // shows the popup without blocking.
    void ask(const QString &message, const QString &callbackScript);

    // chuantiweizhi: moves the popup over its reference window unless that
    // is docked above the screen or minimised, and keeps it on top. The
    // reference window's resize handling calls it.
    void chuantiweizhi();

    // huidiaotext: the call-back script; the first button does nothing
    // while it is empty.
    const QString &huidiaotext() const { return m_callbackScript; }

    // Where the popup goes over a reference window frame; nullopt where it keeps its place.
    static std::optional<QPoint> placeOver(
        const QRect &referenceFrame, bool referenceMinimised, const QSize &popupSize, const windowkit::ScreenMetrics &screen);

    QLabel *Label3() const { return m_title; } // title "提示"
    QLabel *Label1() const { return m_message; } // the message
    QPushButton *Command1() const { return m_confirm; } // "确定" or "是": runs the call-back
    QPushButton *Command2() const { return m_close; } // "关闭" or "否": closes

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void confirm();

    Kind m_kind;
    QPointer<QWidget> m_reference;
    ScriptRunner m_runScript;
    QString m_callbackScript;
    QLabel *m_title;
    QLabel *m_message;
    QPushButton *m_confirm;
    QPushButton *m_close;
};

} // namespace quindo::alerts
