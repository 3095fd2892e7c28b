// The WeChat panel of the stand-in's workbench page against the real main
// window: opened by a sign-in, the page synchronises through quindovb,
// lists the fans with their pictures and unread marks, shows a chat through
// the list form and AddLastChats, and sends a reply.

#include "core/iplocation/qqwrydatabase.h"
#include "core/bridge/storetargets.h"
#include "core/store/ownerlocks.h"
#include "platform/htmlview.h"
#include "platform/webenginepage.h"
#include "mainwindow/frmmain.h"
#include "support/mainwindowfixture.h"
#include "support/pagewait.h"
#include "support/standin.h"
#include "support/viewload.h"
#include "wechat/wechattargets.h"

#include <QJsonArray>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QSignalSpy>
#include <QSqlQuery>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

// Both tests share one main window, created once in initTestCase. QtTest runs the slots in the
// order they are declared, so the second test finds the chat that the first one waited for already
// open.
class TestWorkbenchWechat : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void panelShowsAccountsFansAndAChat();
    void replyReachesTheStoreAndTheChat();

private:
    bool load(const QUrl &url);
    // Runs the body as a script in the workbench page of m_window and hands back the object the
    // script returns, so each body must end with a return of an object.
    QJsonObject evaluate(const QString &body) { return tests::evaluate(*tests::workbenchPage(*m_window), body); }
    QJsonObject standInState();

    // Reset last in cleanupTestCase, after the window, so the page never outlives the service it
    // was loaded from.
    std::unique_ptr<tests::StandIn> m_standIn;
    tests::MainWindowFixture m_main;
    QNetworkAccessManager m_network;
    std::unique_ptr<core::QQWryDatabase> m_ipDatabase;
    core::OwnerLocks m_locks;
    mainwindow::FrmMain *m_window = nullptr;
};

// Both sets of targets are added to the script bridge before the page is loaded, so the page's
// first calls find them. StoreServices borrows the fixture's store, settings and waiter together
// with this class's network manager, IP database and locks.
void TestWorkbenchWechat::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    QVERIFY(m_main.create(m_standIn->base()));
    m_ipDatabase = std::make_unique<core::QQWryDatabase>(m_main.dir.filePath(u"qdp.dat"_s));
    const core::StoreServices services{ *m_main.db, m_main.settings, m_network, m_main.waiter, *m_ipDatabase, m_locks };
    core::addStoreTargets(*m_main.scriptBridge, services);
    wechat::addWechatTargets(*m_main.scriptBridge, services);
    m_window = m_main.window.get();
    m_window->show();
    // As a sign-in opens it.
    QVERIFY(load(m_standIn->url(u"/workbench.html?uid=demo&sid=test"_s)));
}

void TestWorkbenchWechat::cleanupTestCase()
{
    m_main.window.reset();
    m_window = nullptr;
    m_standIn.reset();
}

bool TestWorkbenchWechat::load(const QUrl &url)
{
    // Loads the address as the top document of the main window's browser and reports whether it
    // loaded.
    return tests::loadTopDocument(*m_window->WebBrowser1(), url);
}

QJsonObject TestWorkbenchWechat::standInState()
{
    // The unique_ptr deletes the reply on every return path. If it has not finished within 10 s,
    // the result is an empty object, so "read_marks" counts as zero and the caller's comparison
    // fails.
    std::unique_ptr<QNetworkReply> reply(m_network.get(QNetworkRequest(m_standIn->url(u"/__standin/wechat"_s))));
    if (!tests::waitUntil([&] { return reply->isFinished(); }, 10000))
        return {};
    return QJsonDocument::fromJson(reply->readAll()).object();
}

void TestWorkbenchWechat::panelShowsAccountsFansAndAChat()
{
    // The chat box gets text only after the fans are listed and the first unread fan's chat is
    // shown. Waiting on it therefore waits for the whole synchronisation, up to 30 s.
    QVERIFY2(tests::waitForPage([this] {
        return evaluate(u"return {chat: document.getElementById('WxChat').textContent};"_s)
                   .value(u"chat"_s).toString().size() > 0;
    }, 30000), "the WeChat panel did not fill");
    const QJsonObject panel = evaluate(uR"(
        var fans = document.querySelectorAll('#WxFans li');
        return {status: document.getElementById('WxStatus').textContent,
                accounts: document.querySelectorAll('.wx-account').length,
                fans: fans.length,
                unread: document.querySelectorAll('#WxFans li.unread .wx-unread').length,
                picture: fans[0].querySelector('img').getAttribute('src'),
                first: fans[0].querySelector('.wx-name').textContent,
                chatWith: document.getElementById('WxChatWith').textContent,
                chat: document.getElementById('WxChat').textContent};)"_s);
    QCOMPARE(panel.value(u"status"_s).toString(), u"已同步 2 个公众号"_s);
    QCOMPARE(panel.value(u"accounts"_s).toInt(), 2);
    // 24 and 9 followers, listed 30 to a page; three of each account unread.
    QCOMPARE(panel.value(u"fans"_s).toInt(), 30);
    QCOMPARE(panel.value(u"unread"_s).toInt(), 6);
    // Each fan's picture is the head.svg address of the StandIn with a query of its own, so only
    // the prefix is compared.
    QVERIFY(panel.value(u"picture"_s).toString().startsWith(m_standIn->url(u"/wx/head.svg?"_s).toString()));
    // The first unread fan's chat, through the list form and AddLastChats.
    QCOMPARE(panel.value(u"chatWith"_s).toString(), panel.value(u"first"_s).toString());
    QCOMPARE(panel.value(u"chat"_s).toString(), u"发票抬头写\"深圳市某某公司\"可以吗"_s);
}

void TestWorkbenchWechat::replyReachesTheStoreAndTheChat()
{
    // Quotes, markup, a backslash and single quotes in the reply show that the text reaches the
    // chat and the store as typed, neither escaped nor read as HTML.
    const QString reply = u"您好，\"发票\" 可以 <b>开</b> \\ 'ok'"_s;
    // Compact JSON of a one-item array gives ["…"], and chopped(1).mid(1) strips the brackets,
    // leaving a JavaScript string literal. For example, a"b becomes ["a\"b"] and then "a\"b".
    const QJsonObject sent = evaluate(u"document.getElementById('WxMessage').value = "_s
        + QString::fromUtf8(QJsonDocument(QJsonArray{ reply }).toJson(QJsonDocument::Compact)).chopped(1).mid(1)
        + u"; document.getElementById('WxSend').click();"
          u"return {chat: document.getElementById('WxChat').textContent};"_s);
    QVERIFY2(sent.value(u"chat"_s).toString().endsWith(u"客服："_s + reply), qPrintable(sent.value(u"chat"_s).toString()));
    // The conversation is open: the service host heard the fan's messages
    // were read.
    QCOMPARE(standInState().value(u"read_marks"_s).toArray().size(), 1);
    // Opens the store again only if it is closed, so the query below always has a connection.
    if (!m_main.db->isOpen())
        QVERIFY(m_main.db->open());
    QSqlQuery query(m_main.db->database());
    // Exactly one stored chat row carries the 客服： prefix, so sending the reply wrote it once.
    QVERIFY(query.exec(u"SELECT count(*) FROM WxMyChats WHERE content LIKE '%客服：%'"_s));
    QVERIFY(query.next());
    QCOMPARE(query.value(0).toInt(), 1);
}

QTEST_MAIN(TestWorkbenchWechat)
#include "tst_workbenchwechat.moc"
