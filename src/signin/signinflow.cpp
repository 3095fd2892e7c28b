/*
 * Drives one sign-in as a state machine that a single timer polls. start checks the typed fields
 * and schedules a send. send points the answer view at the sign-in address, and readAnswer and
 * handleAnswer turn that page's markup into an outcome. On acceptance the check view is loaded and
 * read through readCheck and readWorkbenchAddress until the workbench address is known. Every
 * navigation goes through navigate, which gives m_watch a fresh serial; each asynchronous read
 * compares serial and state, so a late result is dropped. fail is the only way back to Idle, and
 * workbenchLoaded is the only way to SignedIn.
 */
#include "signinflow.h"

#include "core/clock.h"
#include "platform/htmlview.h"

#include <QLoggingCategory>
#include <QPointer>

namespace quindo::signin {

using namespace Qt::StringLiterals;

namespace {

// With QtWarningMsg as the threshold, the debug state changes and the info failure lines stay
// hidden unless logging rules enable them.
Q_LOGGING_CATEGORY(lcSignin, "quindo.signin.flow", QtWarningMsg)

constexpr auto ConnectFailed = u"连接服务器失败!请检查网络!";
constexpr auto NetworkTrouble = u"您的网络出小差了,请先检查一下您的网络连接!";
constexpr auto WrongPassword = u"您输入的账号或密码不正确,忘记可点击找回密码;";
constexpr auto SignedInElsewhere = u"账号登陆中!设置-系统配置-允许重复登录打勾即可";
constexpr auto TimedOut = u"网络连接超时，请重新登录！";
// The service counts sign-ins per run; past its limit only a restart helps.
constexpr auto TooManyRequests = u"登录次数过多,请重新启动程序后再登录!";

// A view that never said it started loading is taken as done after this
// many polls: a load that fails at once ends before the first poll sees it.
constexpr int IdlePollsBeforeReading = 3;

// Builds a failure shown in the strip with both focus flags off; callers change the display or the
// flags afterwards.
SigninFailure message(QStringView text)
{
    return SigninFailure{ text.toString() };
}

} // namespace

SigninFlow::SigninFlow(platform::HtmlView &answerView, platform::HtmlView &checkView, const core::Clock &clock,
    const core::ClientSettings &settings, const QString &version, QObject *parent)
    : QObject(parent)
    , m_answerView(answerView)
    , m_checkView(checkView)
    , m_clock(clock)
    , m_settings(settings)
    , m_codec(settings.codePage)
    , m_version(version)
{
    m_timer.setInterval(m_timing.pollMs);
    connect(&m_timer, &QTimer::timeout, this, &SigninFlow::poll);

    // Both handlers act only for the view currently being watched, so a signal from the other
    // view, or from a view after fail cleared the watch, is ignored.
    const auto watchView = [this](platform::HtmlView *view) {
        connect(view, &platform::HtmlView::documentComplete, this, [this, view](const QUrl &, bool topLevel) {
            if (topLevel && m_watch.view == view)
                m_watch.documentComplete = true;
        });
        // The view's renderer ended while the answer or the check page was
        // awaited: nothing will come. The request goes again now, as its
        // repeat would later (and counts as one); the check page loads again.
        connect(view, &platform::HtmlView::renderProcessEnded, this, [this, view] {
            if (m_watch.view != view)
                return;
            // A send that is still waiting has not navigated, so a renderer ending then does not
            // trigger a repeat.
            if (m_state == State::Requesting && !m_waitingToSend)
                repeat();
            else if (m_state == State::Checking)
                navigate(*view, m_checkUrl); // within the check's deadline
        });
    };
    watchView(&m_answerView);
    // When one view serves both roles, connecting twice would run each handler twice per signal.
    if (&m_checkView != &m_answerView)
        watchView(&m_checkView);
}

SigninFlow::~SigninFlow()
{
    forgetPassword();
}

void SigninFlow::setTiming(const Timing &timing)
{
    m_timing = timing;
    // A zero or negative pollMs becomes a 1 ms interval.
    m_timer.setInterval(std::max(m_timing.pollMs, 1));
}

bool SigninFlow::isBusy() const
{
    return m_state == State::Requesting || m_state == State::Checking || m_state == State::Loading;
}

bool SigninFlow::start(const SigninRequest &request)
{
    // Returns false while a sign-in runs or after SignedIn; only Idle accepts a click.
    if (m_state != State::Idle)
        return false;

    m_query = core::SigninQuery{ core::withoutHint(request.account, core::AccountHint),
        core::withoutHint(request.jobNumber, core::JobNumberHint), QString(), request.mode };
    // Failures found here go through fail while already Idle, so failed and progress are emitted
    // but stateChanged is not.
    if (m_query.account.isEmpty()) {
        fail(message(NoAccountMessage));
        return true;
    }
    // A box's hint is not its text here, so a password that reads like
    // the hint is still a password.
    if (request.password.isEmpty()) {
        SigninFailure failure = message(NoPasswordMessage);
        failure.focusPassword = true;
        fail(failure);
        return true;
    }
    // m_requestsSent is never reset, so with the default 29, a run that has already sent 29
    // requests refuses every later start.
    if (m_requestsSent >= m_timing.requestsPerRun) {
        fail(message(TooManyRequests));
        return true;
    }

    // The password is encoded only after every check passes, so a refused start never holds it.
    m_query.encodedPassword = core::ly_jiami(request.password, m_settings.passwordKey, m_codec);
    m_signinRequests = 0;
    m_signinTick.reset();
    m_workbench.clear();
    m_huandizhi.clear();
    setState(State::Requesting);
    Q_EMIT progress(QString::fromUtf16(BusyCaption), u"ID:"_s + m_query.account);

    // For example, an automatic sign-in with the default 2500 ms is due 2.5 s later, and the first
    // poll at or after that time sends it. A manual 100 ms delay is sent at the first 500 ms poll.
    const int delay = request.automatic ? m_timing.automaticSendDelayMs : m_timing.sendDelayMs;
    m_waitingToSend = true;
    m_sendDue = m_clock.now().addMSecs(std::max(delay, 0));
    m_timer.start();
    // The timer is already running, so later polls handle the repeat and the reading.
    if (delay <= 0)
        send();
    return true;
}

void SigninFlow::workbenchLoaded()
{
    // Calls in any other state are ignored.
    if (m_state != State::Loading)
        return;
    m_timer.stop();
    setState(State::SignedIn);
}

void SigninFlow::poll()
{
    const QDateTime now = m_clock.now();
    switch (m_state) {
    case State::Requesting:
        if (m_waitingToSend) {
            if (now >= m_sendDue)
                send();
            return;
        }
        // m_answerHandled stops an answer without a verdict from being read again on every poll;
        // only the next send makes the page readable again.
        if (!m_answerHandled && !m_watch.reading && documentReady())
            readAnswer();
        // A request whose answer is being read waits for it; one that is
        // not answered in time goes again.
        if (m_state == State::Requesting && !m_watch.reading && now >= m_nextRepeat)
            repeat();
        return;
    case State::Checking:
        // This deadline also covers reloads of the check page after its renderer ended.
        if (now >= m_deadline) {
            fail(message(TimedOut));
            return;
        }
        if (!m_watch.reading && documentReady())
            readCheck();
        return;
    case State::Loading:
        // Only workbenchLoaded ends this state successfully.
        if (now >= m_deadline)
            fail(message(TimedOut));
        return;
    case State::Idle:
    case State::SignedIn:
        m_timer.stop();
        return;
    }
}

void SigninFlow::setState(State state)
{
    if (m_state == state)
        return;
    qCDebug(lcSignin) << "sign-in state" << state;
    m_state = state;
    Q_EMIT stateChanged(state);
}

void SigninFlow::navigate(platform::HtmlView &view, const QUrl &url)
{
    // The new serial invalidates any read still pending for the previous navigation, and the flags
    // start fresh.
    m_watch = LoadWatch{ &view, ++m_serial };
    view.navigate(url);
}

// Whether the document of the watched navigation can be read. The view's
// ready state alone still says "complete" for the previous document just
// after a navigation, so the flow also wants to have seen the load begin
// or end, or a few quiet polls.
bool SigninFlow::documentReady()
{
    // Only called while a navigation is watched: after a send in Requesting, or after the check
    // navigation in Checking.
    platform::HtmlView &view = *m_watch.view;
    if (view.isBusy()) {
        m_watch.sawLoading = true;
        return false;
    }
    if (view.readyState() != u"complete")
        return false;
    // idlePolls grows only when neither signal was seen. With the default of 3, a view that was
    // never busy and never reported completion is read on the third poll that finds it "complete".
    return m_watch.documentComplete || m_watch.sawLoading || ++m_watch.idlePolls >= IdlePollsBeforeReading;
}

void SigninFlow::send()
{
    // Cleared first so the next poll cannot send the same request again.
    m_waitingToSend = false;
    // Repeats pass through here too, so each resend counts against the per-run limit.
    if (m_requestsSent >= m_timing.requestsPerRun) {
        fail(message(TooManyRequests));
        return;
    }
    const QUrl url = core::signinAddress(m_settings.hosts.loginHost, m_query);
    if (!url.isValid()) {
        qCWarning(lcSignin) << "no usable login host configured";
        fail(message(ConnectFailed));
        return;
    }
    // Only a valid address counts as a request, both per run and per sign-in.
    ++m_requestsSent;
    ++m_signinRequests;
    m_answerHandled = false;
    m_signinUrl = url;
    // The repeat time is measured from each send, not from start.
    m_nextRepeat = m_clock.now().addMSecs(m_timing.repeatMs);
    navigate(m_answerView, url);
}

void SigninFlow::repeat()
{
    // With the defaults of 4 sends and 15000 ms, requests go out at 0, 15, 30 and 45 s. The repeat
    // due at 60 s finds 4 sends and fails.
    if (m_signinRequests >= m_timing.requestsPerSignin) {
        fail(message(ConnectFailed));
        return;
    }
    send();
}

void SigninFlow::readAnswer()
{
    // The reading flag keeps polls from starting a second read and holds back repeats until the
    // result is in.
    m_watch.reading = true;
    const quint64 serial = m_watch.serial;
    QPointer<SigninFlow> self(this);
    m_answerView.outerHtml([self, serial](std::optional<QString> markup) {
        // The QPointer covers a flow destroyed before the view answers. The state and serial
        // checks drop results from an earlier navigation or from a flow that has since failed.
        if (!self || self->m_state != State::Requesting || self->m_watch.serial != serial)
            return;
        self->m_watch.reading = false;
        // A missing result is parsed as empty markup.
        self->handleAnswer(markup.value_or(QString()));
    });
}

void SigninFlow::handleAnswer(const QString &markup)
{
    // Set before parsing, so that no outcome has this page read again.
    m_answerHandled = true;
    const core::SigninAnswer answer = core::readSigninAnswer(markup, m_codec);
    switch (answer.outcome) {
    // Error pages and missing files fail before any notice is emitted.
    case core::SigninOutcome::ErrorPage:
        fail(message(ConnectFailed));
        return;
    case core::SigninOutcome::FileMissing: {
        SigninFailure failure = message(ConnectFailed);
        failure.display = SigninFailure::Display::TimedBox;
        fail(failure);
        return;
    }
    default:
        break;
    }

    // The notice goes out for every other outcome, including refusals and answers without a
    // verdict.
    Q_EMIT noticeRead(answer.noticeTitle, answer.noticeText);
    switch (answer.outcome) {
    case core::SigninOutcome::NetworkTrouble:
        fail(message(NetworkTrouble));
        return;
    case core::SigninOutcome::Refused: {
        SigninFailure failure = message(WrongPassword);
        failure.passwordTabStop = true;
        fail(failure);
        return;
    }
    case core::SigninOutcome::Accepted:
        break;
    default:
        // No verdict: the request goes again when its time is up.
        return;
    }

    const auto check = core::checkPageAddress(answer.checkAddress, m_version, m_signinUrl, m_settings.hosts);
    // A missing check address counts as a connection failure.
    if (!check) {
        qCWarning(lcSignin) << "the sign-in answer names no check page of the service";
        fail(message(ConnectFailed));
        return;
    }
    const QDateTime now = m_clock.now();
    // Once accepted, the encoded password is no longer needed and is wiped. The sign-in tick
    // starts the online duration.
    m_chushi = 1;
    m_signinTick = now;
    forgetPassword();
    m_deadline = now.addMSecs(m_timing.checkTimeoutMs);
    m_checkUrl = *check;
    setState(State::Checking);
    Q_EMIT answerAccepted(now);
    // The check view may be the answer view itself; the new serial still invalidates any earlier
    // reads.
    navigate(m_checkView, *check);
}

void SigninFlow::readCheck()
{
    m_watch.reading = true;
    const quint64 serial = m_watch.serial;
    QPointer<SigninFlow> self(this);
    m_checkView.elementProperty(
        u"islogin"_s, platform::ElementProperty::Value, [self, serial](std::optional<QString> value) {
            if (!self || self->m_state != State::Checking || self->m_watch.serial != serial)
                return;
            self->m_watch.reading = false;
            SigninFailure failure;
            failure.passwordTabStop = true;
            switch (core::readCheckResult(value)) {
            // Pending clears the reading flag, so the next poll reads the value again until the
            // check deadline passes.
            case core::CheckOutcome::Pending:
                return;
            case core::CheckOutcome::Accepted:
                self->readWorkbenchAddress();
                return;
            case core::CheckOutcome::Abnormal:
                // The message names the configured web host.
                failure.message = u"账号异常,请联系"_s + self->m_settings.hosts.webHost.host() + u"官方客服解决;";
                break;
            case core::CheckOutcome::SignedInElsewhere:
                failure.message = QString::fromUtf16(SignedInElsewhere);
                break;
            }
            // Both failing verdicts put the password box back into the tab order.
            self->fail(failure);
        });
}

void SigninFlow::readWorkbenchAddress()
{
    // Keeps the same serial because it reads the same check-page navigation.
    m_watch.reading = true;
    const quint64 serial = m_watch.serial;
    QPointer<SigninFlow> self(this);
    m_checkView.elementProperty(
        u"url"_s, platform::ElementProperty::Value, [self, serial](std::optional<QString> value) {
            if (!self || self->m_state != State::Checking || self->m_watch.serial != serial)
                return;
            self->m_watch.reading = false;
            // The page's own current URL is preferred as the base for a relative address, because
            // it may differ from the address that was navigated to.
            const QUrl base
                = self->m_checkView.currentUrl().isValid() ? self->m_checkView.currentUrl() : self->m_checkUrl;
            const auto address = core::workbenchAddress(value.value_or(QString()), base, self->m_settings.hosts);
            if (!address) {
                qCWarning(lcSignin) << "the check page names no workbench of the service";
                self->fail(message(ConnectFailed));
                return;
            }
            // The watch is emptied because Loading polls no view. A later fail then has nothing to
            // stop.
            self->m_checkView.stop();
            self->m_workbench = *address;
            self->m_huandizhi = core::Huandizhi(*address);
            self->m_deadline = self->m_clock.now().addMSecs(self->m_timing.loadTimeoutMs);
            self->m_watch = LoadWatch{};
            self->setState(State::Loading);
            Q_EMIT self->workbenchReady(*address);
        });
}

void SigninFlow::fail(const SigninFailure &failure)
{
    qCInfo(lcSignin) << "sign-in ended without success in state" << m_state;
    m_timer.stop();
    // A load still running in a hidden view would only be read by nobody.
    if (m_watch.view && m_watch.view->isBusy())
        m_watch.view->stop();
    m_watch = LoadWatch{};
    m_waitingToSend = false;
    m_chushi = 0;
    forgetPassword();
    // After a failed start from Idle, no stateChanged is emitted because the state is already
    // Idle.
    setState(State::Idle);
    Q_EMIT failed(failure);
    Q_EMIT progress(QString::fromUtf16(IdleCaption), QString());
}

void SigninFlow::forgetPassword()
{
    // This runs on acceptance, on every failure and on destruction; an already empty password
    // stays empty.
    m_query.encodedPassword.fill(u'0');
    m_query.encodedPassword.clear();
}

} // namespace quindo::signin
