// The WeChat synchronisation at size, over a network that answers at once
// and over one that takes 50 and 100 ms per answer (the stand-in's
// --latency-ms): an account's first synchronisation of 100,000 followers
// (10 follower-list pages, 1,000 profile batches) and one with 10,000 new
// of 100,000 ("TBNOpenid" through the bridge), with their time, the longest
// stretch in which the client's own windows could not have answered (the
// event loop's longest stall), and the memory beyond the idle client.
// Before them, what a synchronous request costs beyond the network itself.
//
// Run: bench_wechat [runs [delays]] (runs 0: only the waits and requests;
// delays: the answer delays in ms, "0,50,100" when not given; needs python3 for the stand-in; Linux for the
// memory figures).

#include "storebench.h"

#include "core/bridge/scriptbridge.h"
#include "core/store/localdb.h"
#include "core/visitors/servicehttp.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QNetworkReply>
#include <QSqlQuery>
#include <QTimer>

#include <algorithm>
#include <vector>
#include <sys/resource.h>
#include <cstdio>
#include <ctime>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

constexpr int Followers = 100000;
constexpr int NewFollowers = 10000;

QString json(const QJsonObject &object)
{
    return QString::fromUtf8(QJsonDocument(object).toJson(QJsonDocument::Compact));
}

QString request(const QString &act, const QJsonObject &data)
{
    return json({{u"Tname"_s, u"VBTongBu"_s}, {u"Act"_s, act}, {u"JData"_s, json(data)}, {u"WbData"_s, u"1"_s},
                 {u"WbEle"_s, QString()}});
}

// A value of /proc/self/status in kB (VmRSS, VmHWM); -1 where there is none.
long statusKb(const char *key)
{
    QFile status(u"/proc/self/status"_s);
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray &line : status.readAll().split('\n')) {
        if (line.startsWith(key))
            return line.mid(qstrlen(key) + 1).trimmed().split(' ').value(0).toLong();
    }
    return -1;
}

// The processor time the client has used so far, user and system.
double cpuMs()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1000.0
         + (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1000.0;
}

// The processor time of the calling thread so far: the client's own
// thread, without its workers.
double threadCpuMs()
{
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return now.tv_sec * 1000.0 + now.tv_nsec / 1e6;
}

// Starts a new peak: VmHWM becomes the current resident size.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

double median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

// What a request through the client's synchronous wait costs beyond the
// same request answered by the network layer's own signal: the median of
// `count` of each, one after the other.
double requestOverheadMs(bench::StoreBench &store, const QUrl &url, int count)
{
    core::ServiceHttp http(store.settings, store.network, store.waiter);
    // Pairs one after the other, so that the machine's own ups and downs
    // fall on both.
    std::vector<double> differences;
    for (int i = 0; i < count; ++i) {
        QElapsedTimer timer;
        timer.start();
        if (!http.getText(url))
            std::fprintf(stderr, "a request failed\n");
        const double waited = timer.nsecsElapsed() / 1e6;

        timer.restart();
        std::unique_ptr<QNetworkReply> reply(store.network.get(QNetworkRequest(url)));
        QEventLoop loop;
        QObject::connect(reply.get(), &QNetworkReply::finished, &loop, &QEventLoop::quit);
        loop.exec();
        reply->readAll();
        differences.push_back(waited - timer.nsecsElapsed() / 1e6);
    }
    return median(differences);
}

// How long after its work ends a wait for it ends: work that a timer ends
// after `afterMs`, the median of `count`.
double waitLagMs(core::Waiter &waiter, int afterMs, int count)
{
    std::vector<double> lags;
    for (int i = 0; i < count; ++i) {
        bool done = false;
        QElapsedTimer ended;
        QTimer::singleShot(afterMs, Qt::PreciseTimer, [&] {
            done = true;
            ended.start();
        });
        waiter.waitUntil([&] { return done; }, 10000);
        lags.push_back(ended.nsecsElapsed() / 1e6);
    }
    return median(lags);
}

// The longest time the event loop went without running a timer of 1 ms,
// from start() to stop(): how long the client's windows could have been
// kept waiting.
class StallWatch
{
public:
    void start()
    {
        m_longest = 0;
        m_clock.start();
        m_last = 0;
        m_lastCpu = threadCpuMs();
        m_longestCpu = 0;
        m_timer.setTimerType(Qt::PreciseTimer);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { tick(); });
        m_timer.start(1);
    }
    double stop()
    {
        tick();
        m_timer.stop();
        QObject::disconnect(&m_timer, nullptr, nullptr, nullptr);
        return m_longest;
    }
    // The processor time of the client's own thread within the longest
    // stall: on a busy machine the stall's own length also holds the turns
    // of other programs and of the client's workers.
    double longestCpu() const { return m_longestCpu; }

private:
    void tick()
    {
        const double now = m_clock.nsecsElapsed() / 1e6;
        const double cpu = threadCpuMs();
        if (now - m_last > m_longest) {
            m_longest = now - m_last;
            m_longestCpu = cpu - m_lastCpu;
        }
        m_last = now;
        m_lastCpu = cpu;
    }
    QTimer m_timer;
    QElapsedTimer m_clock;
    double m_last = 0;
    double m_longest = 0;
    double m_lastCpu = 0;
    double m_longestCpu = 0;
};

} // namespace

int main(int argc, char *argv[])
{
    bench::useLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(0, atoi(argv[1])) : 1;
    {
        core::EventLoopWaiter waiter;
        std::printf("a wait ends %.2f ms after its work (work of 5 ms), %.2f ms after (work of 150 ms)\n",
                    waitLagMs(waiter, 5, 50), waitLagMs(waiter, 150, 10));
    }
    // The answer delays to run at: all three, or those given ("100").
    QList<int> latencies{ 0, 50, 100 };
    if (argc > 2) {
        latencies.clear();
        for (const QString &value : QString::fromLocal8Bit(argv[2]).split(u','))
            latencies.append(value.toInt());
    }
    for (const int latency : std::as_const(latencies)) {
        tests::StandIn standIn(QStringLiteral(QUINDO_STANDIN),
            { u"--wechat-followers"_s, QString::number(Followers), u"--latency-ms"_s, QString::number(latency) });
        if (!standIn.isRunning()) {
            std::fprintf(stderr, "the stand-in service did not start\n");
            return 1;
        }
        bench::StoreBench store;
        store.settings.pointAllHostsAt(standIn.base());
        if (!store.open())
            return 1;
        core::LocalDb &db = store.db;
        core::ScriptBridge &bridge = store.bridge;
        tests::FakePageAccess &page = store.page;

        std::printf("--- every answer %d ms late\n", latency);
        if (latency != 50) {
            const double overhead
                = requestOverheadMs(store, standIn.url(u"/cgi-bin/user/get?access_token="_s), latency ? 40 : 200);
            std::printf("a synchronous request costs %.2f ms beyond the network's own answer (goal <= 1 ms)\n",
                        overhead);
        }
        // Run 0 times: only the costs of a request.
        if (runs == 0)
            continue;

        QString host = standIn.base().toString();
        host.chop(host.endsWith(u'/') ? 1 : 0);
        const QJsonObject owner{{u"Wxuserid"_s, u"demo"_s}, {u"Iid"_s, 1}};
        QJsonObject accounts = owner;
        accounts.insert(u"Surl"_s, host);
        accounts.insert(u"SFglist"_s, u"11,12"_s);
        bridge.VBMache(request(u"TongBu"_s, accounts), page);
        QJsonObject account = owner;
        account.insert(u"Wxn"_s, u"1"_s);

        // First the whole list is new, then the newest 10,000 of it.
        for (const int fresh : { Followers, NewFollowers }) {
            std::vector<double> times;
            std::vector<double> cpu;
            std::vector<double> stalls;
            std::vector<double> stallCpu;
            long growth = 0;
            for (int run = 0; run < runs; ++run) {
                if (!db.isOpen() && !db.open())
                    return 1;
                // The newest `fresh` fans go: by rank, as the ids keep
                // growing from one run to the next.
                QSqlQuery(db.database())
                    .exec(u"DELETE FROM WxMyFenSi WHERE FSid IN (SELECT FSid FROM WxMyFenSi ORDER BY FSid DESC LIMIT %1)"_s
                              .arg(fresh));
                db.close();
                resetPeak();
                const long idle = statusKb("VmRSS:");
                const double cpuBefore = cpuMs();
                StallWatch stall;
                stall.start();
                QElapsedTimer timer;
                timer.start();
                bridge.VBMache(request(u"TBNOpenid"_s, account), page);
                times.push_back(timer.nsecsElapsed() / 1e6);
                stalls.push_back(stall.stop());
                stallCpu.push_back(stall.longestCpu());
                cpu.push_back(cpuMs() - cpuBefore);
                growth = std::max(growth, statusKb("VmHWM:") - idle);
                if (!db.isOpen() && !db.open())
                    return 1;
                QSqlQuery count(db.database());
                count.exec(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1' AND FStypes=0"_s);
                count.next();
                std::printf("  run %d: %s, %s fans\n", run + 1, qPrintable(page.elements.value(u"VbData"_s)),
                            qPrintable(count.value(0).toString()));
            }
            std::printf("TBNOpenid of %d followers, %d new: %.0f ms", Followers, fresh, median(times));
            if (fresh == Followers)
                std::printf(" (goal at 100 ms per answer: <= 8000 ms)");
            std::printf("; longest event-loop stall %.1f ms, %.1f ms of it the client thread's processor time (goal <= 50 "
                        "ms); %.0f ms of the client's processor time in all; memory beyond the idle client %.1f MB\n",
                        median(stalls), median(stallCpu), median(cpu), growth / 1024.0);
        }
    }
    return 0;
}
