/*
 * Tests a Qt WebEngine-backed HTML view through its HtmlView interface: reading and writing
 * element properties by name or id, body style, outer HTML, running scripts in the page and its
 * frames, page object members, script dialogs, close requests, mouse events, drops, and reads
 * still pending when the view goes. Pages are either set from strings with a fixed base URL or
 * loaded as files that initTestCase writes to a temporary folder. One shared view serves most
 * tests; init resets its silent and drop settings, and most tests load a page before they check
 * anything, so state left by one test's scripts does not reach the next. Asynchronous reads become
 * plain values through wait, which runs the event loop through waitFor so the engine keeps
 * pumping.
 */
#include "platform/prompthandler.h"
#include "platform/webenginehtmlview.h"
#include "platform/webenginepage.h"

#include <QApplication>
#include <QDropEvent>
#include <QEventLoop>
#include <QFile>
#include <QMimeData>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>

#include <memory>

using namespace Qt::StringLiterals;
using quindo::platform::ElementProperty;
using quindo::platform::HtmlView;
using quindo::platform::ScriptLanguage;
using quindo::platform::WebEngineHtmlView;

using Text = std::optional<QString>;

namespace QTest {
// Lets QCOMPARE print a Text, showing nullopt apart from an empty string. QTest frees the result
// with delete[], which qstrdup allocation matches.
template <>
char *toString(const Text &text)
{
    return text ? toString(*text) : qstrdup("nullopt");
}
// An empty outer optional means the callback never came at all.
template <>
char *toString(const std::optional<Text> &answer)
{
    return answer ? toString(*answer) : qstrdup("no answer");
}
} // namespace QTest

namespace {

// In milliseconds: the longest any waitFor waits before giving up.
constexpr int timeout = 20000;

// Inputs with entity-escaped quotes and non-Latin text, a 'dup' used as one input's id and
// another's name, and a name with a quote, an apostrophe and a backslash. The script gives later
// tests result, an error counter fed by onerror, functions to call, and objects with escaped
// contents and names to read.
const QString elementPage = uR"(<!DOCTYPE html>
<html><body id='page-body'>
<input name='user' value='初始 &quot;value&quot;'>
<input id='note'>
<textarea name='memo'></textarea>
<input name='a&quot;b&#39;c\d'>
<input id='dup' value='by id'><input name='dup' value='by name'>
<div id='box' class='card wide' style='color: red;'>Hello 世界</div>
<script>
var result = '';
var errors = 0;
window.onerror = function () { ++errors; };
function mark() { result = 'mark'; }
var app = { mark: function () { result = 'app.mark'; } };
var config = { name: 'x\x22y\\z', count: 3, flag: false, empty: null };
var nothing = null;
window['we\x22ird'] = { v: 'ok' };
</script>
</body></html>)"_s;

// The iframe's relative src resolves only when this page is loaded as a file from the temporary
// folder.
const QString topPage = uR"(<!DOCTYPE html>
<html><body>
<script>var result = '';</script>
<iframe name='child' src='frame.html'></iframe>
</body></html>)"_s;

const QString framePage = uR"(<!DOCTYPE html>
<html><body><p>frame</p></body></html>)"_s;

// documentComplete reports this URL for pages set from strings, which loadHtml waits for.
const QUrl baseUrl(u"http://127.0.0.1/"_s);

// Runs the event loop until `done` holds. QTRY_* and QTest::qWaitFor sleep
// between rounds of events, which starves the engine's message pump: each
// page load or script round trip then takes a second instead of milliseconds.
[[nodiscard]] bool waitFor(const std::function<bool()> &done)
{
    // Already true: no event loop is started.
    if (done())
        return true;
    QEventLoop loop;
    QTimer check;
    check.callOnTimeout(&loop, [&] {
        if (done())
            loop.quit();
    });
    // done is checked every 5 ms while events keep flowing between checks.
    check.start(5);
    // The timeout only ends the loop; the final check below decides what is returned.
    QTimer::singleShot(timeout, &loop, &QEventLoop::quit);
    loop.exec();
    return done();
}

// Answers prompts whose message is "ask"; leaves the others to the page.
class AskHandler : public quindo::platform::PromptHandler
{
public:
    // Only prompts with the message "ask" are answered; for example prompt('ask', 'x') gets
    // "answer: x". Any other message returns nullopt and is left to the page.
    Text handlePrompt(const QUrl &, const QString &message, const QString &defaultValue) override
    {
        if (message != u"ask")
            return std::nullopt;
        return u"answer: "_s + defaultValue;
    }
};

} // namespace

// Most tests share one view and its page, so each starts from a page load of its own.
class TestWebEngineHtmlView : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void initTestCase();
    void cleanupTestCase();
    void init();

    void readElement_data();
    void readElement();
    void writeElement_data();
    void writeElement();
    void setBodyStyle_data();
    void setBodyStyle();
    void outerHtml();

    void runScript_data();
    void runScript();
    void failingScriptIsContained_data();
    void failingScriptIsContained();
    void pageObjectMember_data();
    void pageObjectMember();
    void setPageObjectMember_data();
    void setPageObjectMember();
    void scriptDialogs_data();
    void scriptDialogs();

    void topDocumentComplete();
    void frameDocumentComplete();
    void runScriptInFrame();
    void exposeClientObject();
    void windowCloseRequested();
    void mouseEvents();
    void drop_data();
    void drop();
    void pendingReadsEndWithTheView_data();
    void pendingReadsEndWithTheView();

private:
    [[nodiscard]] bool loadHtml(const QString &html);
    [[nodiscard]] bool loadFile(const QString &fileName);
    // The outer optional is empty when no answer came within the timeout; the inner one is the
    // answer itself, which may be no value.
    std::optional<Text> wait(const std::function<void(HtmlView::TextCallback)> &ask);
    std::optional<Text> element(const QString &nameOrId, ElementProperty property);
    std::optional<Text> member(const QString &objectName, const QString &member);
    QUrl fileUrl(const QString &fileName) const;

    // Holds the three pages written by initTestCase, for the tests that load files.
    QTemporaryDir m_dir;
    AskHandler m_promptHandler;
    std::unique_ptr<QWidget> m_window;
    std::unique_ptr<WebEngineHtmlView> m_view;
};

// Writes the pages to files and builds the shared window and view once.
void TestWebEngineHtmlView::initTestCase()
{
    QVERIFY(m_dir.isValid());
    const std::pair<QString, QString> files[] = {
        {u"top.html"_s, topPage}, {u"frame.html"_s, framePage}, {u"elements.html"_s, elementPage}};
    for (const auto &[name, content] : files) {
        QFile file(m_dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Every page has content, so a write of zero bytes means failure.
        QVERIFY(file.write(content.toUtf8()) > 0);
    }

    // One view for all tests: each starts a page of its own, and a fresh
    // renderer per test would cost seconds.
    m_window = std::make_unique<QWidget>();
    m_window->resize(400, 300);
    m_view = std::make_unique<WebEngineHtmlView>(m_window.get());
    m_view->setGeometry(QRect(0, 0, 400, 300));
    // Installed once: the shared page keeps its prompt handler for all tests.
    m_view->page()->setPromptHandler(&m_promptHandler);
    m_window->show();
}

void TestWebEngineHtmlView::cleanupTestCase()
{
    // The view goes first, while the window it was created in still exists.
    m_view.reset();
    m_window.reset();
}

void TestWebEngineHtmlView::init()
{
    // scriptDialogs and drop change these; each test starts from speaking, drop-enabled settings.
    m_view->setSilent(false);
    m_view->setDropEnabled(true);
}

bool TestWebEngineHtmlView::loadHtml(const QString &html)
{
    // The spy exists before the load starts, so an early documentComplete is not missed.
    QSignalSpy complete(m_view.get(), &HtmlView::documentComplete);
    m_view->page()->setHtml(html, baseUrl);
    // The top document's completion is (URL, true); waiting for exactly that pair passes over any
    // frame's completion.
    const QList<QVariant> loaded{baseUrl, true};
    return waitFor([&] { return complete.contains(loaded); });
}

bool TestWebEngineHtmlView::loadFile(const QString &fileName)
{
    QSignalSpy complete(m_view.get(), &HtmlView::documentComplete);
    // Unlike setHtml on the page, this loads through the view's own navigate.
    m_view->navigate(fileUrl(fileName));
    const QList<QVariant> loaded{fileUrl(fileName), true};
    return waitFor([&] { return complete.contains(loaded); });
}

QUrl TestWebEngineHtmlView::fileUrl(const QString &fileName) const
{
    return QUrl::fromLocalFile(m_dir.filePath(fileName));
}

// The answer of an asynchronous read, or nullopt when none came.
std::optional<Text> TestWebEngineHtmlView::wait(const std::function<void(HtmlView::TextCallback)> &ask)
{
    // Shared, so that an answer arriving after a timeout writes nowhere harmful.
    auto answer = std::make_shared<std::optional<Text>>();
    // The callback holds its own reference to the shared answer, so it stays valid whenever the
    // callback runs.
    ask([answer](Text text) { *answer = std::move(text); });
    // A timeout needs no separate result: it leaves the outer optional empty, which callers check.
    std::ignore = waitFor([&] { return answer->has_value(); });
    return *answer;
}

std::optional<Text> TestWebEngineHtmlView::element(const QString &nameOrId, ElementProperty property)
{
    return wait([&](HtmlView::TextCallback callback) {
        m_view->elementProperty(nameOrId, property, std::move(callback));
    });
}

std::optional<Text> TestWebEngineHtmlView::member(const QString &objectName, const QString &memberName)
{
    return wait([&](HtmlView::TextCallback callback) {
        m_view->pageObjectMember(objectName, memberName, std::move(callback));
    });
}

void TestWebEngineHtmlView::readElement_data()
{
    QTest::addColumn<QString>("nameOrId");
    QTest::addColumn<ElementProperty>("property");
    QTest::addColumn<Text>("expected");

    // Entities in the attribute arrive decoded, and non-Latin text intact.
    QTest::newRow("by name") << u"user"_s << ElementProperty::Value << Text(u"初始 \"value\""_s);
    QTest::newRow("by id, empty") << u"note"_s << ElementProperty::Value << Text(QString());
    // 'dup' is one input's id and another's name; the named input wins.
    QTest::newRow("name before id") << u"dup"_s << ElementProperty::Value << Text(u"by name"_s);
    // A div has no value property: no text, not an empty one.
    QTest::newRow("div has no value") << u"box"_s << ElementProperty::Value << Text();
    QTest::newRow("inner text") << u"box"_s << ElementProperty::InnerText << Text(u"Hello 世界"_s);
    QTest::newRow("class name") << u"box"_s << ElementProperty::ClassName << Text(u"card wide"_s);
    QTest::newRow("style") << u"box"_s << ElementProperty::Style << Text(u"color: red;"_s);
    QTest::newRow("missing element") << u"nowhere"_s << ElementProperty::Value << Text();
    QTest::newRow("missing element text") << u"nowhere"_s << ElementProperty::InnerText << Text();
    // An empty key matches no element.
    QTest::newRow("empty key") << QString() << ElementProperty::Value << Text();
}

void TestWebEngineHtmlView::readElement()
{
    QFETCH(QString, nameOrId);
    QFETCH(ElementProperty, property);
    QFETCH(Text, expected);

    QVERIFY(loadHtml(elementPage));
    const std::optional<Text> value = element(nameOrId, property);
    QVERIFY(value);
    QCOMPARE(*value, expected);
}

void TestWebEngineHtmlView::writeElement_data()
{
    QTest::addColumn<QString>("nameOrId");
    QTest::addColumn<ElementProperty>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<Text>("expected");

    // Rows where the value read back equals the value written.
    const auto row = [](const char *name, const QString &key, ElementProperty property, const QString &value) {
        QTest::newRow(name) << key << property << value << Text(value);
    };
    row("by name", u"user"_s, ElementProperty::Value, u"Alice"_s);
    row("by id", u"note"_s, ElementProperty::Value, u"Bob"_s);
    row("empty", u"user"_s, ElementProperty::Value, QString());
    row("quotes", u"memo"_s, ElementProperty::Value, u"He said \"hi\" & 'bye'"_s);
    // Backslash sequences must be written literally, not read as escapes.
    row("backslashes", u"memo"_s, ElementProperty::Value, u"C:\\temp\\new\\x41\\u0041\\"_s);
    row("line breaks", u"memo"_s, ElementProperty::Value, u"one\ntwo\n\nthree"_s);
    row("chinese", u"user"_s, ElementProperty::Value, u"客服：您好"_s);
    // Written as text, it must neither end a script nor run one.
    row("script end tag", u"memo"_s, ElementProperty::Value, u"</script><script>result = 'x'</script>"_s);
    // U+2028 and U+2029 are line terminators to JavaScript, and the emoji needs a surrogate pair.
    row("separators and emoji", u"user"_s, ElementProperty::Value, u"a\u2028b\u2029c\U0001F600"_s);
    // This key matches the input whose name the page writes with entities for the quote and
    // apostrophe.
    row("escaped key", u"a\"b'c\\d"_s, ElementProperty::Value, u"ok"_s);
    row("inner text", u"box"_s, ElementProperty::InnerText, u"New 文本"_s);
    row("class name", u"box"_s, ElementProperty::ClassName, u"a b"_s);
    // The style comes back normalised, with a trailing semicolon added.
    QTest::newRow("style") << u"box"_s << ElementProperty::Style << u"color: blue; font-weight: bold"_s
                           << Text(u"color: blue; font-weight: bold;"_s);
    // Writes that find no such property or element leave nothing to read back.
    QTest::newRow("div has no value") << u"box"_s << ElementProperty::Value << u"x"_s << Text();
    QTest::newRow("missing element") << u"nowhere"_s << ElementProperty::Value << u"x"_s << Text();
}

void TestWebEngineHtmlView::writeElement()
{
    QFETCH(QString, nameOrId);
    QFETCH(ElementProperty, property);
    QFETCH(QString, value);
    QFETCH(Text, expected);

    QVERIFY(loadHtml(elementPage));
    // Written without a callback; the read below comes after it, which the test relies on.
    m_view->setElementProperty(nameOrId, property, value);
    const std::optional<Text> written = element(nameOrId, property);
    QVERIFY(written);
    QCOMPARE(*written, expected);
}

void TestWebEngineHtmlView::setBodyStyle_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expected");

    QTest::newRow("css name") << u"overflow"_s << u"hidden"_s << u"overflow: hidden;"_s;
    QTest::newRow("shorthand") << u"border"_s << u"0px"_s << u"border: 0px;"_s;
    QTest::newRow("hyphenated") << u"border-style"_s << u"none"_s << u"border-style: none;"_s;
    // The script-side camel-case name reaches the same CSS property as the hyphenated one.
    QTest::newRow("script name") << u"borderStyle"_s << u"none"_s << u"border-style: none;"_s;
}

void TestWebEngineHtmlView::setBodyStyle()
{
    QFETCH(QString, property);
    QFETCH(QString, value);
    QFETCH(QString, expected);

    QVERIFY(loadHtml(elementPage));
    m_view->setBodyStyle(property, value);
    // Read back through the body's id, page-body.
    const std::optional<Text> style = element(u"page-body"_s, ElementProperty::Style);
    QVERIFY(style);
    QCOMPARE(*style, Text(expected));
}

void TestWebEngineHtmlView::outerHtml()
{
    // The page is complete, so its serialisation matches the source character for character.
    QVERIFY(loadHtml(u"<html><head><title>t</title></head><body><p id=\"x\">你好</p></body></html>"_s));
    const std::optional<Text> html = wait([&](HtmlView::TextCallback callback) {
        m_view->outerHtml(std::move(callback));
    });
    QVERIFY(html && *html);
    QCOMPARE(**html, u"<html><head><title>t</title></head><body><p id=\"x\">你好</p></body></html>"_s);
}

void TestWebEngineHtmlView::runScript_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<ScriptLanguage>("language");
    QTest::addColumn<QString>("result");

    QTest::newRow("javascript") << u"result = 'js'"_s << ScriptLanguage::JavaScript << u"js"_s;
    // As JavaScript a bare name is only an expression and calls nothing, so result keeps its
    // initial empty string.
    QTest::newRow("javascript name only") << u"mark"_s << ScriptLanguage::JavaScript << QString();
    // Code marked VBScript that is a bare name, an empty call or a dotted name is called; any
    // other statement runs as written.
    QTest::newRow("vbscript name") << u"mark"_s << ScriptLanguage::VBScript << u"mark"_s;
    QTest::newRow("vbscript empty call") << u" mark() "_s << ScriptLanguage::VBScript << u"mark"_s;
    QTest::newRow("vbscript dotted") << u"app.mark"_s << ScriptLanguage::VBScript << u"app.mark"_s;
    QTest::newRow("vbscript statement") << u"result = 'other'"_s << ScriptLanguage::VBScript << u"other"_s;
}

void TestWebEngineHtmlView::runScript()
{
    QFETCH(QString, code);
    QFETCH(ScriptLanguage, language);
    QFETCH(QString, result);

    QVERIFY(loadHtml(elementPage));
    m_view->runScript(code, language);
    // Both optionals filled: an answer came, and it has text.
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(result));
}

void TestWebEngineHtmlView::failingScriptIsContained_data()
{
    QTest::addColumn<QString>("code");
    QTest::addColumn<ScriptLanguage>("language");

    // Each row fails in a different way before any result is set.
    QTest::newRow("syntax error") << u"this is not (valid"_s << ScriptLanguage::JavaScript;
    QTest::newRow("exception") << u"throw new Error('no')"_s << ScriptLanguage::JavaScript;
    QTest::newRow("missing function") << u"missing()"_s << ScriptLanguage::JavaScript;
    QTest::newRow("missing vbscript name") << u"missing"_s << ScriptLanguage::VBScript;
}

void TestWebEngineHtmlView::failingScriptIsContained()
{
    QFETCH(QString, code);
    QFETCH(ScriptLanguage, language);

    QVERIFY(loadHtml(elementPage));
    m_view->runScript(code, language);
    // The page's error handler, which might tell the user, saw nothing.
    m_view->runScript(u"result = 'after, errors: ' + errors"_s);
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(u"after, errors: 0"_s));
}

void TestWebEngineHtmlView::pageObjectMember_data()
{
    QTest::addColumn<QString>("object");
    QTest::addColumn<QString>("member");
    QTest::addColumn<Text>("expected");

    // The page's string holds a quote and a backslash, which must come back unescaped.
    QTest::newRow("text") << u"config"_s << u"name"_s << Text(u"x\"y\\z"_s);
    QTest::newRow("number") << u"config"_s << u"count"_s << Text(u"3"_s);
    QTest::newRow("boolean") << u"config"_s << u"flag"_s << Text(u"false"_s);
    // A null member reads as the text "null"; a missing member or object, or a null object, gives
    // no text.
    QTest::newRow("null member") << u"config"_s << u"empty"_s << Text(u"null"_s);
    QTest::newRow("missing member") << u"config"_s << u"other"_s << Text();
    QTest::newRow("missing object") << u"absent"_s << u"name"_s << Text();
    QTest::newRow("null object") << u"nothing"_s << u"name"_s << Text();
    // An object name with a quote must reach the page's object of that name, not break the script.
    QTest::newRow("escaped names") << u"we\"ird"_s << u"v"_s << Text(u"ok"_s);
}

void TestWebEngineHtmlView::pageObjectMember()
{
    QFETCH(QString, object);
    QFETCH(QString, member);
    QFETCH(Text, expected);

    QVERIFY(loadHtml(elementPage));
    QCOMPARE(this->member(object, member), std::optional<Text>(expected));
}

void TestWebEngineHtmlView::setPageObjectMember_data()
{
    QTest::addColumn<QVariant>("value");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("type");

    // Quotes, backslashes, line breaks and a script end tag stay inside the string.
    QTest::newRow("text") << QVariant(u"a\"b\\c\n</script>"_s) << u"a\"b\\c\n</script>"_s << u"string"_s;
    QTest::newRow("digits as text") << QVariant(u"42"_s) << u"42"_s << u"string"_s;
    // Code given as text is stored, not run; result keeps its value.
    QTest::newRow("script as text") << QVariant(u"result = 'hacked'"_s) << u"result = 'hacked'"_s << u"string"_s;
    QTest::newRow("integer") << QVariant(42) << u"42"_s << u"number"_s;
    // Beyond 32 bits, and still a number in the page.
    QTest::newRow("negative long") << QVariant(qint64(-9000000000)) << u"-9000000000"_s << u"number"_s;
    QTest::newRow("double") << QVariant(1.5) << u"1.5"_s << u"number"_s;
    QTest::newRow("boolean") << QVariant(true) << u"true"_s << u"boolean"_s;
}

void TestWebEngineHtmlView::setPageObjectMember()
{
    QFETCH(QVariant, value);
    QFETCH(QString, text);
    QFETCH(QString, type);

    QVERIFY(loadHtml(elementPage));
    m_view->setPageObjectMember(u"config"_s, u"target"_s, value);
    QCOMPARE(member(u"config"_s, u"target"_s), std::optional<Text>(text));
    // typeof shows whether the value kept its type or became a string.
    m_view->runScript(u"result = typeof config.target"_s);
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(type));
}

void TestWebEngineHtmlView::scriptDialogs_data()
{
    QTest::addColumn<bool>("silent");
    QTest::addColumn<QString>("code");
    QTest::addColumn<QString>("result");

    // Only cases that show no dialog: an open dialog would wait for a user.
    QTest::newRow("our prompt") << false << u"result = prompt('ask', 'x')"_s << u"answer: x"_s;
    // The prompt handler answers even when the view is silent.
    QTest::newRow("our prompt, silent") << true << u"result = prompt('ask', 'y')"_s << u"answer: y"_s;
    // Silent, and no handler answer: the prompt returns null, read back as the text "null".
    QTest::newRow("other prompt, silent") << true << u"result = prompt('other', 'x')"_s << u"null"_s;
    // Silent: confirm answers false without asking.
    QTest::newRow("confirm, silent") << true << u"result = confirm('sure?')"_s << u"false"_s;
    // Silent: alert shows nothing and the script goes on.
    QTest::newRow("alert, silent") << true << u"alert('hi'); result = 'after'"_s << u"after"_s;
}

void TestWebEngineHtmlView::scriptDialogs()
{
    QFETCH(bool, silent);
    QFETCH(QString, code);
    QFETCH(QString, result);

    QVERIFY(loadHtml(elementPage));
    m_view->setSilent(silent);
    QCOMPARE(m_view->isSilent(), silent);
    m_view->runScript(code);
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(result));
}

void TestWebEngineHtmlView::topDocumentComplete()
{
    // A view of its own, so its state before any load can be checked.
    QWidget window;
    WebEngineHtmlView view(&window);
    QCOMPARE(view.readyState(), u"uninitialized"_s);
    QVERIFY(!view.isBusy());
    QSignalSpy complete(&view, &HtmlView::documentComplete);
    QString stateWhileLoading;
    bool busyWhileLoading = false;
    // Records the view's state at the moment loading starts.
    connect(view.page(), &QWebEnginePage::loadStarted, &view, [&] {
        stateWhileLoading = view.readyState();
        busyWhileLoading = view.isBusy();
    });

    view.navigate(fileUrl(u"elements.html"_s));
    QVERIFY(waitFor([&] { return !complete.isEmpty(); }));
    // A page without frames completes once.
    QCOMPARE(complete.count(), 1);
    QCOMPARE(stateWhileLoading, u"loading"_s);
    QVERIFY(busyWhileLoading);
    QCOMPARE(complete.at(0), (QList<QVariant>{fileUrl(u"elements.html"_s), true}));
    QCOMPARE(view.currentUrl(), fileUrl(u"elements.html"_s));
    QCOMPARE(view.readyState(), u"complete"_s);
    QVERIFY(!view.isBusy());
}

void TestWebEngineHtmlView::frameDocumentComplete()
{
    // The shared view, on a page with one frame: the frame completes with false, the top document
    // with true.
    QSignalSpy complete(m_view.get(), &HtmlView::documentComplete);
    m_view->navigate(fileUrl(u"top.html"_s));

    const QList<QVariant> frame{fileUrl(u"frame.html"_s), false};
    const QList<QVariant> top{fileUrl(u"top.html"_s), true};
    QVERIFY(waitFor([&] { return complete.contains(frame) && complete.contains(top); }));
    // Exactly one completion for each document, no repeats.
    QCOMPARE(complete.count(), 2);
}

void TestWebEngineHtmlView::runScriptInFrame()
{
    QVERIFY(loadFile(u"top.html"_s));
    // child is the iframe's name in top.html.
    m_view->runScriptInFrame(u"child"_s, u"var marker = 'in frame'"_s);
    // Ran in the frame's global scope, not in the top window's.
    m_view->runScript(u"result = frames.child.marker + '|' + typeof window.marker"_s);
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(u"in frame|undefined"_s));

    // Names that are no child frame run nothing, even where the top window
    // resolves them to itself.
    m_view->runScriptInFrame(u"nowhere"_s, u"parent.result = 'wrong'"_s);
    // In the top window, 'self' is that window itself, not a child frame.
    m_view->runScriptInFrame(u"self"_s, u"result = 'wrong'"_s);
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(u"in frame|undefined"_s));

    // A syntax error in the frame does not stop the next script run there.
    m_view->runScriptInFrame(u"child"_s, u"this is not (valid"_s);
    m_view->runScriptInFrame(u"child"_s, u"parent.result = 'still running'"_s);
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(u"still running"_s));
}

void TestWebEngineHtmlView::exposeClientObject()
{
    QVERIFY(loadFile(u"top.html"_s));

    // Without the bridge's client object there is nothing to expose.
    m_view->exposeClientObject(u"external"_s);
    // The member read finds no object, so the answer carries no text.
    QCOMPARE(member(u"external"_s, u"id"_s), std::optional<Text>(Text()));

    // The bridge's client object is looked for as window.__quindoClient.
    m_view->runScript(u"window.__quindoClient = { id: 'client' }"_s);
    m_view->exposeClientObject(u"external"_s);
    QCOMPARE(member(u"external"_s, u"id"_s), std::optional<Text>(u"client"_s));

    // The second argument names the frame to expose the object in; the top window gets nothing.
    m_view->exposeClientObject(u"host"_s, u"child"_s);
    m_view->runScript(u"result = frames.child.host.id + '|' + typeof window.host"_s);
    QCOMPARE(member(u"window"_s, u"result"_s), std::optional<Text>(u"client|undefined"_s));
}

void TestWebEngineHtmlView::windowCloseRequested()
{
    QVERIFY(loadHtml(elementPage));
    QSignalSpy closeRequested(m_view.get(), &HtmlView::windowCloseRequested);
    m_view->runScript(u"window.close()"_s);
    // The engine itself refuses such a request here, since this view has a
    // history of many pages; the view still passes it on.
    QVERIFY(waitFor([&] { return !closeRequested.isEmpty(); }));
    QCOMPARE(closeRequested.count(), 1);
}

void TestWebEngineHtmlView::mouseEvents()
{
    QVERIFY(loadHtml(elementPage));
    QSignalSpy pressed(m_view.get(), &HtmlView::mousePressed);
    QSignalSpy moved(m_view.get(), &HtmlView::mouseMoved);

    // Ten moves, then a press on the div, all dispatched in one script.
    m_view->runScript(u"for (var i = 0; i < 10; ++i)"
                      "  document.body.dispatchEvent(new MouseEvent('mousemove', { bubbles: true }));"
                      "document.getElementById('box').dispatchEvent(new MouseEvent('mousedown', { bubbles: true }));"_s);
    QVERIFY(waitFor([&] { return !pressed.isEmpty(); }));
    QCOMPARE(pressed.count(), 1);
    // The press was reported after the moves, so all of them are in; a burst
    // of moves is reported as far fewer.
    QVERIFY(moved.count() >= 1);
    // Fewer than ten: moves are not reported one by one.
    QVERIFY(moved.count() < 10);
}

void TestWebEngineHtmlView::drop_data()
{
    QTest::addColumn<bool>("enabled");

    QTest::newRow("enabled") << true;
    QTest::newRow("disabled") << false;
}

void TestWebEngineHtmlView::drop()
{
    QFETCH(bool, enabled);

    QVERIFY(loadHtml(elementPage));
    m_view->setDropEnabled(enabled);

    QMimeData data;
    data.setUrls({fileUrl(u"top.html"_s)});
    // The widget the view shows its page in, whose children receive the drag.
    QWidget *const view = m_view->widget();
    const QPoint centre = view->rect().center();

    // Offered as Qt offers a drag: to the innermost widget that accepts drops.
    // That is the engine's render widget inside the view, not the view.
    QWidget *target = view->childAt(centre);
    // Climbs from the child under the centre to the first widget that accepts drops, or to none.
    while (target && !target->acceptDrops())
        target = target->parentWidget();
    bool taken = false;
    if (target) {
        QDragEnterEvent enter(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &enter);
        QDropEvent drop(centre, Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(target, &drop);
        // A drop counts as taken if the enter or the drop was accepted.
        taken = enter.isAccepted() || drop.isAccepted();
    }
    QCOMPARE(taken, enabled);
}


void TestWebEngineHtmlView::pendingReadsEndWithTheView_data()
{
    QTest::addColumn<bool>("pageOutlivesView");
    // The view makes and owns its page.
    QTest::newRow("page of its own") << false;
    // The page is given to the view and destroyed after it.
    QTest::newRow("given page") << true;
}

// A page runs its pending script callbacks as it is destroyed. Their owners
// (a window's members) are gone by then, so the view must drop them.
void TestWebEngineHtmlView::pendingReadsEndWithTheView()
{
    QFETCH(bool, pageOutlivesView);
    std::unique_ptr<quindo::platform::WebEnginePage> page;
    if (pageOutlivesView)
        page = std::make_unique<quindo::platform::WebEnginePage>();
    // No parent: the view lives only as long as this unique_ptr.
    auto view = std::make_unique<WebEngineHtmlView>(nullptr, page.get());
    QSignalSpy complete(view.get(), &HtmlView::documentComplete);
    view->page()->setHtml(elementPage, baseUrl);
    QVERIFY(waitFor([&] { return !complete.isEmpty(); }));

    int calls = 0;
    // Forty reads are left pending, none awaited.
    for (int i = 0; i < 20; ++i) {
        view->elementProperty(u"user"_s, ElementProperty::Value, [&calls](Text) { ++calls; });
        view->pageObjectMember(u"config"_s, u"name"_s, [&calls](Text) { ++calls; });
    }
    // The view goes before the page; processEvents lets anything queued by their destruction run
    // before the count is checked.
    view.reset();
    page.reset();
    QCoreApplication::processEvents();
    // No callback ran: the view dropped them all.
    QCOMPARE(calls, 0);
}

// QTEST_MAIN makes the QApplication that the widgets and the engine's views need.
QTEST_MAIN(TestWebEngineHtmlView)
#include "tst_webenginehtmlview.moc"
