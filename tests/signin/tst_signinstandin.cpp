// The sign-in flow end to end: real web views against the stand-in's login
// host, and against a port where nothing listens.

#include "core/settings/clientsettings.h"
#include "core/clock.h"
#include "platform/webenginehtmlview.h"
#include "signin/signinflow.h"
#include "support/standin.h"

#include <QTcpServer>
#include <QTest>

#include <memory>
#include <vector>

using namespace Qt::StringLiterals;
using namespace quindo;
using signin::SigninFailure;
using signin::SigninFlow;

namespace {

// Upper bound in milliseconds, 30 s, for one sign-in to report either outcome.
constexpr int Timeout = 30000;

} // namespace

// Each test runs one sign-in through signIn(), which first empties the three recorded lists, so a
// test checks only what its own sign-in reported.
class TestSigninStandIn : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void signsInToTheWorkbench();
    void wrongPassword();
    void serviceDown();

private:
    // Runs one sign-in until it reaches the workbench address or fails.
    void signIn(const core::ClientSettings &settings, const QString &password);

    // Started once in initTestCase and shared by every test, as are the two views below.
    std::unique_ptr<tests::StandIn> m_standIn;
    core::ClientSettings m_settings;
    core::SystemClock m_clock;
    std::unique_ptr<platform::WebEngineHtmlView> m_answerView;
    std::unique_ptr<platform::WebEngineHtmlView> m_checkView;
    // Filled by the flow's signals during signIn(): workbench addresses, failures, and notices as
    // "title|text".
    std::vector<QUrl> m_ready;
    std::vector<SigninFailure> m_failures;
    QStringList m_notices;
};

void TestSigninStandIn::initTestCase()
{
    // Started from the QUINDO_STANDIN string the build defines; the tests stop here if it is not
    // running.
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    // serviceDown copies these settings and replaces only the login host.
    m_settings.pointAllHostsAt(m_standIn->base());
    m_answerView = std::make_unique<platform::WebEngineHtmlView>(nullptr);
    m_checkView = std::make_unique<platform::WebEngineHtmlView>(nullptr);
}

void TestSigninStandIn::cleanupTestCase()
{
    m_checkView.reset();
    m_answerView.reset();
    m_standIn.reset();
}

void TestSigninStandIn::signIn(const core::ClientSettings &settings, const QString &password)
{
    m_ready.clear();
    m_failures.clear();
    m_notices.clear();
    // The flow lives only for this call, and its connections end with it. The QTRY wait below
    // keeps it alive while the event loop runs.
    SigninFlow flow(*m_answerView, *m_checkView, m_clock, settings, u"0.1.0"_s);
    SigninFlow::Timing timing;
    // A short poll and no send delay keep each sign-in quick.
    timing.pollMs = 100;
    timing.sendDelayMs = 0;
    flow.setTiming(timing);
    connect(&flow, &SigninFlow::workbenchReady, this, [this](const QUrl &url) { m_ready.push_back(url); });
    connect(&flow, &SigninFlow::failed, this, [this](const SigninFailure &f) { m_failures.push_back(f); });
    connect(&flow, &SigninFlow::noticeRead, this,
        [this](const QString &title, const QString &text) { m_notices << title + u'|' + text; });

    // QVERIFY here leaves only this helper, so the calling test goes on and fails on its own
    // checks.
    QVERIFY(flow.start(signin::SigninRequest{ u"demo"_s, u"qd"_s, password, 2, false }));
    // Stops at the first outcome of either kind. No events run after that, so a later signal is
    // not recorded.
    QTRY_VERIFY_WITH_TIMEOUT(!m_ready.empty() || !m_failures.empty(), Timeout);
}

void TestSigninStandIn::signsInToTheWorkbench()
{
    signIn(m_settings, u"demo123"_s);
    QVERIFY(m_failures.empty());
    QCOMPARE(m_ready.size(), std::size_t(1));
    const QUrl workbench = m_ready.front();
    QCOMPARE(workbench.adjusted(QUrl::RemoveQuery), m_standIn->url(u"/workbench.html"_s));
    QVERIFY(workbench.query().contains(u"uid=demo"));
    QCOMPARE(m_notices, QStringList{ u"系统通知|本地服务运行中，欢迎使用。"_s });
}

void TestSigninStandIn::wrongPassword()
{
    // The right password with its last digit changed.
    signIn(m_settings, u"demo124"_s);
    QVERIFY(m_ready.empty());
    QCOMPARE(m_failures.size(), std::size_t(1));
    QCOMPARE(m_failures.front().message, u"您输入的账号或密码不正确,忘记可点击找回密码;"_s);
}

void TestSigninStandIn::serviceDown()
{
    // Listening on port 0 of localhost takes a free port. Closing it at once leaves that port with
    // nothing listening.
    QTcpServer probe;
    QVERIFY(probe.listen(QHostAddress::LocalHost));
    const quint16 port = probe.serverPort();
    probe.close();

    core::ClientSettings down = m_settings;
    down.hosts.loginHost = QUrl(u"http://127.0.0.1:%1"_s.arg(port));
    signIn(down, u"demo123"_s);
    QVERIFY(m_ready.empty());
    QCOMPARE(m_failures.size(), std::size_t(1));
    QCOMPARE(m_failures.front().message, u"连接服务器失败!请检查网络!"_s);
}

QTEST_MAIN(TestSigninStandIn)
#include "tst_signinstandin.moc"
