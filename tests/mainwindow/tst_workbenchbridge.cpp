// The page's synchronous bridge end to end: a real page served by the
// stand-in service calls quindovb and reads the answers on its next line.

#include "platform/htmlview.h"
#include "platform/syncbridge.h"
#include "platform/webenginepage.h"
#include "mainwindow/frmmain.h"
#include "support/mainwindowfixture.h"
#include "support/pagewait.h"
#include "support/standin.h"
#include "support/viewload.h"

#include <QJsonDocument>
#include <QJsonObject>
#include <QSignalSpy>
#include <QTest>

using namespace quindo;
using namespace Qt::StringLiterals;

class TestWorkbenchBridge : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void answersArriveBeforeTheNextLine_data();
    void answersArriveBeforeTheNextLine();
    void ordinaryPromptIsNotTheBridge();
    void otherOriginsGetNoBridge_data();
    void otherOriginsGetNoBridge();
    void everyOperationIsOffered();
    void replacedBuiltinsSeeNoMarker();
    void defaultPortsGetTheBridge_data();
    void defaultPortsGetTheBridge();

private:
    // Returns whether the top document finished loading, so callers wrap it in QVERIFY.
    bool load(const QUrl &url);
    // Runs body as a script function on the workbench page and returns what it returns, as a JSON
    // object. The cases treat an "error" key in the result as a failed script and print its text.
    QJsonObject evaluate(const QString &body);

    // Held by pointer so that cleanupTestCase can stop the service at a chosen point, after the
    // window is gone.
    std::unique_ptr<tests::StandIn> m_standIn;
    tests::MainWindowFixture m_main;
    // Not owned: it points into m_main.window and is cleared when that window is reset.
    mainwindow::FrmMain *m_window = nullptr;
};

void TestWorkbenchBridge::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    // Every case depends on the service, so a failed start stops the run here.
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    QVERIFY(m_main.create(m_standIn->base()));
    m_window = m_main.window.get();
    m_window->show();
    QVERIFY(load(m_standIn->url(u"/workbench.html"_s)));
}

void TestWorkbenchBridge::cleanupTestCase()
{
    // Drops the window and its page before the service they load from, and clears m_window so no
    // dangling pointer remains.
    m_main.window.reset();
    m_window = nullptr;
    m_standIn.reset();
}

bool TestWorkbenchBridge::load(const QUrl &url)
{
    return tests::loadTopDocument(*m_window->WebBrowser1(), url);
}

QJsonObject TestWorkbenchBridge::evaluate(const QString &body)
{
    return tests::evaluate(*tests::workbenchPage(*m_window), body);
}

void TestWorkbenchBridge::answersArriveBeforeTheNextLine_data()
{
    QTest::addColumn<QString>("text");
    // Whether the store keeps the text exactly: its engine takes a leading
    // U+FEFF for a byte order mark and has no room for lone surrogates. The
    // bridge itself carries both (the callback's argument).
    QTest::addColumn<bool>("storedExactly");
    QTest::newRow("plain") << u"你好"_s << true;
    QTest::newRow("quotes and backslashes") << u"他说:\"你好\" \\ 'ok'"_s << true;
    // (A textarea turns CR LF into LF by itself.)
    QTest::newRow("line breaks and tabs") << u"一\n二\t三\u2028四"_s << true;
    QTest::newRow("markup") << u"</textarea></script><script>alert(1)</script>"_s << true;
    QTest::newRow("byte order mark inside") << u"你\uFEFF好"_s << true;
    // The leading U+FEFF is the case the store cannot keep, so the stored copies are expected to
    // differ while the callback still matches.
    QTest::newRow("byte order mark first") << u"\uFEFF你好"_s << false;
    // A lone surrogate can't be written in a u"" literal, so the string is built from QChar
    // values. The 'b' between 0xD800 and 0xDC00 keeps them from forming a pair.
    QString surrogates = u"a"_s;
    surrogates += QChar(0xD800);
    surrogates += u"b"_s;
    surrogates += QChar(0xDC00);
    QTest::newRow("lone surrogates") << surrogates << false;
}

void TestWorkbenchBridge::answersArriveBeforeTheNextLine()
{
    QFETCH(QString, text);
    QFETCH(bool, storedExactly);
    // Wraps the text in a one-element JSON array so that quotes, backslashes, line separators and
    // markup reach the script as an exact literal. The script then reads element [0].
    const QString literal = QString::fromUtf8(QJsonDocument(QJsonArray{text}).toJson(QJsonDocument::Compact));
    // The script first deletes record 7 so the add starts from nothing. It then adds through
    // MyData and reads the answer from VbData. Next it makes the dash-string call, which the
    // page's FkLastChats sees during the call, and finally runs a select whose answer goes to the
    // onAnswer callback. The script compares the texts itself, because sending them back to the
    // test would change some of them.
    const QJsonObject out = evaluate(uR"(
        var text = )"_s + literal + uR"([0];
        var out = {};
        var byId = function (id) { return document.getElementById(id); };
        quindovb.VBMache(JSON.stringify({Tname: 'VBFkChats', Act: 'del', JData: JSON.stringify({Wxuserid: 'u1', Iid: 7}), WbData: '0'}));
        byId('MyData').value = text;
        quindovb.VBMache(JSON.stringify({Tname: 'VBFkChats', Act: 'add', WbData: '1', WbEle: '', Jcontrl: '',
            JData: JSON.stringify({Wxuserid: 'u1', Iid: 7, a: '1', b: '', c: '1001', h: '2026-12-12 10:30:00'})}));
        out.afterAdd = byId('VbData').value;

        var seen = null;
        window.FkLastChats = function () { seen = byId('VbData').value; };
        var returned = quindovb.VBMache('-VBFkChats,,u1,7,,1001');
        out.latest = byId('VbData').value;
        out.seenByPageFunction = seen;
        out.returnedUndefined = returned === undefined;

        var got = null;
        window.onAnswer = function (x) { got = x; };
        quindovb.vbmache(JSON.stringify({Tname: 'VBFkChats', Act: 'sel', WbData: '1', WbEle: 'OutBox',
            JData: '{}', Jcontrl: JSON.stringify({JPra: '2', JFun: 'onAnswer', JQt: text})}));
        out.outBox = byId('OutBox').value;
        out.callback = got;
        // Compared here: the way back to the test would itself change some texts.
        out.same = [out.latest === text, out.seenByPageFunction === text, got === text];
        return out;
    )"_s);
    QVERIFY2(!out.contains(u"error"_s), qPrintable(out.value(u"error"_s).toString()));
    // The add leaves an empty JSON list in VbData.
    QCOMPARE(out.value(u"afterAdd"_s).toString(), u"[]"_s);
    // The stored copies match only when the store keeps the text, while the callback always gets
    // it back unchanged. For "byte order mark first" the expected array is [false, false, true].
    QCOMPARE(out.value(u"same"_s).toArray(), (QJsonArray{storedExactly, storedExactly, true}));
    // VBMache gives the page nothing back directly: its answers come through VbData or a callback.
    QVERIFY(out.value(u"returnedUndefined"_s).toBool());
    // With JFun set, the answer goes to the callback and the element named by WbEle stays empty.
    QCOMPARE(out.value(u"outBox"_s).toString(), QString());
}

// The bridge travels over prompt with a private marker as its first argument (see
// otherOriginsGetNoBridge). A prompt without that marker must get the view's plain behaviour.
void TestWorkbenchBridge::ordinaryPromptIsNotTheBridge()
{
    // The view is silent: a prompt of the page's own shows nothing and
    // answers null instead of reaching the client.
    const QJsonObject out = evaluate(u"return {answer: window.prompt('你好', 'x')};"_s);
    QVERIFY(out.value(u"answer"_s).isNull());
}

void TestWorkbenchBridge::otherOriginsGetNoBridge_data()
{
    QTest::addColumn<bool>("otherPort");
    QTest::newRow("other name of the host") << false;
    // The hosts are an address: another port of it is another server.
    QTest::newRow("other port of the address") << true;
}

// A page from a foreign origin must get neither the quindovb object nor an answer. This holds even
// when it knows the marker and sends a well-formed request through prompt itself.
void TestWorkbenchBridge::otherOriginsGetNoBridge()
{
    QFETCH(bool, otherPort);
    QUrl foreign = m_standIn->url(u"/workbench.html"_s);
    // Declared outside the branch so the second service keeps running while its page loads and is
    // scripted.
    std::unique_ptr<tests::StandIn> other;
    if (otherPort) {
        other = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
        QVERIFY(other->isRunning());
        foreign = other->url(u"/workbench.html"_s);
        // Only the port may differ, so the port alone is what makes this a different origin.
        QCOMPARE(foreign.host(), m_standIn->base().host());
        QVERIFY(foreign.port() != m_standIn->base().port());
    } else {
        // Same server, but the name "localhost" in place of the address gives the page another
        // origin.
        foreign.setHost(u"localhost"_s);
    }
    QVERIFY(load(foreign));
    // The real marker is passed to the foreign page as a JSON literal, so the refusal can't come
    // from a wrong marker.
    const QString marker = QString::fromUtf8(QJsonDocument(QJsonArray{m_window->syncBridge().marker()}).toJson(QJsonDocument::Compact));
    const QJsonObject out = evaluate(u"var marker = "_s + marker + uR"([0];
        var answer = window.prompt(marker, JSON.stringify({op: 'VBMache', args: ['-VBFkChats,,u1,7,,1001'], inputs: {}}));
        return {hasBridge: typeof window.quindovb !== 'undefined', answer: answer};
    )"_s);
    QVERIFY(!out.value(u"hasBridge"_s).toBool());
    // The prompt returns a string, which is parsed as JSON. It must report an error and carry no
    // value.
    const QJsonObject answer = QJsonDocument::fromJson(out.value(u"answer"_s).toString().toUtf8()).object();
    QVERIFY(answer.contains(u"error"_s));
    QVERIFY(!answer.contains(u"value"_s));
    // Loads the workbench page again, because later cases run in the same window and expect the
    // bridged page.
    QVERIFY(load(m_standIn->url(u"/workbench.html"_s)));
}

// Every public operation of the main window is on quindovb, also those
// whose feature is still missing (they answer empty): a page never meets a
// TypeError.
void TestWorkbenchBridge::everyOperationIsOffered()
{
    const QStringList names{
        u"VBMache"_s, u"js"_s, u"huichuan"_s, u"Utf8ToUnicode"_s, u"COlseTimer"_s, u"chongjian"_s,
        u"WebBrowserctDoc_onrowexit"_s, u"WebBrowserctDoc_onmousedown"_s, u"Web2BrowserctDoc_onmousemove"_s,
        u"ActivationForm"_s, u"Activation"_s, u"Form_Resize"_s, u"ShownInTaskBar"_s, u"OpenHide"_s,
        u"showform1"_s, u"showform2"_s, u"change_ms"_s, u"c_Subclass_GetWindowMessage"_s, u"RegHook"_s,
        u"UnloadKey"_s, u"lkzd"_s, u"Get_Value"_s, u"config"_s, u"huanyuan"_s, u"dqconfig"_s, u"djyc"_s,
        u"gaibianzt"_s, u"gaibianchuangtai"_s, u"pandingwangluo"_s, u"GetNet"_s, u"Getlist"_s, u"Getlists"_s,
        u"writeini"_s, u"StringSplit"_s, u"PointTxtOnTop"_s, u"ly_jiami"_s, u"rreg"_s, u"wreg"_s,
        u"DownloadFile"_s, u"tuisong"_s, u"send_error"_s, u"tishi"_s, u"xiaoxi_tishi"_s, u"showtishi1"_s,
        u"showqipao"_s, u"shanshuo"_s, u"StopIm"_s, u"qing_kong"_s, u"Zhendong1"_s, u"fankui"_s,
        u"openmusic1"_s, u"chongfu"_s, u"chongfu2"_s, u"tanchuk"_s, u"jietu1"_s, u"closejietu"_s,
        u"showupload"_s, u"Timer12_Timer"_s, u"ShowWbFrm"_s, u"Showwebdiaoyong"_s, u"Showwebdiaoyong3"_s,
        u"closeX"_s, u"gngl_lookdaili"_s, u"querenkuang"_s, u"openliulanqi"_s, u"shellweb"_s};
    // Passed to the script as a JSON array literal. The script returns every name that is not a
    // function, so an empty list means all are present.
    const QString list = QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(names)).toJson(QJsonDocument::Compact));
    const QJsonObject out = evaluate(u"var names = "_s + list + uR"(;
        return {missing: names.filter(function (name) { return typeof quindovb[name] !== 'function'; })};
    )"_s);
    QCOMPARE(out.value(u"missing"_s).toArray(), QJsonArray());
}

// The page may replace what the bridge script uses after it was set up; the
// private marker must never reach the page's own code.
void TestWorkbenchBridge::replacedBuiltinsSeeNoMarker()
{
    // The marker is read from the window's bridge so the script's records can be searched for it.
    const QString marker = m_window->syncBridge().marker();
    // The script wraps Function.prototype.call, window.prompt and JSON.stringify so they record
    // every argument as text, then calls GetNet. The call wrapper uses Reflect.apply and
    // slice.apply, and record uses apply, so none of them calls back into the wrapped call. The
    // finally block restores the builtins even if GetNet throws, so later cases see the real ones.
    const QJsonObject out = evaluate(uR"(
        var seen = [];
        var saved = {call: Function.prototype.call, apply: Function.prototype.apply, bind: Function.prototype.bind,
                     prompt: window.prompt, stringify: JSON.stringify, parse: JSON.parse};
        var record = function () {
            for (var i = 0; i < arguments.length; ++i) seen.push(String(arguments[i]));
        };
        Function.prototype.call = function (self) {
            record.apply(null, arguments);
            return Reflect.apply(this, self, Array.prototype.slice.apply(arguments, [1]));
        };
        window.prompt = function () { record.apply(null, arguments); return null; };
        JSON.stringify = function (x) { record(x); return saved.stringify(x); };
        var answer;
        try {
            answer = quindovb.GetNet();
        } finally {
            Function.prototype.call = saved.call;
            window.prompt = saved.prompt;
            JSON.stringify = saved.stringify;
        }
        return {answer: String(answer), seen: seen.join('|')};
    )"_s);
    QVERIFY2(!out.contains(u"error"_s), qPrintable(out.value(u"error"_s).toString()));
    // String(answer) turns GetNet's boolean answer into "false".
    QCOMPARE(out.value(u"answer"_s).toString(), u"false"_s);
    // No argument that passed through the replaced builtins may contain the marker.
    QVERIFY(!out.value(u"seen"_s).toString().contains(marker));
}

void TestWorkbenchBridge::defaultPortsGetTheBridge_data()
{
    // host is the configured login host, and page is the URL the test page is given as its
    // address.
    QTest::addColumn<QString>("host");
    QTest::addColumn<QString>("page");
    QTest::addColumn<bool>("bridged");
    // Service hosts run on 80 and 443, where a page's origin has no port.
    QTest::newRow("http, port left out") << u"http://127.0.0.1"_s << u"http://127.0.0.1/wb.html"_s << true;
    QTest::newRow("http, port 80 written") << u"http://127.0.0.1:80"_s << u"http://127.0.0.1/wb.html"_s << true;
    QTest::newRow("https, port left out") << u"https://127.0.0.1"_s << u"https://127.0.0.1/wb.html"_s << true;
    // Host names compare without case: the page's lower-case origin matches the capitalised host.
    QTest::newRow("host in capitals") << u"http://KF.Quindo.Example"_s << u"http://kf.quindo.example/"_s << true;
    // 8080 is not the default port 80 that the host implies.
    QTest::newRow("other port") << u"http://127.0.0.1"_s << u"http://127.0.0.1:8080/wb.html"_s << false;
    // Same address, but https against an http host is another origin.
    QTest::newRow("other scheme") << u"http://127.0.0.1"_s << u"https://127.0.0.1/wb.html"_s << false;
}

// Uses a standalone bridge with one "ping" operation on a fresh page, not the main window, so only
// the origin check is under test.
void TestWorkbenchBridge::defaultPortsGetTheBridge()
{
    QFETCH(QString, host);
    QFETCH(QString, page);
    QFETCH(bool, bridged);
    // Only loginHost is set, so the bridge can only be granted through that host.
    core::ServiceHosts hosts;
    hosts.loginHost = QUrl(host);
    platform::SyncBridge bridge(hosts);
    bridge.addOperation(u"ping"_s, [](const QJsonArray &, core::PageAccess &) { return QJsonValue(u"pong"_s); });
    platform::WebEnginePage webPage;
    platform::attachSyncBridge(bridge, webPage);
    // The spy is made before setHtml so the loadFinished signal can't be missed.
    QSignalSpy loaded(&webPage, &QWebEnginePage::loadFinished);
    // setHtml with a base URL gives the page that origin without any server behind it.
    webPage.setHtml(u"<html><body>page</body></html>"_s, QUrl(page));
    QVERIFY(tests::waitUntil([&] { return !loaded.isEmpty(); }));
    const QJsonObject out = tests::evaluate(webPage, uR"(
        var bridged = typeof window.quindovb !== 'undefined';
        return {origin: location.origin, bridged: bridged, answer: bridged ? quindovb.ping() : ''};
    )"_s);
    QCOMPARE(out.value(u"bridged"_s).toBool(), bridged);
    // quindovb.ping only exists when the page is bridged. Then it must reach the operation added
    // above and return "pong".
    if (bridged)
        QCOMPARE(out.value(u"answer"_s).toString(), u"pong"_s);
    // Clears the page's prompt handler before the locals go out of scope.
    webPage.setPromptHandler(nullptr);
}

QTEST_MAIN(TestWorkbenchBridge)
#include "tst_workbenchbridge.moc"
