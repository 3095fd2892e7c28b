// The secondary web windows opened from the workbench page and from each
// other: captions, sizes and places, the window operations, the close
// scripts, the confirmation popup and the refused foreign page.

#include "alerts/confirmpopup.h"
#include "windowkit/twips.h"
#include "platform/htmlview.h"
#include "platform/webenginepage.h"
#include "mainwindow/frmmain.h"
#include "support/mainwindowfixture.h"
#include "support/pagewait.h"
#include "support/standin.h"
#include "webwin/webwindows.h"

#include <QJsonArray>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QTest>

#include <algorithm>
#include <memory>

using namespace Qt::StringLiterals;
using namespace quindo;
using webwin::WindowKind;

// Qt Test case that drives the main window's workbench page through its quindovb script object and
// checks the secondary web windows opened from it. QTest runs each private slot in declaration
// order and calls cleanup after each one. The private helpers run script in the workbench page or
// in one secondary window and read the results back as JSON.
class TestWebWindows : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void openRules_data();
    void openRules();
    void opensFromTheWorkbenchPage();
    void resizesOnlyWhenAskedForMore_data();
    void resizesOnlyWhenAskedForMore();
    void placementFitsTheScreen_data();
    void placementFitsTheScreen();
    void hugeWindowFitsTheScreen();
    void windowOperationsReachTheirPages();
    void qtFrmJsNeedsAVisibleWindow_data();
    void qtFrmJsNeedsAVisibleWindow();
    void closeScriptsRunInTheOpenWindows();
    void closeXOfWebdiaoyong();
    void mainCloseXHidesAll();
    void confirmationOverWbFrm();
    void foreignPageGetsNoClient_data();
    void foreignPageGetsNoClient();
    void shellwebHandsOutOnlyWebAndMail_data();
    void shellwebHandsOutOnlyWebAndMail();
    void gngl_lookdaili();

private:
    // Runs a script body in the main window's workbench page. The body must end by returning an
    // object, because the result is read as a QJsonObject.
    QJsonObject evaluateMain(const QString &body) { return tests::evaluate(*tests::workbenchPage(*m_window), body); }
    // Static because the lambda in foreignPageGetsNoClient captures only the window pointer and no
    // this. The script runs in the page of that window's WebBrowser1 view.
    static QJsonObject evaluateIn(webwin::WebWindow *window, const QString &body)
    {
        return tests::evaluate(*tests::pageOf(window->WebBrowser1()), body);
    }
    // Asks the main window's webWindows registry for the open window of a kind. Every case here
    // treats a null result as "no window of that kind is open".
    webwin::WebWindow *window(WindowKind kind) const { return m_window->webWindows()->window(kind); }
    // Waits for the window's page at `name` to be bound.
    bool waitBound(WindowKind kind);
    // Returns the page's global ran array as a string list; the cases read it to see which mark
    // calls ran there. Returns an empty list when no window of that kind exists, so polling loops
    // can call it before the window appears.
    QStringList ran(WindowKind kind);
    // Appends "return {}" so the evaluated body always yields an object; the quindovb call's own
    // result is dropped. For example, callMain("closeX()") runs "quindovb.closeX(); return {};".
    QJsonObject callMain(const QString &call) { return evaluateMain(u"quindovb."_s + call + u"; return {};"_s); }

    // The local web service that serves the workbench and webwin pages. It is created first in
    // initTestCase and released last in cleanupTestCase, after the main window.
    std::unique_ptr<tests::StandIn> m_standIn;
    // Owns the main window and the desktop recorder. The recorder's opened list collects the URLs
    // handed to the desktop, which the shellweb case reads.
    tests::MainWindowFixture m_main;
    // Non-owning alias of m_main.window; set back to null when that window is destroyed.
    mainwindow::FrmMain *m_window = nullptr;
};

// Starts the service, then creates the main window against the service's base URL. It then runs
// Form_Initialize and Form_Load in that order and opens the workbench page, and only after that
// does any case run.
void TestWebWindows::initTestCase()
{
    m_standIn = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
    QVERIFY2(m_standIn->isRunning(), "the stand-in service did not start");
    QVERIFY(m_main.create(m_standIn->base()));
    m_window = m_main.window.get();
    m_window->Form_Initialize();
    m_window->Form_Load();
    QVERIFY(m_window->openWorkbench(m_standIn->url(u"/workbench.html"_s)));
    m_window->move(100, 60);
    // Later cases call quindovb methods and read the workbench's log results straight away. So
    // setup only finishes once the page defines both quindovb and wbLog.
    QVERIFY(tests::waitForPage([this] {
        return evaluateMain(u"return {ok: typeof quindovb === 'object' && typeof wbLog === 'function'};"_s)
            .value(u"ok").toBool();
    }));
}

// Destroys the main window and its pages first, then stops the service they were loaded from.
void TestWebWindows::cleanupTestCase()
{
    m_main.window.reset();
    m_window = nullptr;
    m_standIn.reset();
}

void TestWebWindows::cleanup()
{
    // Every case starts without secondary windows.
    for (WindowKind kind : {WindowKind::WbFrm, WindowKind::Webdiaoyong, WindowKind::Webdiaoyong3}) {
        if (webwin::WebWindow *open = window(kind))
            delete open;
    }
    // Clears the recorded desktop hand-outs and the workbench's topRan array, so each case sees
    // only the results of its own calls.
    m_main.desktop.opened.clear();
    evaluateMain(u"topRan.length = 0; return {};"_s);
}

// A page counts as bound when it has the quindovb client and mark, and its body margin is 0px. The
// check polls because the window may not exist yet and pages load asynchronously; it returns false
// if the wait runs out.
bool TestWebWindows::waitBound(WindowKind kind)
{
    return tests::waitForPage([this, kind] {
        webwin::WebWindow *open = window(kind);
        return open && evaluateIn(open, u"return {ok: typeof quindovb === 'object' && typeof mark === 'function'"
                                        u" && document.body.style.margin === '0px'};"_s)
                           .value(u"ok").toBool();
    });
}

QStringList TestWebWindows::ran(WindowKind kind)
{
    webwin::WebWindow *open = window(kind);
    if (!open)
        return {};
    QStringList list;
    for (const QJsonValue &value : evaluateIn(open, u"return {ran: ran};"_s).value(u"ran").toArray())
        list.append(value.toString());
    return list;
}

// One row per pair of opener and opened kind; a "from" of -1 means the workbench page. "always" is
// whether the size is applied even when the page does not ask for a larger one. "top" is the
// default top offset in twips, "slot" is the field that keeps the close script, and "topmost" is
// whether the window stays on top.
void TestWebWindows::openRules_data()
{
    QTest::addColumn<int>("from"); // -1 the main window
    QTest::addColumn<int>("kind");
    QTest::addColumn<bool>("always");
    QTest::addColumn<int>("top");
    QTest::addColumn<int>("slot");
    QTest::addColumn<bool>("topmost");
    using Slot = webwin::OpenRule::Slot;
    const int wb = int(WindowKind::WbFrm), d = int(WindowKind::Webdiaoyong), d3 = int(WindowKind::Webdiaoyong3);
    QTest::newRow("main WbFrm") << -1 << wb << false << 400 << int(Slot::None) << true;
    QTest::newRow("main webdiaoyong") << -1 << d << false << 400 << int(Slot::PbJs) << true;
    QTest::newRow("main webdiaoyong3") << -1 << d3 << false << 400 << int(Slot::PbJs) << true;
    QTest::newRow("WbFrm webdiaoyong") << wb << d << true << 400 << int(Slot::PbJs) << true;
    QTest::newRow("WbFrm webdiaoyong3") << wb << d3 << true << 400 << int(Slot::PbJs) << true;
    QTest::newRow("webdiaoyong WbFrm") << d << wb << true << 400 << int(Slot::PbJs) << true;
    // Only webdiaoyong opening webdiaoyong3 keeps the close script in PbJs1; every other pair that
    // keeps a script uses PbJs.
    QTest::newRow("webdiaoyong webdiaoyong3") << d << d3 << true << 400 << int(Slot::PbJs1) << true;
    // An opener of webdiaoyong3 gives a default top offset of 0 twips instead of 400. For a
    // webdiaoyong it also keeps no close script and does not make the window topmost.
    QTest::newRow("webdiaoyong3 WbFrm") << d3 << wb << true << 0 << int(Slot::PbJs) << true;
    QTest::newRow("webdiaoyong3 webdiaoyong") << d3 << d << true << 0 << int(Slot::None) << false;
}

void TestWebWindows::openRules()
{
    QFETCH(int, from);
    QFETCH(int, kind);
    // rule takes the opener as an optional, where nullopt stands for the workbench page. The kinds
    // come from the data as ints and are cast back to the enum.
    const auto rule = webwin::WebWindows::rule(from < 0 ? std::nullopt : std::optional(WindowKind(from)), WindowKind(kind));
    QTEST(rule.sizeAlways, "always");
    QTEST(rule.defaultTopTwips, "top");
    QTEST(int(rule.slot), "slot");
    QTEST(rule.topmost, "topmost");
}

// Opens a webdiaoyong from the workbench and checks its caption, its stored close script, the
// topmost flag, its default size, its placement and the layout of its view.
void TestWebWindows::opensFromTheWorkbenchPage()
{
    callMain(u"Showwebdiaoyong('访客详情', '', '', '', '/webwin.html?n=d', 'mark(1)')"_s);
    webwin::WebWindow *d = window(WindowKind::Webdiaoyong);
    QVERIFY(d);
    QVERIFY(d->isVisible());
    QCOMPARE(d->windowTitle(), u"访客详情"_s);
    QCOMPARE(d->pb_js, u"mark(1)"_s);
    QVERIFY(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    // 10360 by 8098 twips, centred on the main window, 400 twips below its
    // top, as far as the screen allows.
    const qreal dpi = d->dpi();
    // Twips are converted with the window's own dpi. At 96 dpi (15 twips a pixel), 10360 by 8098
    // twips is about 690 by 540 pixels.
    const QSize size = windowkit::Twips::toPixels(QSize(10360, 8098), dpi);
    QCOMPARE(d->frameGeometry().size(), size);
    const QRect main = m_window->frameGeometry();
    const QRect screen = d->screen()->availableGeometry();
    // x centres the window on the main window, and y is the main window's top plus 400 twips
    // (about 27 pixels at 96 dpi). Each is then clamped so the whole frame stays within the
    // screen's available area.
    QCOMPARE(d->frameGeometry().topLeft(),
             QPoint(std::clamp(main.left() + (main.width() - size.width()) / 2, screen.left(),
                               screen.left() + screen.width() - size.width()),
                    std::clamp(main.top() + windowkit::Twips::toPixels(400, dpi), screen.top(),
                               screen.top() + screen.height() - size.height())));
    // kuans and gaos keep the asked size in twips, not in pixels.
    QCOMPARE(d->kuans, 10360);
    QCOMPARE(d->gaos, 8098);
    // The view leaves the design margins, which stand for the frame.
    QCOMPARE(d->WebBrowser1()->geometry().size(),
             QSize(std::min(d->width(), size.width() - windowkit::Twips::toPixels(60, dpi)),
                   std::min(d->height(), size.height() - windowkit::Twips::toPixels(500, dpi))));
    // Without a frame the view takes the whole window.
    QCOMPARE(webwin::WebWindow::viewGeometry(WindowKind::Webdiaoyong, QSize(700, 500), QSize(700, 500), 96.0),
             QRect(0, 0, 700, 500));
    // A frame 4 by 33 pixels larger at 96 dpi matches the margins exactly: 704 minus 4 is 700 and
    // 533 minus 33 is 500, so the view fills the 700 by 500 client area.
    QCOMPARE(webwin::WebWindow::viewGeometry(WindowKind::Webdiaoyong, QSize(704, 533), QSize(700, 500), 96.0),
             QRect(0, 0, 700, 500));
    // With a frame only 2 pixels larger, the margins still come off the frame size. 702 minus 4
    // gives 698 and 502 minus 33 gives 469, so the view is smaller than the client area.
    QCOMPARE(webwin::WebWindow::viewGeometry(WindowKind::Webdiaoyong, QSize(702, 502), QSize(700, 500), 96.0),
             QRect(0, 0, 698, 469));
    QVERIFY(waitBound(WindowKind::Webdiaoyong));
    QCOMPARE(d->WebBrowser1()->currentUrl().path(), u"/webwin.html"_s);

    // WbFrm: its own caption rule, the view fills the window.
    callMain(u"ShowWbFrm('', '100', '6000', '4000', '/webwin.html?n=wb')"_s);
    webwin::WebWindow *wb = window(WindowKind::WbFrm);
    QVERIFY(wb);
    // Unlike webdiaoyong, WbFrm keeps no design margins: its view covers the whole client area.
    QCOMPARE(wb->WebBrowser1()->geometry(), QRect(QPoint(0, 0), wb->size()));
    // The top is the main window's top plus the asked 100 twips, which is about 7 pixels at 96
    // dpi.
    QCOMPARE(wb->frameGeometry().top(), main.top() + windowkit::Twips::toPixels(100, dpi));
    QVERIFY(wb->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(waitBound(WindowKind::WbFrm));
}

// The width column is the twips string given on the second call. The first call leaves the default
// 10360 twips, so 12000 grows the window, while 9000 and an empty string do not.
void TestWebWindows::resizesOnlyWhenAskedForMore_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<bool>("resized");
    QTest::newRow("wider") << u"12000"_s << true;
    QTest::newRow("narrower") << u"9000"_s << false;
    QTest::newRow("empty") << QString() << false;
}

void TestWebWindows::resizesOnlyWhenAskedForMore()
{
    QFETCH(QString, width);
    QFETCH(bool, resized);
    // Showwebdiaoyong's arguments are caption, top offset, width, height, URL and close script.
    callMain(u"Showwebdiaoyong('a', '', '', '', '/webwin.html', '')"_s);
    webwin::WebWindow *d = window(WindowKind::Webdiaoyong);
    QVERIFY(d);
    const QRect before = d->frameGeometry();
    // Opening the same kind again reuses the window and always takes the new caption. When it does
    // not grow, the 900-twip offset is not applied either, since the geometry stays equal.
    callMain(u"Showwebdiaoyong('b', '900', '"_s + width + u"', '', '/webwin.html', '')"_s);
    QCOMPARE(window(WindowKind::Webdiaoyong), d);
    QCOMPARE(d->windowTitle(), u"b"_s);
    QCOMPARE(d->frameGeometry() != before, resized);
    if (resized)
        QCOMPARE(d->frameGeometry().width(), windowkit::Twips::toPixels(12000, d->dpi()));
}

// Each row gives the width, height and top strings as a page would pass them, and the frame rect
// expected from placement.
void TestWebWindows::placementFitsTheScreen_data()
{
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("top");
    QTest::addColumn<QRect>("expected");
    // The opener at 100,60, 800 by 600; a screen of 1920 by 1040 at 96 dpi
    // (15 twips a pixel).
    const auto px = [](int twips) { return windowkit::Twips::toPixels(twips, 96.0); };
    const QSize normal(px(6000), px(4000));
    // The default size is used whenever a size string is not accepted as a number.
    const QSize fallback(px(webwin::WebWindows::DefaultWidthTwips), px(webwin::WebWindows::DefaultHeightTwips));
    // 6000 twips is 400 pixels at 96 dpi, so centred is 100 + (800 - 400) / 2, which is 300.
    const int centred = 100 + (800 - normal.width()) / 2;
    QTest::newRow("as asked") << u"6000"_s << u"4000"_s << u"100"_s << QRect(QPoint(centred, 60 + px(100)), normal);
    // A size of 1e6 twips is clamped to the whole screen. The empty top takes the default of 400
    // twips, but a full-height window can only sit at y 0.
    QTest::newRow("huge") << u"1e6"_s << u"1e6"_s << QString() << QRect(0, 0, 1920, 1040);
    QTest::newRow("huge width") << u"1e6"_s << u"4000"_s << u"100"_s << QRect(0, 60 + px(100), 1920, normal.height());
    // 9999999 is still accepted as a number and clamped to the screen, while 1e8 in the list below
    // falls back to the defaults.
    QTest::newRow("largest number taken") << u"9999999"_s << u"9999999"_s << u"9999999"_s << QRect(0, 0, 1920, 1040);
    // Negative sizes shrink the window to 1 by 1 pixel, centred at 100 + 799 / 2 = 499. The empty
    // top gives the default offset of 400 twips.
    QTest::newRow("negative") << u"-6000"_s << u"-1e6"_s << QString() << QRect(100 + 799 / 2, 60 + px(400), 1, 1);
    // Zero sizes also give 1 by 1 pixel, and a zero offset puts the top at the opener's top, 60.
    QTest::newRow("zero") << u"0"_s << u"0"_s << u"0"_s << QRect(100 + 799 / 2, 60, 1, 1);
    // Not-a-number, infinities, values beyond a double, 1e8, hex and a comma decimal are all
    // rejected. In each case the default size and the default 400-twip offset are used.
    for (const QString &text : {u"NaN"_s, u"Infinity"_s, u"-inf"_s, u"1e400"_s, u"1e8"_s, u"0x7fffffff"_s, u"1,5"_s}) {
        QTest::newRow(qPrintable(u"not a size: "_s + text))
            << text << text << text << QRect(QPoint(100 + (800 - fallback.width()) / 2, 60 + px(400)), fallback);
    }
    // An offset that pushes the window below the screen is clamped so its bottom edge meets the
    // screen's bottom edge.
    QTest::newRow("offset below the screen") << u"6000"_s << u"4000"_s << u"1e6"_s
                                             << QRect(QPoint(centred, 1040 - normal.height()), normal);
    QTest::newRow("offset above the screen") << u"6000"_s << u"4000"_s << u"-1e6"_s << QRect(QPoint(centred, 0), normal);
}

// The page's sizes are fitted to the screen; within it the window is
// still centred on its opener at the asked offset.
void TestWebWindows::placementFitsTheScreen()
{
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, top);
    QFETCH(QRect, expected);
    using webwin::WebWindows;
    const QRect screen(0, 0, 1920, 1040);
    // sizeTwips turns a page string into twips, or returns the given fallback when the string is
    // rejected. placement then fits the centred rect into the screen at the given dpi.
    const QRect placed = WebWindows::placement(
        QRect(100, 60, 800, 600), WebWindows::sizeTwips(width, WebWindows::DefaultWidthTwips),
        WebWindows::sizeTwips(height, WebWindows::DefaultHeightTwips), WebWindows::sizeTwips(top, 400), 96.0, screen);
    QCOMPARE(placed, expected);
    // Whatever the input, the placed rect lies within the screen.
    QVERIFY(screen.contains(placed));
}

// Checks the same clamping through a real window on the real screen: a window asked for 1e6 twips
// each way gets exactly the available screen size.
void TestWebWindows::hugeWindowFitsTheScreen()
{
    callMain(u"ShowWbFrm('t', '', '1e6', '1e6', '/webwin.html?n=huge')"_s);
    webwin::WebWindow *wb = window(WindowKind::WbFrm);
    QVERIFY(wb);
    const QRect screen = wb->screen()->availableGeometry();
    QVERIFY2(screen.contains(wb->frameGeometry()),
             qPrintable(u"%1,%2 %3x%4"_s.arg(wb->frameGeometry().x()).arg(wb->frameGeometry().y())
                            .arg(wb->frameGeometry().width()).arg(wb->frameGeometry().height())));
    QCOMPARE(wb->frameGeometry().size(), screen.size());
    QVERIFY(waitBound(WindowKind::WbFrm));
    // From a secondary window too.
    evaluateIn(wb, u"quindovb.Showwebdiaoyong('d', '-1e6', '1e6', '-3', '/webwin.html', ''); return {};"_s);
    webwin::WebWindow *d = window(WindowKind::Webdiaoyong);
    QVERIFY(d);
    QVERIFY(screen.contains(d->frameGeometry()));
    QCOMPARE(d->frameGeometry().width(), screen.width());
}

void TestWebWindows::windowOperationsReachTheirPages()
{
    callMain(u"Showwebdiaoyong('d', '', '', '', '/webwin.html?n=d', '')"_s);
    QVERIFY(waitBound(WindowKind::Webdiaoyong));
    webwin::WebWindow *d = window(WindowKind::Webdiaoyong);
    // TopWbFrm: into the workbench page.
    evaluateIn(d, u"quindovb.TopWbFrm(\"wbLog('from d')\"); return {};"_s);
    QVERIFY(tests::waitForPage([this] {
        return evaluateMain(u"return {ran: topRan};"_s).value(u"ran").toArray().contains(u"from d"_s);
    }, 10000));
    // WbFrmJs: into its own page, before the call returns.
    const QJsonObject own = evaluateIn(d, u"quindovb.WbFrmJs(\"mark('own')\"); return {ran: ran};"_s);
    QVERIFY(own.value(u"ran").toArray().contains(u"own"_s));

    // webdiaoyong opens webdiaoyong3, which opens WbFrm 0 twips below its top.
    evaluateIn(d, u"quindovb.Showwebdiaoyong3('三', '', '', '', '/webwin.html?n=d3', \"mark('d3 closed')\"); return {};"_s);
    QVERIFY(waitBound(WindowKind::Webdiaoyong3));
    webwin::WebWindow *d3 = window(WindowKind::Webdiaoyong3);
    QCOMPARE(d3->windowTitle(), u"三"_s);
    QCOMPARE(d3->pb_js1, u"mark('d3 closed')"_s);
    QVERIFY(d3->pb_js.isEmpty());
    // Opened from a window, the size is always set.
    QCOMPARE(d3->frameGeometry().top(), d->frameGeometry().top() + windowkit::Twips::toPixels(400, d->dpi()));
    // The top is left empty here, so the rule for a webdiaoyong3 opener gives an offset of 0.
    // WbFrm therefore shares webdiaoyong3's top, and only the width is asked for.
    evaluateIn(d3, u"quindovb.ShowWbFrm('W', '', '5000', '', '/webwin.html?n=wb', 'mark(\"wb closed\")'); return {};"_s);
    QVERIFY(waitBound(WindowKind::WbFrm));
    webwin::WebWindow *wb = window(WindowKind::WbFrm);
    QCOMPARE(wb->frameGeometry().top(), d3->frameGeometry().top());
    QCOMPARE(wb->pb_js, u"mark(\"wb closed\")"_s);
    QCOMPARE(wb->frameGeometry().width(), windowkit::Twips::toPixels(5000, wb->dpi()));
}

// The name column is the window name passed to QtFrmJs. A capitalised name is not recognised, and
// a hidden window does not run the script.
void TestWebWindows::qtFrmJsNeedsAVisibleWindow_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("hide");
    QTest::addColumn<bool>("runs");
    QTest::newRow("visible") << u"webdiaoyong"_s << false << true;
    QTest::newRow("hidden") << u"webdiaoyong"_s << true << false;
    QTest::newRow("unknown name") << u"Webdiaoyong"_s << false << false;
}

void TestWebWindows::qtFrmJsNeedsAVisibleWindow()
{
    QFETCH(QString, name);
    QFETCH(bool, hide);
    QFETCH(bool, runs);
    callMain(u"Showwebdiaoyong('d', '', '', '', '/webwin.html?n=d', '')"_s);
    callMain(u"ShowWbFrm('w', '', '', '', '/webwin.html?n=wb')"_s);
    QVERIFY(waitBound(WindowKind::Webdiaoyong));
    QVERIFY(waitBound(WindowKind::WbFrm));
    if (hide)
        window(WindowKind::Webdiaoyong)->hide();
    // The script is sent from the WbFrm page to the webdiaoyong window by name.
    evaluateIn(window(WindowKind::WbFrm), u"quindovb.QtFrmJs('"_s + name + u"', \"mark('qt')\"); return {};"_s);
    // A marker after it shows that the page had its chance to run it.
    window(WindowKind::Webdiaoyong)->WbFrmJs(u"mark('after')"_s);
    QVERIFY(tests::waitUntil([this] { return ran(WindowKind::Webdiaoyong).contains(u"after"_s); }, 10000));
    // In the hidden and unknown-name rows, "qt" must be absent even though "after" has arrived.
    QCOMPARE(ran(WindowKind::Webdiaoyong).contains(u"qt"_s), runs);
}

// Builds the chain webdiaoyong, then webdiaoyong3 opened from it, then WbFrm opened from
// webdiaoyong3. Each window's close script then runs in webdiaoyong.
void TestWebWindows::closeScriptsRunInTheOpenWindows()
{
    callMain(u"Showwebdiaoyong('d', '', '', '', '/webwin.html?n=d', '')"_s);
    QVERIFY(waitBound(WindowKind::Webdiaoyong));
    evaluateIn(window(WindowKind::Webdiaoyong),
               u"quindovb.Showwebdiaoyong3('三', '', '', '', '/webwin.html?n=d3', \"mark('d3 closed')\"); return {};"_s);
    QVERIFY(waitBound(WindowKind::Webdiaoyong3));
    evaluateIn(window(WindowKind::Webdiaoyong3),
               u"quindovb.ShowWbFrm('W', '', '', '', '/webwin.html?n=wb', \"mark('wb closed')\"); return {};"_s);
    QVERIFY(waitBound(WindowKind::WbFrm));

    // webdiaoyong3 closes: its pb_js1 runs in webdiaoyong.
    window(WindowKind::Webdiaoyong3)->close();
    QVERIFY(tests::waitUntil([this] { return ran(WindowKind::Webdiaoyong).contains(u"d3 closed"_s); }, 10000));
    // Closing webdiaoyong3 removes it from the registry, unlike the hiding that closeX from the
    // workbench does.
    QTRY_VERIFY(!window(WindowKind::Webdiaoyong3));
    // WbFrm closes: its pb_js runs in webdiaoyong.
    window(WindowKind::WbFrm)->close();
    // WbFrm's script still reaches webdiaoyong, even though webdiaoyong3, which opened WbFrm, is
    // already gone.
    QVERIFY(tests::waitUntil([this] { return ran(WindowKind::Webdiaoyong).contains(u"wb closed"_s); }, 10000));
    // Hiding runs nothing.
    QVERIFY(ran(WindowKind::Webdiaoyong).count() == 2);
}

// The page's own closeX removes a webdiaoyong opened from WbFrm, and its close script runs in
// WbFrm.
void TestWebWindows::closeXOfWebdiaoyong()
{
    callMain(u"ShowWbFrm('w', '', '', '', '/webwin.html?n=wb')"_s);
    QVERIFY(waitBound(WindowKind::WbFrm));
    evaluateIn(window(WindowKind::WbFrm),
               u"quindovb.Showwebdiaoyong('d', '', '', '', '/webwin.html?n=d', \"mark('d closed')\"); return {};"_s);
    QVERIFY(waitBound(WindowKind::Webdiaoyong));
    evaluateIn(window(WindowKind::Webdiaoyong), u"quindovb.closeX(); return {};"_s);
    QVERIFY(tests::waitUntil([this] { return !window(WindowKind::Webdiaoyong); }, 10000));
    // The close script runs once, whichever way the window closes.
    QVERIFY(tests::waitUntil([this] { return ran(WindowKind::WbFrm).contains(u"d closed"_s); }, 10000));
    // A later marker shows that any second run of the close script would already have arrived
    // before the count is taken.
    window(WindowKind::WbFrm)->WbFrmJs(u"mark('after')"_s);
    QVERIFY(tests::waitUntil([this] { return ran(WindowKind::WbFrm).contains(u"after"_s); }, 10000));
    QCOMPARE(ran(WindowKind::WbFrm).count(u"d closed"_s), 1);
}

// closeX called from the workbench hides all three windows; window(kind) still finds each of them.
void TestWebWindows::mainCloseXHidesAll()
{
    callMain(u"ShowWbFrm('w', '', '', '', '/webwin.html')"_s);
    callMain(u"Showwebdiaoyong('d', '', '', '', '/webwin.html', 'mark(1)')"_s);
    callMain(u"Showwebdiaoyong3('d3', '', '', '', '/webwin.html', 'mark(1)')"_s);
    callMain(u"closeX()"_s);
    for (WindowKind kind : {WindowKind::WbFrm, WindowKind::Webdiaoyong, WindowKind::Webdiaoyong3}) {
        QVERIFY(window(kind));
        QVERIFY(window(kind)->isHidden());
    }
    // A hidden window is shown again, at the asked size.
    callMain(u"Showwebdiaoyong('d', '', '', '', '/webwin.html', 'mark(1)')"_s);
    QVERIFY(window(WindowKind::Webdiaoyong)->isVisible());
}

void TestWebWindows::confirmationOverWbFrm()
{
    callMain(u"ShowWbFrm('w', '', '', '', '/webwin.html?n=wb')"_s);
    QVERIFY(waitBound(WindowKind::WbFrm));
    webwin::WebWindow *wb = window(WindowKind::WbFrm);
    // TopConfrim takes the question text and a script. It shows the WbFrm's ConfirmPopup, which
    // keeps the script in huidiaotext.
    evaluateIn(wb, u"quindovb.TopConfrim('继续吗？', \"mark('yes')\"); return {};"_s);
    alerts::ConfirmPopup *popup = wb->qitaqueren();
    QVERIFY(popup && popup->isVisible());
    QCOMPARE(popup->Label1()->text(), u"继续吗？"_s);
    QCOMPARE(popup->huidiaotext(), u"mark('yes')"_s);
    // Clicking Command1 runs the kept script in the WbFrm page.
    popup->Command1()->click();
    QVERIFY(tests::waitUntil([this] { return ran(WindowKind::WbFrm).contains(u"yes"_s); }, 10000));
    // WbFrmConfrim is the same.
    evaluateIn(wb, u"quindovb.WbFrmConfrim('再来？', ''); return {};"_s);
    // The same popup object is reused, and its label takes the new text.
    QCOMPARE(popup->Label1()->text(), u"再来？"_s);
}

void TestWebWindows::foreignPageGetsNoClient_data()
{
    QTest::addColumn<bool>("otherPort");
    // The same stand-in under another name is not a service host.
    QTest::newRow("other name of the host") << false;
    // Nor is another server on another port of the hosts' address: its
    // page could otherwise run script in the workbench through TopWbFrm.
    QTest::newRow("other port of the address") << true;
}

// Loads a page from a host that is not a service host into WbFrm and checks that it gets neither
// the client object nor a working bridge.
void TestWebWindows::foreignPageGetsNoClient()
{
    QFETCH(bool, otherPort);
    QUrl foreign = m_standIn->url(u"/webwin.html?n=foreign"_s);
    std::unique_ptr<tests::StandIn> other;
    if (otherPort) {
        other = std::make_unique<tests::StandIn>(QStringLiteral(QUINDO_STANDIN));
        QVERIFY(other->isRunning());
        foreign = other->url(u"/webwin.html?n=foreign"_s);
        // The second service shares the host of the first and differs only in port, so matching
        // the host alone is not enough to be accepted.
        QCOMPARE(foreign.host(), m_standIn->base().host());
    } else {
        // Renaming the host to localhost reaches the same server under a different name.
        foreign.setHost(u"localhost"_s);
    }
    callMain(u"ShowWbFrm('w', '', '', '', '"_s + foreign.toString() + u"')"_s);
    webwin::WebWindow *wb = window(WindowKind::WbFrm);
    QVERIFY(wb);
    // Readiness is judged by mark alone, because quindovb is expected to stay undefined on this
    // page.
    QVERIFY(tests::waitForPage([wb] {
        return evaluateIn(wb, u"return {ok: typeof mark === 'function'};"_s).value(u"ok").toBool();
    }));
    const QJsonObject page = evaluateIn(wb, u"return {client: typeof quindovb, hidden: typeof __quindoClient};"_s);
    QCOMPARE(page.value(u"client").toString(), u"undefined"_s);
    QCOMPARE(page.value(u"hidden").toString(), u"undefined"_s);
    // A call that names the marker from a foreign origin is refused all the same.
    const auto answer = wb->bridge().handlePrompt(foreign.adjusted(QUrl::RemovePath | QUrl::RemoveQuery),
                                                  wb->bridge().marker(), u"{\"op\":\"TopWbFrm\",\"args\":[\"wbLog('x')\"]}"_s);
    QVERIFY(answer);
    QVERIFY(answer->contains(u"error"_s));
}

// "goes" is whether anything reaches the desktop recorder; "handedOut" is the URL expected there
// when it differs from the address.
void TestWebWindows::shellwebHandsOutOnlyWebAndMail_data()
{
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("goes");
    QTest::addColumn<QString>("handedOut"); // empty: the address as given
    QTest::newRow("http") << u"http://example.com/a?b=1"_s << true << QString();
    QTest::newRow("https") << u"https://example.com/"_s << true << QString();
    QTest::newRow("mailto") << u"mailto:help@example.com"_s << true << QString();
    // A mailto with only subject, body, cc and bcc is handed out unchanged.
    QTest::newRow("mailto with a message") << u"mailto:help@example.com?subject=Hi&body=a%20b&cc=x@example.com&bcc=y@example.com"_s
                                           << true << QString();
    // Parameters a mail program would act on beyond a message are dropped.
    QTest::newRow("mailto with an attachment")
        << u"mailto:help@example.com?subject=Hi&attach=/home/agent/.ssh/id_rsa&Attachment=x&body=b"_s << true
        << u"mailto:help@example.com?subject=Hi&body=b"_s;
    QTest::newRow("mailto, only an attachment") << u"mailto:help@example.com?attach=/etc/passwd"_s << true
                                                << u"mailto:help@example.com"_s;
    // Files, program paths, javascript, ftp and an empty address are never handed to the desktop.
    QTest::newRow("file") << u"file:///etc/passwd"_s << false << QString();
    QTest::newRow("program") << u"/usr/bin/xterm"_s << false << QString();
    QTest::newRow("windows program") << u"C:\\Windows\\calc.exe"_s << false << QString();
    QTest::newRow("javascript") << u"javascript:alert(1)"_s << false << QString();
    QTest::newRow("ftp") << u"ftp://example.com/x"_s << false << QString();
    QTest::newRow("empty") << QString() << false << QString();
}

void TestWebWindows::shellwebHandsOutOnlyWebAndMail()
{
    QFETCH(QString, address);
    QFETCH(bool, goes);
    QFETCH(QString, handedOut);
    // shellweb and openliulanqi must follow the same rule.
    for (const QString &operation : {u"shellweb"_s, u"openliulanqi"_s}) {
        m_main.desktop.opened.clear();
        // The address is serialised as a one-element JSON array and the brackets are removed. This
        // leaves a quoted JavaScript string literal in which the backslashes of the Windows path
        // are escaped.
        const QJsonObject answer = evaluateMain(u"return {v: quindovb."_s + operation + u"("_s
                                                + QString::fromUtf8(QJsonDocument(QJsonArray{address}).toJson(QJsonDocument::Compact)).mid(1).chopped(1)
                                                + u")};"_s);
        // The page always gets 1 back, whether or not the address was handed out.
        QCOMPARE(answer.value(u"v").toInt(), 1);
        QCOMPARE(m_main.desktop.opened.size(), goes ? 1 : 0);
        if (goes)
            QCOMPARE(m_main.desktop.opened.first(), QUrl(handedOut.isEmpty() ? address : handedOut));
    }
}

// gngl_lookdaili opens its URL in a topmost webdiaoyong window.
void TestWebWindows::gngl_lookdaili()
{
    callMain(u"gngl_lookdaili('/webwin.html?n=agent')"_s);
    webwin::WebWindow *d = window(WindowKind::Webdiaoyong);
    QVERIFY(d && d->isVisible());
    QVERIFY(d->windowFlags().testFlag(Qt::WindowStaysOnTopHint));
    QVERIFY(waitBound(WindowKind::Webdiaoyong));
    QCOMPARE(d->WebBrowser1()->currentUrl().query(), u"n=agent"_s);
    // Only web pages are shown.
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"not a web page.*file:///etc/hostname"_s));
    callMain(u"gngl_lookdaili('file:///etc/hostname')"_s);
    QTest::ignoreMessage(QtWarningMsg, QRegularExpression(u"not a web page.*javascript:"_s));
    callMain(u"Showwebdiaoyong('d', '', '', '', 'javascript:mark(1)', '')"_s);
    // Neither refused call navigated the open window, which still shows the n=agent page.
    QCOMPARE(d->WebBrowser1()->currentUrl().query(), u"n=agent"_s);
}

// QTEST_MAIN supplies main, which creates the application and runs this class. The moc include is
// needed because the Q_OBJECT class is declared in this .cpp file.
QTEST_MAIN(TestWebWindows)
#include "tst_webwindows.moc"
