#pragma once

#include "core/settings/clientsettings.h"
#include "core/settings/signinanswer.h"
#include "core/text/textcodec.h"

#include <QDateTime>
#include <QObject>
#include <QString>
#include <QTimer>
#include <QUrl>

#include <optional>

namespace quindo::core {
class Clock;
}

namespace quindo::platform {
class HtmlView;
}

namespace quindo::signin {

// What the agent typed on the login window.
struct SigninRequest
{
    QString account; // Combo1: ID, mobile number or e-mail
    QString jobNumber; // Combo2
    // txtmain: encoded at once; the flow keeps only the encoded form, and
    // only until the answer is in.
    QString password;
    int mode = 0; // 1 simple ("&m=1"), 2 workbench ("&m=2"), 0 neither mode entry checked
    bool automatic = false; // Zidong: an automatic sign-in waits longer before it sends
};

// Why a sign-in ended, and how the login window shows it. The window
// restores itself (controls back, button caption "登陆") on every failure.
struct SigninFailure
{
    enum class Display {
        Strip, // the message strip at the bottom of the login window
        TimedBox, // a message box captioned "登陆失败" that closes after 5000 ms
    };
    QString message;
    Display display = Display::Strip;
    bool focusPassword = false; // put the focus into the password box
    bool passwordTabStop = false; // put the password box back into the tab order
};

// Button captions while idle and while a sign-in runs.
inline constexpr char16_t IdleCaption[] = u"登录";
inline constexpr char16_t BusyCaption[] = u"登录中";

// A sign-in without an account or without a password goes nowhere.
inline constexpr char16_t NoAccountMessage[] = u"请输入帐号ID或注册邮箱或手机号!";
inline constexpr char16_t NoPasswordMessage[] = u"请输入您的密码！忘记密码可以点击上方[找回密码]。";

// The sign-in, from the click of the sign-in button to the workbench
// address: the request and its answer in one hidden view, the check page in
// the other (the same view may serve both), the repeats and the time-outs.
// One timer polls the views; every interval is measured on the clock.
class SigninFlow : public QObject
{
    Q_OBJECT

public:
    enum class State {
        Idle, // the login window
        Requesting, // the request is out, waiting for its answer
        Checking, // the answer said yes, waiting for the check page
        Loading, // the workbench address is out, waiting for the window's post-load step
        SignedIn, // for the rest of the run
    };
    Q_ENUM(State)

    struct Timing
    {
        int pollMs = 500; // reading the hidden views
        int sendDelayMs = 100; // before sending, for the window's requesting look
        int automaticSendDelayMs = 2500; // the same for an automatic sign-in
        int repeatMs = 15000; // an unanswered request is sent again
        int checkTimeoutMs = 32000; // from the answer to the check page's verdict
        int loadTimeoutMs = 32000; // from the workbench address to workbenchLoaded()
        int requestsPerRun = 29; // the service counts sign-ins per program run
        int requestsPerSignin = 4; // sends of one sign-in before it gives up
    };

    // The views, the clock and the settings must outlive the flow.
    // `version` is the program's version as major.minor.revision.
    SigninFlow(platform::HtmlView &answerView, platform::HtmlView &checkView, const core::Clock &clock,
        const core::ClientSettings &settings, const QString &version, QObject *parent = nullptr);
    ~SigninFlow() override;

    void setTiming(const Timing &timing);
    const Timing &timing() const { return m_timing; }

    // LoginCmd_Click (also Enter and the automatic sign-in). Answers false
    // when the click is ignored because a sign-in is running or done; a
    // click that ends at once in a failure answers true.
    bool start(const SigninRequest &request);
    // The window's post-load step ran for the workbench page (dakai = 1).
    void workbenchLoaded();

    // One tick of the flow's timer; the timer calls it, tests may too.
    void poll();

    State state() const { return m_state; }
    bool isBusy() const;
    // Chushi: 1 after a successful answer, 0 after any failure.
    int Chushi() const { return m_chushi; }
    // Requests sent in this run.
    int requestsSent() const { return m_requestsSent; }
    // The sign-in tick: when the answer said yes. The online duration
    // counts from it.
    std::optional<QDateTime> signinTick() const { return m_signinTick; }
    // The account of the running or last sign-in, without its hint.
    QString account() const { return m_query.account; }
    QUrl workbenchAddress() const { return m_workbench; }
    // Huandizhi: the picture-upload server number of the workbench address.
    QString Huandizhi() const { return m_huandizhi; }

Q_SIGNALS:
    void stateChanged(quindo::signin::SigninFlow::State state);
    // The button's caption and the line under the login picture: BusyCaption
    // and "ID:" + account when a request starts, IdleCaption and an empty
    // line when the flow is idle again.
    void progress(const QString &caption, const QString &accountLine);
    // The notice of an answer, for the notice popup.
    void noticeRead(const QString &title, const QString &text);
    // The answer said yes, at the sign-in tick.
    void answerAccepted(const QDateTime &signinTick);
    // The check page said yes: load this address into the workbench view.
    void workbenchReady(const QUrl &address);
    void failed(const quindo::signin::SigninFailure &failure);

private:
    // Watches one navigation of a hidden view until its document can be read.
    struct LoadWatch
    {
        platform::HtmlView *view = nullptr;
        quint64 serial = 0;
        bool documentComplete = false;
        bool sawLoading = false;
        int idlePolls = 0;
        bool reading = false;
    };

    void setState(State state);
    void navigate(platform::HtmlView &view, const QUrl &url);
    bool documentReady();
    void send();
    void repeat();
    void readAnswer();
    void handleAnswer(const QString &markup);
    void readCheck();
    void readWorkbenchAddress();
    void fail(const SigninFailure &failure);
    void forgetPassword();

    platform::HtmlView &m_answerView;
    platform::HtmlView &m_checkView;
    const core::Clock &m_clock;
    const core::ClientSettings &m_settings;
    const core::AnsiCodec m_codec;
    const QString m_version;
    Timing m_timing;
    QTimer m_timer;

    State m_state = State::Idle;
    int m_chushi = 0;
    int m_requestsSent = 0;
    int m_signinRequests = 0;
    core::SigninQuery m_query;
    bool m_waitingToSend = false;
    QDateTime m_sendDue;
    QDateTime m_nextRepeat;
    QDateTime m_deadline;
    bool m_answerHandled = false;
    QUrl m_signinUrl;
    QUrl m_checkUrl;
    LoadWatch m_watch;
    quint64 m_serial = 0;
    std::optional<QDateTime> m_signinTick;
    QUrl m_workbench;
    QString m_huandizhi;
};

} // namespace quindo::signin
