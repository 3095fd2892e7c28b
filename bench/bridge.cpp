// Page-to-client-to-page round trips of the synchronous bridge, measured in
// the page with performance.now() around each call.
//
//   floor      a bare round trip: an operation that does nothing
//   tiny       an object-form request that opens and closes the store
//   add 10 KB  storing 10 KB of chat text for a new visitor each time
//   lastchats  the list form over a table of 100,000 chat records
//   QPFK 50000 one bulk load of 50,000 visitors from the page's MyData
//
// Run headless: QT_QPA_PLATFORM=offscreen QTWEBENGINE_DISABLE_SANDBOX=1 bench_bridge

#include "core/bridge/storetargets.h"
#include "core/iplocation/qqwrydatabase.h"
#include "core/store/localdb.h"
#include "core/store/ownerlocks.h"
#include "core/settings/peizhi.h"
#include "core/settings/programstore.h"
#include "core/waiter.h"
#include "platform/autostart.h"
#include "platform/qttrayicon.h"
#include "platform/htmlview.h"
#include "platform/syncbridge.h"
#include "platform/lazyhtmlview.h"
#include "platform/webenginebrowser.h"
#include "platform/webenginehtmlview.h"
#include "platform/webenginepage.h"
#include "core/settings/accounthistory.h"
#include "core/clock.h"
#include "platform/hotkey.h"
#include "platform/idletime.h"
#include "platform/keychaincredentialstore.h"
#include "mainwindow/frmmain.h"
#include "support/standin.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QJsonArray>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimer>

#include <algorithm>
#include <cstdio>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

// Number of timed calls in each loop that timedLoop builds, and so the count of values behind each
// median and percentile.
constexpr int Calls = 2000;
// Rows that fillChats writes; FCc runs from "100000" to "199999", the range the lastchats run
// queries.
constexpr int Visitors = 100000;

// Inserts Visitors chat rows, reusing one prepared query and rebinding its four values in column
// order each time. Returns false at the first failed insert, otherwise the commit's result. The
// day part cycles through 01 to 28, two digits with a leading zero, so i = 30 gives 03.
bool fillChats(core::LocalDb &db)
{
    QSqlDatabase database = db.database();
    // One transaction makes the 100,000 inserts commit once instead of once per row.
    database.transaction();
    QSqlQuery query(database);
    query.prepare(u"INSERT INTO WbFkChats (FCa, FCc, FCg, FCh, MC, MI) VALUES (?, ?, ?, ?, 'u1', 7)"_s);
    for (int i = 0; i < Visitors; ++i) {
        query.addBindValue(i);
        query.addBindValue(QString::number(100000 + i));
        query.addBindValue(u"访客 %1 的聊天记录"_s.arg(i));
        query.addBindValue(u"2026-12-%1 10:00:00"_s.arg(1 + i % 28, 2, 10, QLatin1Char('0')));
        if (!query.exec())
            return false;
    }
    return database.commit();
}

// Runs body inside a function whose array t collects timings, returns it as JSON, and blocks in a
// nested loop until the page answers. A thrown error comes back as a JSON string rather than an
// array, so timings stays empty and the error is printed.
QJsonArray runInPage(QWebEnginePage *page, const QString &body)
{
    QJsonArray timings;
    QEventLoop loop;
    page->runJavaScript(u"JSON.stringify((function () { var t = []; try { "_s + body
                            + u" } catch (e) { return String(e); } return t; })())"_s,
                        [&](const QVariant &value) {
        const QJsonDocument document = QJsonDocument::fromJson(value.toString().toUtf8());
        if (document.isArray())
            timings = document.array();
        else
            std::fprintf(stderr, "the page failed: %s\n", qPrintable(value.toString()));
        loop.quit();
    });
    // The cap is 600,000 ms, ten minutes; when it is reached first, timings stays empty and report
    // prints "no figures".
    QTimer::singleShot(600000, &loop, &QEventLoop::quit);
    loop.exec();
    return timings;
}

// Sorts a copy of the timings; the median is the element at size / 2. The p99 index is min(size -
// 1, size * 99 / 100): for 2000 values that is 1980, and for one value it is 0.
void report(const char *name, const QJsonArray &timings)
{
    std::vector<double> values;
    for (const QJsonValue &value : timings)
        values.push_back(value.toDouble());
    if (values.empty()) {
        std::printf("%-12s no figures\n", name);
        return;
    }
    std::sort(values.begin(), values.end());
    const double median = values[values.size() / 2];
    const double p99 = values[std::min(values.size() - 1, values.size() * 99 / 100)];
    std::printf("%-12s calls %5zu   median %7.3f ms   p99 %7.3f ms\n", name, values.size(), median, p99);
}

// Builds a JavaScript loop that times call Calls times and pushes each elapsed time onto t; t is
// the array that runInPage declares.
QString timedLoop(const QString &call)
{
    return u"for (var i = 0; i < %1; ++i) { var s = performance.now(); "_s.arg(Calls) + call
         + u" t.push(performance.now() - s); }"_s;
}

} // namespace

int main(int argc, char *argv[])
{
    // The application object must exist before the service, the store and any widget are made.
    QApplication app(argc, argv);
    // The service starts from the path built in as QUINDO_STANDIN, and every host of the settings
    // points at its base address, so no call leaves the machine.
    tests::StandIn standIn(QStringLiteral(QUINDO_STANDIN));
    if (!standIn.isRunning()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    // The store, IP database, program store and account history all live in this temporary folder,
    // which is removed when main returns.
    QTemporaryDir dir;
    core::ClientSettings settings;
    settings.pointAllHostsAt(standIn.base());
    core::LocalDb db(dir.filePath(u"ldb.dll"_s));
    // fillChats needs an open store, so the order of this condition matters; either failure ends
    // the run before any page is loaded.
    if (!db.open() || !fillChats(db)) {
        std::fprintf(stderr, "cannot prepare the store\n");
        return 1;
    }
    // A store error during a timed call ends the process with status 1 rather than skewing the
    // figures.
    core::ScriptBridge scriptBridge(db, [](const core::Error &error) {
        std::fprintf(stderr, "store failed: %s\n", qPrintable(error.message));
        std::exit(1);
    });
    QNetworkAccessManager network;
    core::EventLoopWaiter storeWaiter;
    core::QQWryDatabase ipDatabase(dir.filePath(u"qdp.dat"_s));
    core::OwnerLocks locks;
    // The store targets are added to the bridge before the window is built, so the page's client
    // object can offer them.
    core::addStoreTargets(scriptBridge, {db, settings, network, storeWaiter, ipDatabase, locks});
    core::PeizhiFile peizhi(dir.path());
    core::ProgramStore programStore(dir.filePath(u"registry.ini"_s), QSettings::IniFormat);
    const auto autostart = platform::createAutostart(u"/nonexistent/quindo"_s, dir.filePath(u"autostart"_s));
    platform::QtTrayIcon tray;
    core::EventLoopWaiter waiter;
    core::SystemClock clock;
    core::AccountHistory accountHistory(dir.path());
    platform::KeychainCredentialStore credentials(u"QUINDO-bench"_s);
    const auto hotKey = platform::createHotKey();
    const auto idleTime = platform::createIdleTime();
    platform::Browser browser;
    // The engine is set here at once, so the window can make its page without waiting for a first
    // paint.
    browser.setEngine(std::make_unique<platform::WebEngineBrowser>());
    mainwindow::FrmMain window({scriptBridge, settings, peizhi, programStore, *autostart, tray, waiter, clock,
                            accountHistory, credentials, *hotKey, *idleTime, browser});
    // Before the page is made, so that its client object offers Noop.
    window.syncBridge().addOperation(u"Noop"_s, [](const QJsonArray &, core::PageAccess &) { return QJsonValue(); });
    window.show();

    // Waits until the top-level document of the workbench page completes, or 60 seconds pass,
    // whichever is first.
    QEventLoop loaded;
    QObject::connect(window.WebBrowser1(), &platform::HtmlView::documentComplete, &loaded,
                     [&loaded](const QUrl &, bool topLevel) { if (topLevel) loaded.quit(); });
    window.WebBrowser1()->navigate(standIn.url(u"/workbench.html"_s));
    QTimer::singleShot(60000, &loaded, &QEventLoop::quit);
    loaded.exec();

    // Both casts expect WebBrowser1 to be a LazyHtmlView whose engine view is a WebEngineHtmlView;
    // any other view type yields a null pointer here.
    auto *lazy = qobject_cast<platform::LazyHtmlView *>(window.WebBrowser1());
    QWebEnginePage *page = qobject_cast<platform::WebEngineHtmlView *>(lazy->engineView())->page();
    std::printf("bridge round trips, %d calls each, times measured in the page\n", Calls);
    // Each report line is the median and 99th percentile of Calls timings, taken in the page with
    // performance.now() around each call.
    report("floor", runInPage(page, timedLoop(u"quindovb.Noop();"_s)));
    report("tiny", runInPage(page, timedLoop(
        uR"(quindovb.VBMache('{"Tname":"VBFkChats","Act":"sel","JData":"{}","WbData":"1","WbEle":"","Jcontrl":""}');)"_s)));
    // Array(10241).join('x') gives 10,240 characters in MyData; each call adds a record with its
    // own a and c values taken from the loop counter i. The lastchats run asks for FCc values
    // spread by (i * 7919) % 100000; for example i = 1 gives 107919 and i = 2 gives 115838, all
    // within the rows fillChats made.
    report("add 10 KB", runInPage(page, uR"(
        document.getElementById('MyData').value = new Array(10241).join('x');)"_s + timedLoop(uR"(
        quindovb.VBMache(JSON.stringify({Tname: 'VBFkChats', Act: 'add', WbData: '1', WbEle: '', Jcontrl: '',
            JData: JSON.stringify({Wxuserid: 'bench', Iid: 1, a: String(i), b: '', c: 'v' + i, h: '2026-12-12 10:00:00'})}));)"_s)));
    // The sample page logs every call it gets; that is the page's time, not the bridge's.
    report("lastchats", runInPage(page, u"window.FkLastChats = function () {};"_s + timedLoop(
        u"quindovb.VBMache('-VBFkChats,,u1,7,,' + (100000 + (i * 7919) % 100000));"_s)));
    // One call, so its time is printed by itself.
    const QJsonArray bulk = runInPage(page, uR"(
        var list = [];
        for (var n = 0; n < 50000; ++n)
            list.push({a: String(n), b: '10.0.' + (n % 255) + '.1', c: '0', d: 'v' + n, e: '1', f: '北京市 联通',
                       g: 'https://shop.example/item/' + n, h: '关键词', j: '', k: '', o: '', p: '2026-12-12 10:00:00',
                       q: 'u' + n, r: '0', s: '0', t: ''});
        document.getElementById('MyData').value = JSON.stringify({datalist: list});
        var s = performance.now();
        quindovb.VBMache(JSON.stringify({Tname: 'VBWbFk', Act: 'QPFK', WbData: '0', WbEle: '', Jcontrl: '',
            JData: JSON.stringify({Wxuserid: 'bulk', Iid: 2})}));
        t.push(performance.now() - s);)"_s);
    // The bulk load may leave the store closed, so it is reopened before the count; a failed
    // reopen ends with status 1.
    if (!db.isOpen() && !db.open())
        return 1;
    QSqlQuery count(db.database());
    count.exec(u"SELECT count(*) FROM WbFk WHERE MC = 'bulk'"_s);
    count.next();
    // -1 is printed when the bulk run gave no timing, either because the page threw or because the
    // ten-minute wait ran out.
    std::printf("QPFK 50000   %.0f ms, %s visitors stored\n", bulk.isEmpty() ? -1.0 : bulk.at(0).toDouble(),
                qPrintable(count.value(0).toString()));
    return 0;
}
