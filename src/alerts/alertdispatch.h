#pragma once

#include "alerts/alertcontext.h"
#include "platform/trayicon.h"

#include <QObject>
#include <QPoint>
#include <QString>
#include <QTimer>

#include <optional>

namespace quindo::core {
class Waiter;
}

namespace quindo::platform {
class SyncBridge;
}

namespace quindo::alerts {

class AlertFollowUp;
class Trayico;

// The main window's alert operations that the workbench page calls, the
// timers that carry them out, and the alert marks that the tray handler,
// the tip window and the conversation prompt read and reset.
//
// Nothing here acts once the program exits: every operation and timer tick
// does nothing then, and the first tick that sees it stops every timer.
class AlertDispatch final : public QObject
{
    Q_OBJECT

public:
    struct Intervals
    {
        int flashMs = 500; // TimeA and TimeB: one flashing phase
        int refresherMs = 500; // Timer2: presence refresher
        int shakeStepMs = 20; // Timerzd1
        int shakeMs = 400; // Timerzd2: length of a shake
        int modeSwitchCleanupMs = 1500; // Timer19
    };

    // One shake step, in twips: right, down, left, up.
    static constexpr int ShakeDxTwips = 90;
    static constexpr int ShakeDyTwips = 70;
    static inline const QString ClearSound = QStringLiteral("qdclient.clear_sound()");
    static inline const QString BalloonTitle = QStringLiteral("QUINDO");

    AlertDispatch(Trayico &trayico, AlertContext context, QObject *parent = nullptr);
    AlertDispatch(Trayico &trayico, AlertContext context, const Intervals &intervals, QObject *parent = nullptr);
    ~AlertDispatch() override;

    // Operations of the page.
    // tishi: ticks alert mode 1 to 4 alone; other values change nothing.
    void tishi(int ismsgVB);
    // xiaoxi_tishi: a message for the conversation prompt, cleaned and
    // shortened. Left out in modes 1 and 2 when it belongs to the open
    // conversation (if_dangqian 1).
    void xiaoxi_tishi(const QString &id, const QString &mingcheng, const QString &dizhi, const QString &laiyuan,
        const QString &neirong, const QString &if_dangqian);
    // showtishi1: the corner tip; 1 fixed-text or WeChat card, 2 the
    // unanswered-customers card. While that card is up only its count rises.
    void showtishi1(int ztbj, const QString &neirong);
    // showqipao: the visitor-entered balloon.
    void showqipao(
        const QString &YNOline1, const QString &newssjsVB, const QString &newsippVB, const QString &newsurlVB);
    // shanshuo: starts a flashing alert, 1 message, 2 call, 3 WeChat fans;
    // `biaojidiejia` non-zero marks a stacked call that leaves the tip's
    // count alone.
    void shanshuo(int shans1, int biaojidiejia);
    // Zhendong1: shakes the main window.
    void Zhendong1();
    // StopIm: stops the flashing and the shake offsets; the presence
    // picture comes back with the refresher.
    void StopIm();
    // qing_kong: clears every alert.
    void qing_kong();
    // fankui: removes a conversation from the prompt.
    void fankui(const QString &id, const QString &laiyuan);
    // openmusic1: the sound switch's tick.
    void openmusic1(int musicopenVB);
    // chongfu: closes the corner tip; chongfu2 also the notice popup.
    void chongfu();
    void chongfu2();
    // tanchuk: the modal message popup. Answers whether it was shown.
    bool tanchuk(const QString &xianshi);

    // Registers the operations above with the page's client object;
    // tanchuk answers the page once the agent closed the popup.
    void registerPageOperations(platform::SyncBridge &bridge, core::Waiter &waiter);

    // A click or double click on the main window: stops the alerts unless
    // the tray menu is open.
    void windowClicked();
    // The presence the page took, for the summary of what came while away.
    void presenceChanged(const QString &code);
    // The repeat of the new-conversation alert and the away summary.
    AlertFollowUp *followUp() const { return m_followUp; }
    // The new-conversation alert once more: the message flashing and a
    // balloon counting the conversations that wait.
    void repeatConversationAlert(int waiting);

    // Timer ticks; public for tests that step them.
    void TimeA_Timer();
    void TimeB_Timer();
    void Timer2_Timer();
    void Timerzd1_Timer();
    void Timerzd2_Timer();
    void Timer19_Timer();

    QTimer *TimeA() { return &m_timeA; } // first flashing phase
    QTimer *TimeB() { return &m_timeB; } // second flashing phase
    // The presence refresher. Other parts start it again; while a flashing
    // alert runs its ticks leave the icon to the flashing.
    QTimer *Timer2() { return &m_timer2; }
    QTimer *Timerzd1() { return &m_timerzd1; } // shake step
    QTimer *Timerzd2() { return &m_timerzd2; } // shake end
    QTimer *Timer19() { return &m_timer19; } // clean-up after a mode switch
    bool flashing() const { return m_timeA.isActive() || m_timeB.isActive(); }
    bool shaking() const { return m_timerzd1.isActive() || m_timerzd2.isActive(); }
    // How far the alerts moved the workbench view, in pixels.
    QPoint webViewOffset() const { return m_webViewOffset; }

    // The balloon's text for a visitor.
    static QString visitorBalloonText(const QString &newssjsVB, const QString &newsippVB, const QString &newsurlVB);
    // Picture and tip of one flashing phase for the kind in Tell; nullopt
    // leaves the icon.
    struct Look
    {
        platform::TrayImage image;
        QString tip;
    };
    static std::optional<Look> flashLook(bool firstPhase, const QString &Tell);

    // Alert marks.
    int biaojis = 0; // 1 while a flashing alert runs
    QString Tell; // kind of that alert: "消息", "电话" or "群"
    int Nessages = 0; // new-message mark, with MessageSho
    int biaojitiaoshu = 1; // the count on the unanswered-customers tip
    int biaojiqipao = 0; // 1 while a visitor balloon is up
    int biaojiqipao1 = 0; // 1 from a shown visitor balloon until it ends
    int MenuStop = 0; // 1 while the tray menu is open
    QString liaotian_neirong; // the last cleaned message text
    int zdhide = 0; // 1 when the shake pulled the window down to the top edge

private:
    bool halted();
    bool networkDown() const;
    bool maximised() const;
    int screenTop() const;
    qreal dpi() const;
    void StartFlash();
    void StartShake();
    void flashOnce();
    void setWebViewOffset(const QPoint &offset);
    void runInPage(const QString &statement);

    Trayico &m_trayico;
    AlertContext m_context;
    Intervals m_intervals;

    QTimer m_timeA;
    QTimer m_timeB;
    QTimer m_timer2;
    QTimer m_timerzd1;
    QTimer m_timerzd2;
    QTimer m_timer19;

    // Shake: where the window stood and which of the four steps comes next.
    QPoint m_shakeOrigin;
    int m_shakeStep = 0;
    QPoint m_webViewOffset;
    AlertFollowUp *m_followUp = nullptr;
};

} // namespace quindo::alerts
