// The sign-in flow over fake hidden views and a clock the test moves: the
// way to the workbench address, each failure, the repeats and their limits,
// and the pages that never come.

#include "core/settings/clientsettings.h"
#include "fakes/fakeclock.h"
#include "fakes/fakehtmlview.h"
#include "signin/signinflow.h"

#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quindo;
using fakes::FakeHtmlView;
using platform::ElementProperty;
using signin::SigninFailure;
using signin::SigninFlow;
using signin::SigninRequest;
using State = SigninFlow::State;

namespace {

// Drives SigninFlow through whole sign-ins with fake hidden views and a fake clock, and checks its
// signals, state and navigations. Fixture builds the flow with no send delay, records every signal
// in a vector, and offers helpers that mark a fake view's document complete or move the clock and
// then run exactly one poll tick. A sign-in goes Requesting, Checking, Loading, SignedIn, and each
// failure shown returns it to Idle. The data-driven failure cases share one body that feeds an
// optional answer page and an optional check verdict.
const auto ConnectFailed = u"连接服务器失败!请检查网络!"_s;
const auto TimedOut = u"网络连接超时，请重新登录！"_s;
const auto TooMany = u"登录次数过多,请重新启动程序后再登录!"_s;
// The ampersand is written as an HTML entity, as it sits in the answer markup; success expects the
// check navigation to carry a plain ampersand with banbenhao appended.
const auto Check = u"http://login.example.com/check.jsp?t=9&amp;zh=demo"_s;
const auto Workbench = u"http://w3.example.com/workbench.html?uid=demo"_s;
// "demo123" with the default key: each ASCII character "00" and two digits.
const auto SigninUrl = u"http://login.example.com/microsoft-lo.jsp?zh=demo&gh=qd"
                       "&password=007F321D4DE0E178F8BC1D5A3460&client=vb&m=2"_s;

// Builds an answer page whose body holds a JSON object, with the check address and the islogin
// verdict substituted. success expects adtitle and adtxt to reach noticeRead with the comma in
// adtxt removed.
QString answer(const QString &islogin, const QString &check = Check)
{
    return u"<html><head></head><body>{\"url\":\""_s + check
        + u"\",\"uname\":\"演示\",\"adtitle\":\"维护通知\",\"adtxt\":\"今晚,维护\",\"adurl\":\"\",\"islogin\":\""
        + islogin + u"\"}</body></html>";
}

// The defaults are the account and password that SigninUrl was built from; the second value
// matches gh=qd in that address.
SigninRequest request(const QString &account = u"demo"_s, const QString &password = u"demo123"_s)
{
    return SigninRequest{ account, u"qd"_s, password, 2, false };
}

// The flow with two hidden views (or one for both), recording what it says.
struct Fixture
{
    // With oneView the same fake view is passed twice, so the check page navigates the view that
    // loaded the answer.
    explicit Fixture(bool oneView = false)
    {
        settings.hosts.loginHost = QUrl(u"http://login.example.com"_s);
        settings.hosts.webHost = QUrl(u"http://www.example.com"_s);
        settings.hosts.serviceDomain = u"example.com"_s;
        flow = std::make_unique<SigninFlow>(answerView, oneView ? answerView : checkView, clock, settings, u"2.1.30"_s);
        SigninFlow::Timing timing;
        // A zero send delay makes start navigate at once for manual requests; automaticSignInWaits
        // shows automatic ones still wait.
        timing.sendDelayMs = 0;
        flow->setTiming(timing);
        // The lambdas capture this, so they write into this fixture's vectors for as long as flow
        // lives.
        QObject::connect(flow.get(), &SigninFlow::failed, [this](const SigninFailure &f) { failures.push_back(f); });
        QObject::connect(flow.get(), &SigninFlow::workbenchReady, [this](const QUrl &url) { ready.push_back(url); });
        QObject::connect(
            flow.get(), &SigninFlow::answerAccepted, [this](const QDateTime &at) { accepted.push_back(at); });
        // Caption and line are joined with a bar, so "登录|" means that caption with an empty line.
        QObject::connect(flow.get(), &SigninFlow::progress,
            [this](const QString &caption, const QString &line) { progress.push_back(caption + u'|' + line); });
        QObject::connect(flow.get(), &SigninFlow::noticeRead,
            [this](const QString &title, const QString &text) { notices.push_back(title + u'|' + text); });
    }

    // The answer page arrives and the next tick reads it.
    void deliverAnswer(const QString &markup)
    {
        // Completes the latest navigation, so it needs a start that actually navigated; back() on
        // an empty list is undefined.
        answerView.html = markup;
        answerView.simulateDocumentComplete(answerView.navigations.back());
        flow->poll();
    }
    void deliverCheck(FakeHtmlView &view, const QString &islogin, const QString &workbench = Workbench)
    {
        // The check page is read through element values rather than markup, so only the islogin
        // and url elements are filled.
        view.elements[u"islogin"_s][ElementProperty::Value] = islogin;
        view.elements[u"url"_s][ElementProperty::Value] = workbench;
        view.simulateDocumentComplete(view.navigations.back());
        flow->poll();
    }
    // Moves the clock and lets one tick run.
    void after(qint64 ms)
    {
        // One advance and one tick, so a limit is crossed exactly when the summed advances reach
        // it, for example 14999 then 1 reaching 15000.
        clock.advanceMs(ms);
        flow->poll();
    }

    FakeHtmlView answerView;
    FakeHtmlView checkView;
    fakes::FakeClock clock;
    core::ClientSettings settings;
    // Declared after the views, clock and settings, so the flow is destroyed before the objects it
    // was given.
    std::unique_ptr<SigninFlow> flow;
    std::vector<SigninFailure> failures;
    std::vector<QUrl> ready;
    std::vector<QDateTime> accepted;
    QStringList progress;
    QStringList notices;
};

} // namespace

class TestSigninFlow : public QObject
{
    Q_OBJECT

private slots:
    void success_data();
    void success();
    void failures_data();
    void failures();
    void unansweredRequestRepeatsThenGivesUp();
    void requestsPerRunEndClearly();
    void checkingIsNotSentAgain();
    void workbenchThatNeverLoads();
    void failedLoadWithoutCompletion();
    void automaticSignInWaits();
};

void TestSigninFlow::success_data()
{
    QTest::addColumn<bool>("oneView");
    QTest::newRow("two views") << false;
    QTest::newRow("one view for both") << true;
}

void TestSigninFlow::success()
{
    QFETCH(bool, oneView);
    Fixture f(oneView);
    // The check page goes to whichever view the fixture handed the flow as its check view.
    FakeHtmlView &checkView = oneView ? f.answerView : f.checkView;

    QVERIFY(f.flow->start(request()));
    QCOMPARE(f.flow->state(), State::Requesting);
    QCOMPARE(f.progress, QStringList{ u"登录中|ID:demo"_s });
    QCOMPARE(f.answerView.navigations.size(), 1u);
    QCOMPARE(f.answerView.navigations[0].toString(QUrl::FullyEncoded), SigninUrl);
    // A second start while a sign-in is in progress is refused.
    QVERIFY(!f.flow->start(request()));

    f.clock.advanceMs(1200);
    f.deliverAnswer(answer(u"1"_s));
    QCOMPARE(f.flow->state(), State::Checking);
    // Chushi is 1 once the answer is accepted; the failure tests expect it back at 0.
    QCOMPARE(f.flow->Chushi(), 1);
    QCOMPARE(f.notices, QStringList{ u"维护通知|今晚维护"_s });
    // accepted and signinTick both hold the clock time at which the answer was read, here 1200 ms
    // after start.
    QCOMPARE(f.accepted, std::vector<QDateTime>{ f.clock.now() });
    QCOMPARE(f.flow->signinTick(), std::optional(f.clock.now()));
    QCOMPARE(checkView.navigations.back().toString(QUrl::FullyEncoded),
        u"http://login.example.com/check.jsp?t=9&zh=demo&banbenhao=2.1.30"_s);

    // Polling goes on until the check page has its verdict.
    f.after(500);
    QCOMPARE(f.flow->state(), State::Checking);
    f.deliverCheck(checkView, u"1"_s);
    QCOMPARE(f.flow->state(), State::Loading);
    QCOMPARE(f.ready, std::vector<QUrl>{ QUrl(Workbench) });
    QCOMPARE(f.flow->workbenchAddress(), QUrl(Workbench));
    QCOMPARE(f.flow->Huandizhi(), u"3"_s);
    // The check view is stopped once, when its verdict is read.
    QCOMPARE(checkView.stopCount, 1);

    f.flow->workbenchLoaded();
    QCOMPARE(f.flow->state(), State::SignedIn);
    // A minute of ticks after workbenchLoaded triggers no repeat and no timeout.
    f.after(60000);
    QCOMPARE(f.flow->state(), State::SignedIn);
    QVERIFY(f.failures.empty());
    QVERIFY(!f.flow->start(request()));
    // Only the one request was sent, so the refused starts sent nothing.
    QCOMPARE(f.flow->requestsSent(), 1);
}

void TestSigninFlow::failures_data()
{
    QTest::addColumn<QString>("account");
    QTest::addColumn<QString>("password");
    // The three bool columns describe how the failure is shown: a timed box, focus on the
    // password, and the password tab stop.
    QTest::addColumn<QString>("answer"); // empty: the request is never sent
    QTest::addColumn<QString>("checkIslogin"); // empty: the answer ends it
    QTest::addColumn<QString>("workbench");
    QTest::addColumn<QString>("message");
    QTest::addColumn<bool>("timedBox");
    QTest::addColumn<bool>("focusPassword");
    QTest::addColumn<bool>("tabStop");

    const QString none;
    QTest::newRow("no account") << u""_s << u"demo123"_s << none << none << none << u"请输入帐号ID或注册邮箱或手机号!"_s
                                << false << false << false;
    // The hint text in the account field counts as no account.
    QTest::newRow("account hint") << u"ID/手机号/邮箱"_s << u"demo123"_s << none << none << none
                                  << u"请输入帐号ID或注册邮箱或手机号!"_s << false << false << false;
    QTest::newRow("no password") << u"demo"_s << u""_s << none << none << none
                                 << u"请输入您的密码！忘记密码可以点击上方[找回密码]。"_s << false << true << false;
    QTest::newRow("answer 0") << u"demo"_s << u"demo123"_s << answer(u"0"_s) << none << none
                              << u"您的网络出小差了,请先检查一下您的网络连接!"_s << false << false << false;
    QTest::newRow("answer 2") << u"demo"_s << u"wrong"_s << answer(u"2"_s) << none << none
                              << u"您输入的账号或密码不正确,忘记可点击找回密码;"_s << false << false << true;
    QTest::newRow("view error page")
        << u"demo"_s << u"demo123"_s
        << u"<body id=\"t\" class=\"neterror\"><div id=\"main-frame-error\"></div></body>"_s << none << none
        << ConnectFailed << false << false << false;
    QTest::newRow("old view error page") << u"demo"_s << u"demo123"_s << u"<p>找不到服务器</p>"_s << none << none
                                         << ConnectFailed << false << false << false;
    // Only this page is expected to use the timed box.
    QTest::newRow("missing file") << u"demo"_s << u"demo123"_s << u"<p>系统找不到指定的文件。</p>"_s << none << none
                                  << ConnectFailed << true << false << false;
    // A check address on another host than loginHost fails at the answer, so no check verdict is
    // delivered.
    QTest::newRow("check page elsewhere")
        << u"demo"_s << u"demo123"_s << answer(u"1"_s, u"http://attacker.example.net/c.jsp?t=1"_s) << none << none
        << ConnectFailed << false << false << false;
    QTest::newRow("check 0") << u"demo"_s << u"demo123"_s << answer(u"1"_s) << u"0"_s << Workbench
                             << u"账号异常,请联系www.example.com官方客服解决;"_s << false << false << true;
    QTest::newRow("check 2") << u"demo"_s << u"demo123"_s << answer(u"1"_s) << u"2"_s << Workbench
                             << u"账号登陆中!设置-系统配置-允许重复登录打勾即可"_s << false << false << true;
    // A workbench address that is not on the expected host fails even with a yes verdict.
    QTest::newRow("workbench elsewhere") << u"demo"_s << u"demo123"_s << answer(u"1"_s) << u"1"_s
                                         << u"javascript:alert(1)"_s << ConnectFailed << false << false << false;
}

void TestSigninFlow::failures()
{
    QFETCH(QString, account);
    QFETCH(QString, password);
    QFETCH(QString, answer);
    QFETCH(QString, checkIslogin);
    QFETCH(QString, workbench);
    QFETCH(QString, message);
    QFETCH(bool, timedBox);
    QFETCH(bool, focusPassword);
    QFETCH(bool, tabStop);

    Fixture f;
    QVERIFY(f.flow->start(request(account, password)));
    // An empty account or password fails inside start, which still returns true but navigates
    // nothing.
    QCOMPARE(f.answerView.navigations.size(), answer.isEmpty() ? 0u : 1u);
    if (!answer.isEmpty())
        f.deliverAnswer(answer);
    if (!checkIslogin.isEmpty())
        f.deliverCheck(f.checkView, checkIslogin, workbench);

    QCOMPARE(f.failures.size(), 1u);
    const SigninFailure &failure = f.failures.front();
    QCOMPARE(failure.message, message);
    QCOMPARE(failure.display == SigninFailure::Display::TimedBox, timedBox);
    QCOMPARE(failure.focusPassword, focusPassword);
    QCOMPARE(failure.passwordTabStop, tabStop);
    QCOMPARE(f.flow->state(), State::Idle);
    QCOMPARE(f.flow->Chushi(), 0);
    // Every failure leaves the last progress line as the caption with an empty line.
    QCOMPARE(f.progress.last(), u"登录|"_s);
    QVERIFY(f.ready.empty());

    // Nothing runs on, and the next click is a fresh sign-in.
    f.after(60000);
    QCOMPARE(f.failures.size(), 1u);
    const auto sent = f.answerView.navigations.size();
    QVERIFY(f.flow->start(request()));
    QCOMPARE(f.answerView.navigations.size(), sent + 1);
}

void TestSigninFlow::unansweredRequestRepeatsThenGivesUp()
{
    Fixture f;
    QVERIFY(f.flow->start(request()));
    // The repeat fires 15000 ms after the send, not earlier.
    f.after(14999);
    QCOMPARE(f.answerView.navigations.size(), 1u);
    f.after(1);
    QCOMPARE(f.answerView.navigations.size(), 2u);
    // The repeat goes to the very same address.
    QCOMPARE(f.answerView.navigations[1], f.answerView.navigations[0]);

    // An answer without a verdict waits for the next repeat as well.
    f.deliverAnswer(u"<html><body><h1>502 Bad Gateway</h1></body></html>"_s);
    QCOMPARE(f.flow->state(), State::Requesting);
    f.after(15000);
    // The sends fall at 0, 15000, 30000 and 45000 ms, four in all.
    f.after(15000);
    QCOMPARE(f.answerView.navigations.size(), 4u);
    QVERIFY(f.failures.empty());

    // The tick that would send a fifth request fails with ConnectFailed instead.
    f.after(15000);
    QCOMPARE(f.answerView.navigations.size(), 4u);
    QCOMPARE(f.failures.size(), 1u);
    QCOMPARE(f.failures[0].message, ConnectFailed);
    QCOMPARE(f.flow->state(), State::Idle);
    QCOMPARE(f.flow->requestsSent(), 4);
}

// At most 29 requests go out in a run; the one that would be the 30th ends
// the sign-in with a message instead of leaving it "登录中".
void TestSigninFlow::requestsPerRunEndClearly()
{
    Fixture f;
    for (int i = 0; i < 27; ++i) {
        QVERIFY(f.flow->start(request(u"demo"_s, u"wrong"_s)));
        f.deliverAnswer(answer(u"2"_s));
    }
    // requestsSent counts across sign-ins on the same flow, one per failed attempt here.
    QCOMPARE(f.flow->requestsSent(), 27);

    QVERIFY(f.flow->start(request()));
    f.after(15000);
    // The start sends the 28th request and the repeat the 29th.
    QCOMPARE(f.flow->requestsSent(), 29);
    f.after(15000);
    QCOMPARE(f.answerView.navigations.size(), 29u);
    QCOMPARE(f.failures.back().message, TooMany);
    QCOMPARE(f.flow->state(), State::Idle);

    const auto failuresBefore = f.failures.size();
    // Once the limit is reached, start still returns true but fails at once with TooMany and sends
    // nothing.
    QVERIFY(f.flow->start(request()));
    QCOMPARE(f.answerView.navigations.size(), 29u);
    QCOMPARE(f.failures.size(), failuresBefore + 1);
    QCOMPARE(f.failures.back().message, TooMany);
    QCOMPARE(f.progress.last(), u"登录|"_s);
}

// A sign-in whose answer said yes waits for its check page: the repeat does
// not send it again, and a check page that never loads ends it.
void TestSigninFlow::checkingIsNotSentAgain()
{
    Fixture f;
    QVERIFY(f.flow->start(request()));
    f.deliverAnswer(answer(u"1"_s));
    QCOMPARE(f.flow->state(), State::Checking);

    // Two repeat periods pass in Checking without resending the answer or the check page.
    f.after(15000);
    f.after(15000);
    QCOMPARE(f.answerView.navigations.size(), 1u);
    QCOMPARE(f.checkView.navigations.size(), 1u);
    QVERIFY(!f.flow->start(request()));
    QCOMPARE(f.flow->state(), State::Checking);

    // The check wait is counted from the accepted answer: 15000 + 15000 + 1999 is 31999 ms, one
    // short of 32000.
    f.after(1999);
    QCOMPARE(f.flow->state(), State::Checking);
    f.after(1);
    QCOMPARE(f.failures.size(), 1u);
    QCOMPARE(f.failures[0].message, TimedOut);
    QCOMPARE(f.flow->Chushi(), 0);
    // The stuck check view is stopped when the wait runs out.
    QCOMPARE(f.checkView.stopCount, 1);

    // After the timeout a new start runs a full sign-in again.
    QVERIFY(f.flow->start(request()));
    f.deliverAnswer(answer(u"1"_s));
    f.deliverCheck(f.checkView, u"1"_s);
    QCOMPARE(f.ready.size(), 1u);
}

void TestSigninFlow::workbenchThatNeverLoads()
{
    Fixture f;
    QVERIFY(f.flow->start(request()));
    f.deliverAnswer(answer(u"1"_s));
    f.deliverCheck(f.checkView, u"1"_s);
    QCOMPARE(f.flow->state(), State::Loading);

    // Loading also allows 32000 ms after workbenchReady before failing with TimedOut.
    f.after(31999);
    QVERIFY(f.failures.empty());
    f.after(1);
    QCOMPARE(f.failures.size(), 1u);
    QCOMPARE(f.failures[0].message, TimedOut);
    QCOMPARE(f.flow->state(), State::Idle);
    // The window's post-load step coming late changes nothing.
    f.flow->workbenchLoaded();
    QCOMPARE(f.flow->state(), State::Idle);
}

// The web view reports no completion for a load that failed, and still says
// "complete" for the previous document just after a navigation: the page is
// read only after a few quiet ticks.
void TestSigninFlow::failedLoadWithoutCompletion()
{
    Fixture f;
    QVERIFY(f.flow->start(request()));
    f.answerView.html = u"<body id=\"t\" class=\"neterror\"><div id=\"main-frame-error\"></div></body>"_s;
    // The state is set by hand with no simulateDocumentComplete, as a failed load would leave it.
    f.answerView.state = u"complete"_s;
    f.after(500);
    f.after(500);
    QVERIFY(f.failures.empty());
    // The first two 500 ms ticks ignore the page, and the third, 1500 ms after start, reads it.
    f.after(500);
    QCOMPARE(f.failures.size(), 1u);
    QCOMPARE(f.failures[0].message, ConnectFailed);
}

void TestSigninFlow::automaticSignInWaits()
{
    Fixture f;
    SigninRequest automatic = request();
    automatic.automatic = true;
    QVERIFY(f.flow->start(automatic));
    QCOMPARE(f.flow->state(), State::Requesting);
    // Even with sendDelayMs at zero, an automatic request waits 2500 ms before navigating while
    // already in Requesting.
    f.after(2499);
    QVERIFY(f.answerView.navigations.empty());
    f.after(1);
    QCOMPARE(f.answerView.navigations.size(), 1u);
}

// QTEST_MAIN supplies main and runs each private slot; the moc include is needed because the
// Q_OBJECT class is declared in this source file.
QTEST_MAIN(TestSigninFlow)
#include "tst_signinflow.moc"
