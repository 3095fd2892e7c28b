// The upkeep against the stand-in in real web views: the manual version
// check and its messages, a notices page that never completes, pushed
// notices and news, the feedback form reaching the service, downloads,
// the cache clearing, and the notice and version question at sign-in.

#include "upkeep/clearingcountdown.h"
#include "alerts/tanchu.h"
#include "windowkit/twips.h"
#include "platform/htmlview.h"
#include "platform/webenginepage.h"
#include "upkeep/feedbackform.h"
#include "mainwindow/frmmain.h"
#include "mainwindow/lifecycle.h"
#include "signin/loginwindow.h"
#include "upkeep/maintenance.h"
#include "mainwindow/optionmenus.h"
#include "support/mainwindowfixture.h"
#include "support/pagewait.h"
#include "support/standin.h"
#include "webwin/webwindows.h"

#include <QAction>
#include <QComboBox>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QLabel>
#include <QLineEdit>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo;

// Every test runs in declaration order against one main window and one service process set up in
// initTestCase, so what one test leaves behind (a question still showing, a notices fetch still
// running, recorded reports) can reach the next; dismiss and the reset settings sent through
// control keep the tests apart.
class TestUpkeepStandin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void manualCheck_data();
    void manualCheck();
    void updateOpensOnlyAWebAddress_data();
    void updateOpensOnlyAWebAddress();
    void checkIsBounded_data();
    void checkIsBounded();
    void pushedNotice();
    void pushedNews();
    void feedbackNeedsSignIn();
    void scriptErrorReachesTheService();
    void feedbackNeedsADescription();
    void downloads_data();
    void downloads();
    void cacheClearing();
    void answerNoticeFillsTheLines();
    void noticeAndQuestionAtSignIn();

private:
    // Posts settings as JSON to a control route of the service process, or reads that route's
    // state with post false, and ends the whole run if there is no answer within ten seconds.
    QJsonObject control(const QString &path, const QJsonObject &settings, bool post = true);
    // Runs a function body in the main window's workbench page; used only by tests that come after
    // scriptErrorReachesTheService has opened the workbench.
    QJsonObject evaluateMain(const QString &body) { return tests::evaluate(*tests::workbenchPage(*m_window), body); }
    upkeep::Maintenance *upkeep() const { return m_window->maintenance(); }
    alerts::Tanchu *tanchu() const { return upkeep()->tanchu(); }
    // Closes a question still showing.
    void dismiss();

    // Held by pointer so that cleanupTestCase can stop the process after the window is gone.
    std::unique_ptr<tests::StandIn> m_standIn;
    QNetworkAccessManager m_network;
    tests::MainWindowFixture m_main;
    // Points at the fixture's window; cleared in cleanupTestCase together with the window.
    mainwindow::FrmMain *m_window = nullptr;
};

QJsonObject TestUpkeepStandin::control(const QString &path, const QJsonObject &settings, bool post)
{
    QNetworkRequest request(m_standIn->url(path));
    request.setHeader(QNetworkRequest::ContentTypeHeader, "application/json");
    // The reply is owned by the unique_ptr and deleted when control returns.
    std::unique_ptr<QNetworkReply> reply(post ? m_network.post(request, QJsonDocument(settings).toJson())
                                              : m_network.get(request));
    // qFatal ends the whole run, since every later step depends on the service answering.
    if (!tests::waitUntil([&] { return reply->isFinished(); }, 10000) || reply->error() != QNetworkReply::NoError)
        qFatal("the stand-in's control route did not answer");
    // An answer that is not a JSON object gives an empty object.
    return QJsonDocument::fromJson(reply->readAll()).object();
}

void TestUpkeepStandin::initTestCase()
{
    // 0.1.0 is the program version every version row compares against: a service offering 0.2.0 is
    // newer, 0.0.9 older.
    QCoreApplication::setApplicationVersion(u"0.1.0"_s);
    // The script path comes from the QUINDO_STANDIN definition given to the compiler.
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    m_window = m_main.startAgainst(m_standIn->base());
    QVERIFY(m_window);
}

void TestUpkeepStandin::cleanupTestCase()
{
    // The window is destroyed first, while the service process still runs, and the process is
    // stopped last.
    m_main.window.reset();
    m_window = nullptr;
    m_standIn.reset();
}

void TestUpkeepStandin::dismiss()
{
    // Command2 declines: manualCheck clicks it and expects nothing to be opened.
    if (tanchu()->isVisible())
        tanchu()->Command2()->click();
}

// strip is the expected text of the error strip Label7; question is the expected question, or
// message, text, empty when none shows.
void TestUpkeepStandin::manualCheck_data()
{
    QTest::addColumn<QString>("service");
    QTest::addColumn<QString>("strip");
    QTest::addColumn<QString>("question"); // or message
    // Good news is a message, not a line in the error strip; the question
    // names the version it offers.
    const QString latest = u"您当前已经是最新版本！版本号 v0.1.0"_s;
    QTest::newRow("equal") << u"0.1.0"_s << QString() << latest;
    // An older version on the service gives the same message as an equal one: no downgrade is
    // offered.
    QTest::newRow("older: no downgrade") << u"0.0.9"_s << QString() << latest;
    QTest::newRow("newer") << u"0.2.0"_s << QString() << u"有最新版本 v0.2.0，是否升级？"_s;
    QTest::newRow("newer revision") << u"0.1.10"_s << QString() << u"有最新版本 v0.1.10，是否升级？"_s;
    // "v2" is unreadable, so the check reports failure in the strip and shows no question.
    QTest::newRow("malformed") << u"v2"_s << u"版本检查失败,请稍后再试！"_s << QString();
}

void TestUpkeepStandin::manualCheck()
{
    QFETCH(QString, service);
    QFETCH(QString, strip);
    QFETCH(QString, question);
    // The service's next answer carries last_version set to the row's value.
    control(u"/__standin/login"_s, {{u"ad"_s, QJsonObject{{u"last_version"_s, service}}}});
    // Cleared first so that a failure line left by an earlier row cannot pass the comparison.
    m_window->loginWindow()->Label7()->clear();
    // zxsjs starts the manual check; the wait below lasts until the notices page has stopped.
    m_window->options()->entries().zxsjs->trigger();
    QVERIFY(tests::waitUntil([this] { return !upkeep()->noticesPage()->isRunning(); }));
    QCOMPARE(m_window->loginWindow()->Label7()->text(), strip);
    // Read, the notices page goes until the next check.
    QVERIFY(!qobject_cast<platform::LazyHtmlView *>(upkeep()->WebBrowser4())->engineView());
    QCOMPARE(tanchu()->isVisible(), !question.isEmpty());
    if (!question.isEmpty()) {
        QCOMPARE(tanchu()->Label1()->text(), question);
        tanchu()->Command2()->click();
        // Declining opens nothing in the fixture's desktop record.
        QVERIFY(m_main.desktop.opened.isEmpty());
    }
}

void TestUpkeepStandin::updateOpensOnlyAWebAddress_data()
{
    QTest::addColumn<QString>("offered");
    QTest::addColumn<bool>("opens");
    QTest::newRow("web address") << u"http://127.0.0.1:9/quindo.deb"_s << true;
    QTest::newRow("program") << u"file:///bin/sh"_s << false;
    QTest::newRow("none") << QString() << false;
}

void TestUpkeepStandin::updateOpensOnlyAWebAddress()
{
    QFETCH(QString, offered);
    QFETCH(bool, opens);
    // Emptied so that the count below covers only this row.
    m_main.desktop.opened.clear();
    // 9.0.0 is newer than the program's 0.1.0, so the question appears and accepting it uses
    // upgrade_url.
    control(u"/__standin/login"_s, {{u"ad"_s, QJsonObject{{u"last_version"_s, u"9.0.0"_s}, {u"upgrade_url"_s, offered}}}});
    m_window->options()->entries().zxsjs->trigger();
    QVERIFY(tests::waitUntil([this] { return tanchu()->isVisible(); }));
    tanchu()->Command1()->click();
    // No updater ships beside the tests: the browser gets the address, and
    // the program stays.
    QCOMPARE(m_main.desktop.opened.size(), opens ? 1 : 0);
    if (opens)
        QCOMPARE(m_main.desktop.opened.first(), QUrl(offered));
    // Accepting an update must not make the program begin to exit.
    QVERIFY(!m_window->lifecycle()->appExiting);
    if (!opens) {
        // No way to start the update here: the service's site is offered.
        QVERIFY(tanchu()->isVisible());
        // A file address or none is not opened; NoUpdaterQuestion shows instead, and accepting it
        // opens one address whose scheme starts with http, which covers https too.
        QCOMPARE(tanchu()->Label1()->text(), upkeep::Maintenance::NoUpdaterQuestion);
        tanchu()->Command1()->click();
        QCOMPARE(m_main.desktop.opened.size(), 1);
        QCOMPARE(m_main.desktop.opened.first().scheme().left(4), u"http"_s);
    }
    dismiss();
}

void TestUpkeepStandin::checkIsBounded_data()
{
    QTest::addColumn<QString>("mode");
    QTest::newRow("never completes") << u"stall"_s;
    QTest::newRow("no ad object") << u"empty"_s;
}

void TestUpkeepStandin::checkIsBounded()
{
    QFETCH(QString, mode);
    // stall makes the notices page never complete; empty gives an answer without an ad object.
    control(u"/__standin/notices"_s, {{u"ad_mode"_s, mode}});
    // The limit is cut to 1.5 s so that the give-up path ends well within the 15 s wait; both
    // values are put back at the end.
    upkeep()->noticesPage()->setLimitMs(1500);
    m_window->loginWindow()->Label7()->clear();
    m_window->options()->entries().zxsjs->trigger();
    // Timer4 must be running right after the trigger, so the check started at once.
    QVERIFY(upkeep()->noticesPage()->Timer4()->isActive());
    QVERIFY(tests::waitUntil([this] { return !upkeep()->noticesPage()->Timer4()->isActive(); }, 15000));
    // Both modes end with the same failure line as a malformed version.
    QCOMPARE(m_window->loginWindow()->Label7()->text(), u"版本检查失败,请稍后再试！"_s);
    // After giving up, the notices page's engine view is released, as after a read.
    QVERIFY(!qobject_cast<platform::LazyHtmlView *>(upkeep()->WebBrowser4())->engineView());
    control(u"/__standin/notices"_s, {{u"ad_mode"_s, u"normal"_s}});
    upkeep()->noticesPage()->setLimitMs(upkeep::NoticesPage::LimitMs);
}

void TestUpkeepStandin::pushedNotice()
{
    // With anniu_leixing 1 the popup is expected to show 购买 on Label3 and the cart icon.
    control(u"/__standin/login"_s, {{u"ad"_s, QJsonObject{{u"ad_title"_s, u"推送的通知"_s},
                                                         {u"anniu_leixing"_s, u"1"_s},
                                                         {u"content"_s, u"本次推送的内容。"_s}}}});
    // An id instead of a web address, with type 1, makes the window fetch that notice from the
    // service, recorded there as a request with I=5.
    upkeep()->tuisong(u"5"_s, u"1"_s);
    upkeep::NoticePopup *form3 = upkeep()->Form3();
    QVERIFY(tests::waitUntil([form3] { return form3->isVisible(); }));
    QCOMPARE(form3->gonggaoID, u"5"_s);
    QCOMPARE(form3->Label5()->text(), u"推送的通知"_s);
    // The content starts on the first line after three spaces.
    QCOMPARE(form3->Label2(0)->text(), u"   本次推送的内容。"_s);
    QCOMPARE(form3->Label6()->text(), u"友情提醒"_s);
    QCOMPARE(form3->Label3()->text(), u"购买"_s);
    QVERIFY(form3->gouwuches()->isVisibleTo(form3));
    // Reads the route's state with a GET; ad1_requests lists each notice request in order.
    const QJsonArray asked = control(u"/__standin/notices"_s, {}, false).value(u"ad1_requests"_s).toArray();
    QVERIFY(!asked.isEmpty());
    QCOMPARE(asked.last().toObject().value(u"I"_s).toString(), u"5"_s);
    form3->close();
}

void TestUpkeepStandin::pushedNews()
{
    QUrl news = m_standIn->url(u"/news.jsp?id=3"_s);
    // Same port, so the page still loads, but a host that is not the login host, so sameOrigin
    // fails and the popup shows it as news.
    news.setHost(u"localhost"_s); // not the login host: a news page
    upkeep()->tuisong(news.toString(), u"0"_s);
    upkeep::NoticePopup *form3 = upkeep()->Form3();
    QVERIFY(tests::waitUntil([form3] { return form3->isVisible(); }));
    QCOMPARE(form3->Label6()->text(), u"本公司新闻通知"_s);
    QCOMPARE(form3->Label4()->text(), u"本公司全部通知"_s);
    // Only the first 16 characters of the news title are shown.
    QCOMPARE(form3->Label5()->text(), u"本公司第3号新闻：新版本的客服工作台已经上线运"_s.left(16));
    QVERIFY(form3->Label2(0)->text().startsWith(u"   新闻正文："_s));
    // "查看" opens the news in the secondary web window.
    QTest::mouseClick(form3->Label3(), Qt::LeftButton);
    webwin::WebWindow *wb = m_window->webWindows()->window(webwin::WindowKind::WbFrm);
    QVERIFY(wb);
    QCOMPARE(wb->windowTitle(), u"新闻详细"_s);
    // The width of 10360 twips is converted at the window's own dpi.
    QCOMPARE(wb->frameGeometry().width(), windowkit::Twips::toPixels(10360, wb->dpi()));
    wb->close();
    form3->close();
    // Not a web address: nothing loads.
    upkeep()->tuisong(u"file:///etc/passwd"_s, u"0"_s);
    // A file address is not loaded into form3View.
    QVERIFY(upkeep()->form3View()->currentUrl() != QUrl(u"file:///etc/passwd"_s));
}

void TestUpkeepStandin::feedbackNeedsSignIn()
{
    // No sign-in has happened yet in the test order, so the feedback entry only shows the
    // not-signed-in question.
    m_window->options()->entries().send_bug1->trigger();
    QVERIFY(tanchu()->isVisible());
    QCOMPARE(tanchu()->Label1()->text(), u"没有登录，无法提交"_s);
    QVERIFY(!upkeep()->wentifankui()->isVisible());
    dismiss();
}

void TestUpkeepStandin::scriptErrorReachesTheService()
{
    // Clears the recorded reports, so the first report read below is this test's.
    control(u"/__standin/notices"_s, {{u"reset"_s, 1}});
    QVERIFY(m_window->openWorkbench(m_standIn->url(u"/workbench.html"_s)));
    // Waits until the page sees a quindovb object before calling into it.
    QVERIFY(tests::waitForPage([this] {
        return evaluateMain(u"return {ok: typeof quindovb === 'object'};"_s).value(u"ok").toBool();
    }));
    // Type 0 with a file, a line and a message, as a page reports its own script error.
    evaluateMain(u"quindovb.send_error('0', 'workbench.js', '12', 'x is undefined'); return {};"_s);
    upkeep::FeedbackForm *form = upkeep()->wentifankui();
    QVERIFY(form->isVisible());
    QCOMPARE(form->Label2()->text(), u"当前脚本发生错误："_s);
    QCOMPARE(form->Label3()->text(), u"[本错误由系统自动检测]"_s);
    // The three parts are joined into fixed lines, and the text is read-only because the system
    // detected the error.
    QCOMPARE(form->Text1()->toPlainText(), u"文件:workbench.js\n行：12\n描述:x is undefined"_s);
    QVERIFY(form->Text1()->isReadOnly());
    // Waits for Timer1, the fill step on the report page, to stop before sending.
    QVERIFY(tests::waitUntil([form] { return !form->Timer1()->isActive(); }));
    form->Command1()->click();
    // Picture1 shows once the send goes out.
    QVERIFY(form->Picture1()->isVisible());
    // Polls the service until a report has arrived, since the send finishes asynchronously.
    QVERIFY(tests::waitUntil([this] {
        return !control(u"/__standin/notices"_s, {}, false).value(u"reports"_s).toArray().isEmpty();
    }));
    const QJsonObject report = control(u"/__standin/notices"_s, {}, false).value(u"reports"_s).toArray().first().toObject();
    QCOMPARE(report.value(u"error_type"_s).toString(), u"0"_s);
    QCOMPARE(report.value(u"error_file"_s).toString(), u"workbench.js"_s);
    QCOMPARE(report.value(u"error_line"_s).toString(), u"12"_s);
    QCOMPARE(report.value(u"error_miaoshu"_s).toString(), u"x is undefined"_s);
    // Command3 closes the form.
    form->Command3()->click();
    QVERIFY(!form->isVisible());
}

void TestUpkeepStandin::feedbackNeedsADescription()
{
    control(u"/__standin/notices"_s, {{u"reset"_s, 1}});
    // Type 1 with empty texts opens the user's own feedback form, whose text is editable.
    upkeep()->send_error(u"1"_s, {}, {}, {});
    upkeep::FeedbackForm *form = upkeep()->wentifankui();
    QCOMPARE(form->Label2()->text(), u"问题反馈："_s);
    QVERIFY(!form->Text1()->isReadOnly());
    QVERIFY(tests::waitUntil([form] { return !form->Timer1()->isActive(); }));
    // Sending an empty description shows the note in Label9 and no Picture1.
    form->Command1()->click();
    QVERIFY(form->Label9()->isVisibleTo(form));
    QVERIFY(!form->Picture1()->isVisibleTo(form));
    form->Text1()->setPlainText(u"按钮点了没反应"_s);
    // Typing a description hides the note again.
    QVERIFY(!form->Label9()->isVisibleTo(form));
    // The contact number reaches the service as lianxi.
    form->Text2()->setText(u"13800000000"_s);
    form->Command1()->click();
    QVERIFY(form->Picture1()->isVisibleTo(form));
    QVERIFY(tests::waitUntil([this] {
        return !control(u"/__standin/notices"_s, {}, false).value(u"reports"_s).toArray().isEmpty();
    }));
    const QJsonObject report = control(u"/__standin/notices"_s, {}, false).value(u"reports"_s).toArray().first().toObject();
    QCOMPARE(report.value(u"error_type"_s).toString(), u"1"_s);
    QCOMPARE(report.value(u"error_miaoshu"_s).toString(), u"按钮点了没反应"_s);
    QCOMPARE(report.value(u"lianxi"_s).toString(), u"13800000000"_s);
    // "继续反馈": a fresh report.
    form->Command2()->click();
    QVERIFY(!form->Picture1()->isVisibleTo(form));
    QVERIFY(form->Text1()->toPlainText().isEmpty());
    // The fresh report keeps type 1.
    QCOMPARE(form->kind(), u"1"_s);
    form->close();
}

void TestUpkeepStandin::downloads_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<QString>("local");
    QTest::addColumn<bool>("answer");
    QTest::addColumn<QString>("written");
    // Data functions run after initTestCase, so the service address is already known here.
    const QString web = m_standIn->url(u"/download/a.txt"_s).toString();
    QTest::newRow("plain name") << web << u"a.txt"_s << true << u"a.txt"_s;
    QTest::newRow("path climbing out") << web << u"../../../x/evil.txt"_s << true << u"evil.txt"_s;
    QTest::newRow("absolute path") << web << u"/tmp/quindo-evil"_s << true << u"quindo-evil"_s;
    QTest::newRow("no name") << web << u"/tmp/"_s << false << QString();
    QTest::newRow("file address") << u"file:///etc/hostname"_s << u"h.txt"_s << false << QString();
    QTest::newRow("ftp address") << u"ftp://127.0.0.1/a"_s << u"f.txt"_s << false << QString();
    QTest::newRow("missing page") << m_standIn->url(u"/download/none"_s).toString() << u"n.txt"_s << false << QString();
    // An address whose answer is larger than a download may be, so the download is refused.
    QTest::newRow("larger than a download may be") << m_standIn->url(u"/__standin/endless?declared=1"_s).toString()
                                                   << u"big.txt"_s << false << QString();
}

void TestUpkeepStandin::downloads()
{
    QFETCH(QString, address);
    QFETCH(QString, local);
    QFETCH(bool, answer);
    QFETCH(QString, written);
    // The two arguments are built as a compact JSON array, so both strings are quoted exactly, and
    // apply passes them as the two parameters.
    const QString args = QString::fromUtf8(QJsonDocument(QJsonArray{address, local}).toJson(QJsonDocument::Compact));
    const QJsonObject result = evaluateMain(u"return {v: quindovb.DownloadFile.apply(null, "_s + args + u")};"_s);
    QCOMPARE(result.value(u"v"_s).toBool(), answer);
    const QDir folder(upkeep()->downloadFolder());
    // Downloads go to a folder inside the fixture's own directory.
    QVERIFY(folder.absolutePath().startsWith(m_main.dir.path()));
    if (answer) {
        QFile file(folder.filePath(written));
        QVERIFY(file.open(QIODevice::ReadOnly));
        // The content the service serves for /download/a.txt.
        QCOMPARE(file.readAll(), QByteArray("standin download\n"));
    }
    // For the absolute-path row, nothing may be written at /tmp/quindo-evil itself.
    QVERIFY(!QFile::exists(u"/tmp/quindo-evil"_s) || written != u"quindo-evil");
    // A failed download leaves nothing, not even its part.
    if (!answer)
        QVERIFY(folder.entryList({u".download-*"_s, local.section(u'/', -1)}, QDir::Files | QDir::Hidden).isEmpty());
}

void TestUpkeepStandin::cacheClearing()
{
    // qinglihuancun starts the cache clearing with a question.
    m_window->options()->entries().qinglihuancun->trigger();
    QVERIFY(tanchu()->isVisible());
    QCOMPARE(tanchu()->Label1()->text(), u"软件报错先清理缓存可解决95%问题"_s);
    QCOMPARE(tanchu()->Command1()->text(), u"开始"_s);
    // Command1, labelled 开始, starts the countdown.
    tanchu()->Command1()->click();
    upkeep::ClearingCountdown *countdown = upkeep()->countdown();
    QVERIFY(countdown->isRunning());
    QCOMPARE(tanchu()->Label1()->text(), upkeep::ClearingCountdown::StartText);
    // Stopped, then ticked by hand Seconds times, so the test does not wait real seconds.
    countdown->stop();
    for (int i = 0; i < upkeep::ClearingCountdown::Seconds; ++i)
        countdown->tick();
    QCOMPARE(tanchu()->Label1()->text(), upkeep::ClearingCountdown::DoneText);
    dismiss();
}

void TestUpkeepStandin::answerNoticeFillsTheLines()
{
    // The notice of a sign-in answer: its first 74 characters, three spaces
    // before and "..." after, over the four lines in order.
    QString text;
    // Digits cycle from 0 to 9 so that a misplaced chunk changes the joined text.
    for (int i = 0; i < 100; ++i)
        text.append(QChar(u'0' + i % 10));
    upkeep::NoticePopup *form1 = upkeep()->Form1();
    upkeep()->noticeRead(u"答复里的通知"_s, text);
    QCOMPARE(form1->Label5()->text(), u"答复里的通知"_s);
    QString joined;
    for (int i = 0; i < 4; ++i)
        joined += form1->Label2(i)->text();
    // 3 spaces, 74 digits and "..." make 80 characters; the lines may hold fewer, so only the
    // prefix the lines hold is compared.
    const QString expected = u"   "_s + text.left(74) + u"..."_s;
    QCOMPARE(joined, expected.left(joined.size()));
    // The text spills past the first line.
    QVERIFY(!form1->Label2(1)->text().isEmpty());
    // A new sign-in request empties the first three lines.
    upkeep()->signinStarted();
    for (int i = 0; i < 3; ++i)
        QVERIFY(form1->Label2(i)->text().isEmpty());
}

void TestUpkeepStandin::noticeAndQuestionAtSignIn()
{
    // A fetch of the notices an earlier test started (a sign-in fetches
    // them) ends first, read or timed out, so that this sign-in fetches
    // the notices set here.
    QVERIFY(tests::waitUntil([this] { return !upkeep()->noticesPage()->isRunning(); },
                             upkeep::NoticesPage::LimitMs + 5000));
    // reset plus an answer offering 0.2.0 with Delay 0 and a notice title, for the sign-in below.
    control(u"/__standin/login"_s, {{u"reset"_s, 1},
                                    {u"ad"_s, QJsonObject{{u"last_version"_s, u"0.2.0"_s}, {u"Delay"_s, u"0"_s},
                                                         {u"ad_title"_s, u"登录后的通知"_s}}}});
    signin::LoginWindow *login = m_window->loginWindow();
    // The credentials the service is expected to accept.
    login->Combo1()->setEditText(u"demo"_s);
    login->txtmain()->setText(u"demo123"_s);
    login->LoginCmd()->click();
    // 在线升级 while the sign-in's notices fetch runs: each check ends with
    // its own outcome (the question, and the sign-in's notice).
    m_window->options()->entries().zxsjs->trigger();
    QVERIFY2(tests::waitUntil([this] { return m_window->isSignedIn(); }), "the sign-in did not end");
    upkeep::NoticePopup *form1 = upkeep()->Form1();
    QVERIFY(tests::waitUntil([form1] { return form1->isVisible(); }));
    QCOMPARE(form1->Label5()->text(), u"登录后的通知"_s);
    QCOMPARE(form1->Label6()->text(), u"QUINDO通知"_s);
    // The newer version is offered once.
    QVERIFY(tests::waitUntil([this] { return tanchu()->isVisible(); }));
    QCOMPARE(tanchu()->Label1()->text(), u"有最新版本 v0.2.0，是否升级？"_s);
    // askedThisRun records that the version question has been asked, so the manual check and the
    // sign-in's own check show it once.
    QVERIFY(upkeep()->askedThisRun());
    tanchu()->Command2()->click();
    // signedIn after declining must not show the question again.
    upkeep()->signedIn();
    QVERIFY(!tanchu()->isVisible());
    // The page heard that the notices are ready.
    QVERIFY(tests::waitForPage([this] {
        // The page's Log element records DcReady when told the notices are ready.
        return evaluateMain(u"return {ok: document.getElementById('Log').textContent.indexOf('DcReady') >= 0};"_s)
            .value(u"ok").toBool();
    }, 5000));
    // chongfu2 closes the notice.
    evaluateMain(u"quindovb.chongfu2(); return {};"_s);
    // The page's chongfu2 call has closed the sign-in notice.
    QVERIFY(!form1->isVisible());
}

// Creates the application and runs the private slots in the order they are declared, which the
// shared window state relies on.
QTEST_MAIN(TestUpkeepStandin)
#include "tst_upkeepstandin.moc"
