// A compressed working day of the client against the stand-ins, for what
// it leaves behind: 100 steps of six simulated minutes (ten hours), in all
//   50,000 bridge requests (chat records, visitors, listings, list form)
//      500 visitor synchronisations (VBWbFk and VBWbTalker "TBFK")
//       50 WeChat synchronisations ("TBNOpenid" of 2,000 followers)
//      100 captures (a painted 1920x1080 screen encoded to temp.jpg) and
//          uploads of them ("VBWxFileUp" to the stand-in platform)
//       20 sign-outs and sign-ins (the session's bridge, targets, network
//          access and waiter are dropped and made again over the same store)
//    2,000 alerts, as the workbench page raises them, on a real main window
//          with a fake tray icon: conversation prompts, corner tips, visitor
//          balloons, flashing, shakes and the message popup, dealt with by
//          the agent at the end of each step
//
// It prints the memory of the client's processes (with the browser
// engine's helpers, which the main window starts) and of its own process,
// its open descriptors and threads every second step, the end against the
// first tenth, and draws the memory into soak-memory.png in the build
// folder.
//
// Run: bench_soak (needs python3 for the stand-in; Linux for the figures;
// as root with QTWEBENGINE_DISABLE_SANDBOX=1).
// SOAK_LATENCY_MS=n delays the stand-ins' answers, where they offer it.

#include "storebench.h"

#include "alerts/alertdispatch.h"
#include "alerts/duihuatishi.h"
#include "alerts/tanchu.h"
#include "core/heap.h"
#include "support/mainwindowfixture.h"
#include "support/standin.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QJsonDocument>
#include <QJsonObject>
#include <QPainter>
#include <QPainterPath>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

constexpr int Steps = 100;
constexpr int MinutesPerStep = 6;
constexpr int RequestsPerStep = 500;
constexpr int VisitorSyncsPerStep = 5;
constexpr int WechatSyncEvery = 2;
constexpr int SignOutEvery = 5;
constexpr int Followers = 2000;
constexpr int AlertsPerStep = 20;
// How long the alerts' timers (flashing, the shake, the cards) run in a step.
constexpr int AlertMs = 150;

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString request(const QString &target, const QString &act, const QJsonObject &data)
{
    return json({{u"Tname"_s, target}, {u"Act"_s, act}, {u"JData"_s, json(data)}, {u"WbData"_s, u"1"_s},
                 {u"WbEle"_s, QString()}});
}

long statusValue(const QString &statusPath, const char *key)
{
    QFile status(statusPath);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The client's processes: this one and its children, without the
// stand-in (the service's side).
QList<qint64> clientProcesses(qint64 standInPid)
{
    QList<qint64> pids{qint64(::getpid())};
    for (qsizetype i = 0; i < pids.size(); ++i) {
        QFile children(u"/proc/%1/task/%1/children"_s.arg(pids.at(i)));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray &pid : children.readAll().split(' ')) {
            if (!pid.trimmed().isEmpty() && pid.trimmed().toLongLong() != standInPid)
                pids << pid.trimmed().toLongLong();
        }
    }
    return pids;
}

struct Sample
{
    double hours = 0;
    double rssMb = 0; // the client's processes
    double ownMb = 0; // the client's own process: its browser engine's helpers left out
    int descriptors = 0;
    int threads = 0;
};

Sample sample(double hours, qint64 standInPid)
{
    Sample s;
    s.hours = hours;
    for (const qint64 pid : clientProcesses(standInPid))
        s.rssMb += statusValue(u"/proc/%1/status"_s.arg(pid), "VmRSS:") / 1024.0;
    s.ownMb = statusValue(u"/proc/self/status"_s, "VmRSS:") / 1024.0;
    s.descriptors = int(QDir(u"/proc/self/fd"_s).entryList(QDir::NoDotAndDotDot | QDir::AllEntries).size());
    s.threads = int(statusValue(u"/proc/self/status"_s, "Threads:"));
    return s;
}

// What a capture makes: a 1920x1080 screen picture with a few marks on it,
// encoded as the JPEG the upload sends.
bool paintCapture(const QString &path, int number)
{
    QImage screen(1920, 1080, QImage::Format_RGB32);
    screen.fill(QColor::fromHsv(number * 37 % 360, 60, 230));
    QPainter painter(&screen);
    painter.setPen(QPen(Qt::red, 3));
    for (int i = 0; i < 20; ++i)
        painter.drawRect(40 + i * 80, 40 + (i * 53 + number) % 900, 200, 120);
    painter.drawText(100, 1000, u"截图 %1"_s.arg(number));
    painter.end();
    return screen.copy(200, 150, 1200, 700).save(path, "JPEG", 85);
}

// Draws the memory over the day, with the goal, as a small PNG.
void plot(const std::vector<Sample> &samples, double goalMb, const QString &path)
{
    QImage image(640, 320, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF area(56, 20, 564, 260);
    double top = goalMb;
    for (const Sample &s : samples)
        top = std::max(top, s.rssMb);
    top *= 1.1;
    const double hours = samples.back().hours;
    const auto at = [&](double h, double mb) {
        return QPointF(area.left() + area.width() * h / hours, area.bottom() - area.height() * mb / top);
    };
    painter.setPen(Qt::gray);
    painter.drawRect(area);
    for (int h = 0; h <= int(hours); h += 2)
        painter.drawText(QRectF(at(h, 0).x() - 20, area.bottom() + 4, 40, 16), Qt::AlignCenter, u"%1 h"_s.arg(h));
    for (int step = 0; step <= 4; ++step) {
        const double mb = top * step / 4;
        painter.drawText(QRectF(0, at(0, mb).y() - 8, 50, 16), Qt::AlignRight | Qt::AlignVCenter,
                         u"%1 MB"_s.arg(mb, 0, 'f', 0));
    }
    painter.setPen(QPen(Qt::red, 1, Qt::DashLine));
    painter.drawLine(at(0, goalMb), at(hours, goalMb));
    QPainterPath line;
    line.moveTo(at(samples.front().hours, samples.front().rssMb));
    for (const Sample &s : samples)
        line.lineTo(at(s.hours, s.rssMb));
    painter.setPen(QPen(Qt::blue, 2));
    painter.drawPath(line);
    painter.setPen(Qt::black);
    painter.drawText(QRectF(area.left(), 2, area.width(), 16), Qt::AlignCenter,
                     u"client memory over a compressed day (dashed: goal)"_s);
    painter.end();
    image.save(path, "PNG");
}

// Runs the event loop for `ms` milliseconds.
void runEvents(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// The alerts of one step as the workbench page raises them, then the agent
// dealing with them: the prompt opened from the tray and its conversations
// taken, the popup closed, every alert cleared. Answers how many were
// raised.
int raiseAlerts(mainwindow::FrmMain &window, int step)
{
    alerts::AlertDispatch &alerts = *window.alerts();
    // Each alert mode in turn: they show different windows.
    alerts.tishi(1 + step % 4);
    for (int i = 0; i < AlertsPerStep; ++i) {
        const int number = step * AlertsPerStep + i;
        const QString id = u"c%1"_s.arg(number);
        switch (i % 10) {
        case 0:
        case 1:
        case 2:
            alerts.xiaoxi_tishi(id, u"访客"_s + id, u"北京市"_s, u"网站"_s,
                                u"<p>您好，请问<b>这款</b>还有货吗？</p>"_s, u"0"_s);
            break;
        case 3:
            alerts.showtishi1(1, u"您有新的留言"_s);
            break;
        case 4:
            alerts.showtishi1(2, QString());
            break;
        case 5:
            alerts.showqipao(u"1"_s, id, u"203.0.113.7"_s, u"https://shop.example/item/"_s + id);
            break;
        case 6:
            alerts.shanshuo(1 + number % 3, 0);
            break;
        case 7:
            alerts.Zhendong1();
            break;
        case 8:
            alerts.tanchuk(u"客户 "_s + id + u" 等待回复"_s);
            break;
        default:
            alerts.fankui(u"c%1"_s.arg(number - 9), u"网站"_s);
            break;
        }
        QCoreApplication::processEvents();
    }
    // The agent opens the prompt from the tray, then takes its
    // conversations.
    (void)window.duihuatishi()->showFromTray();
    runEvents(AlertMs);
    window.duihuatishi()->qk_dh();
    if (auto *popup = window.findChild<alerts::Tanchu *>())
        popup->close();
    alerts.qing_kong();
    alerts.chongfu2();
    runEvents(AlertMs / 3);
    return AlertsPerStep;
}

// One signed-in session: what a sign-out drops and a sign-in makes again.
struct Session
{
    core::LocalDb &db;
    core::ClientSettings settings;
    QNetworkAccessManager network;
    core::EventLoopWaiter waiter;
    core::QQWryDatabase ipDatabase;
    core::OwnerLocks locks;
    core::ScriptBridge bridge{db, [](const core::Error &) { std::exit(1); }};
    const core::StoreServices services{db, settings, network, waiter, ipDatabase, locks};
    tests::FakePageAccess page;

    Session(core::LocalDb &store, const QUrl &base, const QString &folder, const QString &capturePath)
        : db(store)
        , ipDatabase(QDir(folder).filePath(u"qdp.dat"_s))
    {
        settings.pointAllHostsAt(base);
        core::addStoreTargets(bridge, services);
        wechat::addWechatTargets(bridge, services, [capturePath] { return capturePath; });
    }

    QString call(const QString &paras)
    {
        // The fake page keeps a record of what the client did in it; a
        // real page keeps nothing of that, so neither does the day.
        page.elements[u"VbData"_s] = QString();
        page.scripts.clear();
        page.reads.clear();
        bridge.VBMache(paras, page);
        return page.elements.value(u"VbData"_s);
    }
};

} // namespace

int main(int argc, char *argv[])
{
    bench::useLocalTimeZone();
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The main window starts the browser engine's helper processes, as the
    // client does; it shares its graphics contexts as the client does.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // The offscreen platform says for every alert window what it cannot
    // do, and the engine describes its set-up at length.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &context, const QString &message) {
        if ((type == QtWarningMsg && message.startsWith(u"This plugin does not support"))
            || qstrcmp(context.category, "qt.webenginecontext") == 0) {
            return;
        }
        std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
    });
    QApplication app(argc, argv);

    QStringList standInArguments{u"--wechat-followers"_s, QString::number(Followers)};
    const QByteArray latency = qgetenv("SOAK_LATENCY_MS");
    QFile standInSource(QStringLiteral(QUINDO_STANDIN));
    if (!latency.isEmpty() && standInSource.open(QIODevice::ReadOnly)
        && standInSource.readAll().contains("--latency-ms")) {
        standInArguments << u"--latency-ms"_s << QString::fromLatin1(latency);
    } else if (!latency.isEmpty()) {
        std::printf("the stand-ins have no --latency-ms yet: running without delay\n");
    }
    tests::StandIn standIn(QStringLiteral(QUINDO_STANDIN), standInArguments);
    if (!standIn.isRunning()) {
        std::fprintf(stderr, "the stand-in service did not start\n");
        return 1;
    }
    // The stand-in is this program's only child at this point.
    const QList<qint64> before = clientProcesses(-1);
    const qint64 standInPid = before.size() > 1 ? before.at(1) : -1;

    QTemporaryDir dir;
    const QString capturePath = dir.filePath(u"temp.jpg"_s);
    core::LocalDb db(dir.filePath(u"ldb.dll"_s));
    if (!db.open())
        return 1;
    db.close();

    QString host = standIn.base().toString();
    host.chop(host.endsWith(u'/') ? 1 : 0);
    const QJsonObject owner{{u"Wxuserid"_s, u"demo"_s}, {u"Iid"_s, 1}};
    QJsonObject accounts = owner;
    accounts.insert(u"Surl"_s, host);
    accounts.insert(u"SFglist"_s, u"11,12"_s);
    QJsonObject account = owner;
    account.insert(u"Wxn"_s, u"1"_s);
    QJsonObject listing = owner;
    listing.insert(u"tm"_s, 86400);
    listing.insert(u"num"_s, 20);
    const QString chatText(1024, u'聊');

    auto session = std::make_unique<Session>(db, standIn.base(), dir.path(), capturePath);
    session->call(request(u"VBTongBu"_s, u"TongBu"_s, accounts));
    // The main window whose windows show the alerts; its page is never
    // loaded, so no browser engine starts.
    tests::MainWindowFixture mainWindow;
    if (!mainWindow.create(standIn.base()))
        return 1;
    mainWindow.window->show();

    std::printf("a compressed day: %d steps of %d simulated minutes\n", Steps, MinutesPerStep);
    std::printf("%8s %10s %10s %6s %8s\n", "time", "memory", "own", "fds", "threads");
    std::vector<Sample> samples;
    samples.push_back(sample(0, standInPid));
    int requests = 0, visitorSyncs = 0, wechatSyncs = 0, captures = 0, uploads = 0, signIns = 0, alertCount = 0;
    int visitor = 0;
    QElapsedTimer wall;
    wall.start();
    for (int step = 1; step <= Steps; ++step) {
        Session &s = *session;
        for (int i = 0; i < RequestsPerStep; ++i, ++requests) {
            const int kind = i % 10;
            if (kind < 4) {
                s.page.elements[u"MyData"_s] = chatText;
                QJsonObject chat = owner;
                chat.insert(u"a"_s, QString::number(requests));
                chat.insert(u"b"_s, QString());
                chat.insert(u"c"_s, u"v%1"_s.arg(requests % 5000));
                chat.insert(u"h"_s, u"2026-12-12 10:00:00"_s);
                s.call(request(u"VBFkChats"_s, u"add"_s, chat));
            } else if (kind < 6) {
                QJsonObject page = listing;
                page.insert(u"pgsize"_s, 1 + i % 5);
                s.call(request(u"VBWbFk"_s, u"sel"_s, page));
            } else if (kind < 8) {
                s.call(u"-VBFkChats,,demo,1,,v%1"_s.arg(requests % 5000));
            } else if (kind == 8) {
                QJsonObject entry = owner;
                for (const char *key : {"b", "c", "e", "f", "g", "h", "j", "k", "o", "q", "r", "s", "t"})
                    entry.insert(QLatin1String(key), u"0"_s);
                entry.insert(u"a"_s, QString::number(1000000 + visitor));
                entry.insert(u"d"_s, u"w%1"_s.arg(visitor++));
                entry.insert(u"p"_s, u"2026-12-12 10:00:00"_s);
                s.call(request(u"VBWbFk"_s, u"add"_s, entry));
            } else {
                s.call(request(u"VBWbTalker"_s, u"sel"_s, listing));
            }
        }
        for (int i = 0; i < VisitorSyncsPerStep; ++i, ++visitorSyncs)
            s.call(request(i % 2 ? u"VBWbTalker"_s : u"VBWbFk"_s, u"TBFK"_s, listing));
        if (step % WechatSyncEvery == 0) {
            s.call(request(u"VBTongBu"_s, u"TBNOpenid"_s, account));
            ++wechatSyncs;
        }
        if (paintCapture(capturePath, step)) {
            ++captures;
            QJsonObject upload = owner;
            upload.insert(u"n"_s, u"1"_s);
            if (!s.call(request(u"VBWxFileUp"_s, u"up"_s, upload)).isEmpty())
                ++uploads;
        }
        alertCount += raiseAlerts(*mainWindow.window, step);
        if (step % SignOutEvery == 0) {
            session.reset();
            session = std::make_unique<Session>(db, standIn.base(), dir.path(), capturePath);
            ++signIns;
            // As the main window does after a sign-in.
            core::returnFreeHeap();
        }
        samples.push_back(sample(step * MinutesPerStep / 60.0, standInPid));
        if (step % 2 == 0) {
            const Sample &last = samples.back();
            std::printf("%5d:%02d %7.1f MB %7.1f MB %6d %8d\n", step * MinutesPerStep / 60,
                        step * MinutesPerStep % 60, last.rssMb, last.ownMb, last.descriptors, last.threads);
            std::fflush(stdout);
        }
    }

    const Sample &tenth = samples.at(Steps / 10);
    const Sample &end = samples.back();
    const double ratio = end.rssMb / tenth.rssMb;
    std::printf("done in %.0f s: %d bridge requests, %d visitor synchronisations, %d WeChat synchronisations, "
                "%d captures, %d uploads answered, %d sign-out/sign-in cycles, %d alerts\n",
                wall.elapsed() / 1000.0, requests, visitorSyncs, wechatSyncs, captures, uploads, signIns, alertCount);
    std::printf("memory at the end %.1f MB, after the first tenth %.1f MB: %.2fx   (goal <= 1.15x)\n", end.rssMb,
                tenth.rssMb, ratio);
    std::printf("of it the client's own process: %.1f MB, after the first tenth %.1f MB: %.2fx\n", end.ownMb,
                tenth.ownMb, end.ownMb / tenth.ownMb);
    // A sign-out drops the session's memory: the highest figures of the
    // first and the last tenth compare the days' sessions at their fullest.
    double firstHigh = 0, lastHigh = 0;
    for (int i = 1; i <= Steps / 10; ++i) {
        firstHigh = std::max(firstHigh, samples.at(i).rssMb);
        lastHigh = std::max(lastHigh, samples.at(Steps - Steps / 10 + i).rssMb);
    }
    std::printf("highest in the last tenth %.1f MB, in the first tenth %.1f MB: %.2fx   (goal <= 1.15x)\n", lastHigh,
                firstHigh, lastHigh / firstHigh);
    std::printf("descriptors %d -> %d, threads %d -> %d   (goal: flat)\n", tenth.descriptors, end.descriptors,
                tenth.threads, end.threads);
    const QString png = QStringLiteral(QUINDO_BUILD_DIR) + u"/soak-memory.png"_s;
    plot(samples, tenth.rssMb * 1.15, png);
    std::printf("plot: %s\n", qPrintable(png));
    return 0;
}
