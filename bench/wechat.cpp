// The WeChat synchronisation at size: an account with 100,000 followers of
// which 10,000 are new ("TBNOpenid" through the bridge, against the
// stand-in platform: 10 follower-list pages, 100 profile batches, the
// service host's activity), with its time and the memory it takes beyond
// the idle client.
//
// Run: bench_wechat [runs] (needs python3 for the stand-in; Linux for the
// memory figures).

#include "storebench.h"

#include "core/bridge/scriptbridge.h"
#include "core/store/localdb.h"
#include "support/standin.h"

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QFile>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSqlQuery>

#include <algorithm>
#include <sys/resource.h>
#include <cstdio>

using namespace quindo;
using namespace Qt::StringLiterals;

namespace {

constexpr int Followers = 100000;
constexpr int NewFollowers = 10000;

// The stand-in's openid of follower `index` (tools/standin/wechat.py).
QString openidOf(const QString &account, int index)
{
    const QByteArray digest
        = QCryptographicHash::hash(QString(account + u':' + QString::number(index)).toUtf8(), QCryptographicHash::Sha1);
    return u'o' + QString::fromLatin1(digest.toBase64(QByteArray::Base64UrlEncoding).left(27));
}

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

// Starts a new peak: VmHWM becomes the current resident size.
void resetPeak()
{
    QFile clear(u"/proc/self/clear_refs"_s);
    if (clear.open(QIODevice::WriteOnly))
        clear.write("5");
}

} // namespace

int main(int argc, char *argv[])
{
    bench::useLocalTimeZone();
    QCoreApplication app(argc, argv);
    const int runs = argc > 1 ? std::max(1, atoi(argv[1])) : 3;
    tests::StandIn standIn(QStringLiteral(QUINDO_STANDIN), {u"--wechat-followers"_s, QString::number(Followers)});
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

    QString host = standIn.base().toString();
    host.chop(host.endsWith(u'/') ? 1 : 0);
    const QJsonObject owner{{u"Wxuserid"_s, u"demo"_s}, {u"Iid"_s, 1}};
    QJsonObject accounts = owner;
    accounts.insert(u"Surl"_s, host);
    accounts.insert(u"SFglist"_s, u"11,12"_s);
    bridge.VBMache(request(u"TongBu"_s, accounts), page);
    QJsonObject account = owner;
    account.insert(u"Wxn"_s, u"1"_s);

    // The followers the store knows already: the first 90,000, with the
    // openids the stand-in gives them.
    if (!db.isOpen() && !db.open())
        return 1;
    QSqlDatabase database = db.database();
    database.transaction();
    QSqlQuery insert(database);
    insert.prepare(u"INSERT INTO WxMyFenSi (FSuserid, FSBgFg, FSopenid, FSnickname, FSsex, FScity, FSprovince, "
                   u"FScountry, FSheadimgurl, FSsubscribe_time, FSunionid, FSremark, FSgroupid, FSqdkf, FStypes, "
                   u"FSdhtime, FSLMsgState, MI) VALUES ('demo', '1', ?, ?, 1, '深圳', '广东', '中国', "
                   u"'http://img/head.png', '1500000000', '', '', '0', 1, 0, '', 0, 1)"_s);
    for (int i = 0; i < Followers - NewFollowers; ++i) {
        insert.addBindValue(openidOf(u"1"_s, i));
        insert.addBindValue(QString(u"粉丝"_s + QString::number(i)));
        insert.exec();
    }
    database.commit();
    insert.finish();
    db.close();

    std::vector<double> times;
    std::vector<double> cpu;
    std::vector<long> growth;
    for (int run = 0; run < runs; ++run) {
        if (!db.isOpen() && !db.open())
            return 1;
        // The 10,000 newest are new again.
        QSqlQuery(db.database()).exec(u"DELETE FROM WxMyFenSi WHERE FSid>%1"_s.arg(Followers - NewFollowers));
        db.close();
        resetPeak();
        const long idle = statusKb("VmRSS:");
        const double cpuBefore = cpuMs();
        QElapsedTimer timer;
        timer.start();
        bridge.VBMache(request(u"TBNOpenid"_s, account), page);
        times.push_back(timer.nsecsElapsed() / 1e6);
        cpu.push_back(cpuMs() - cpuBefore);
        const long peak = statusKb("VmHWM:");
        growth.push_back(peak - idle);
        if (!db.isOpen() && !db.open())
            return 1;
        QSqlQuery count(db.database());
        count.exec(u"SELECT count(*) FROM WxMyFenSi WHERE FSBgFg='1' AND FStypes=0"_s);
        count.next();
        std::printf("run %d: %s, %s fans, %8.1f ms (%.1f ms of processor time), idle %6.1f MB, peak %6.1f MB "
                    "(+%5.1f MB)\n",
                    run + 1, qPrintable(page.elements.value(u"VbData"_s)), qPrintable(count.value(0).toString()),
                    times.back(), cpu.back(), idle / 1024.0, peak / 1024.0, growth.back() / 1024.0);
    }
    std::sort(times.begin(), times.end());
    std::sort(cpu.begin(), cpu.end());
    std::sort(growth.begin(), growth.end());
    // Later runs reuse what the first one allocated: the largest growth is
    // the first run's, from the idle client.
    std::printf("TBNOpenid of %d followers, %d new: median %.1f ms (%.1f ms of the client's processor time; the "
                "rest is the stand-in and the machine), memory beyond the idle client: at most %.1f MB\n",
                Followers, NewFollowers, times[times.size() / 2], cpu[cpu.size() / 2], growth.back() / 1024.0);
    return 0;
}
